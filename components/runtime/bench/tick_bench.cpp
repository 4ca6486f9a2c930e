// One tick of a study session while narration plays, against the page's
// 50 ms poll: a real session on a private PulseAudio null sink with the
// stand-in voice and recogniser, a page of 190 detailed-style sentences
// whose audio appears in the cache one sentence per tick (the tail reads
// the file and queues it on the narration lane), the sentences that began
// playing recorded as positions, and a batch of 24 worker messages per tick
// (answer sentences of an older turn, partial transcripts, book notices).
//
//   build/release/components/runtime/runtime_bench --benchmark_filter=Tick
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fixtures/pulse_server.h"
#include "fixtures/temp_dir.h"
#include "llmtest/chat_server.h"
#include "models/model_dir.h"
#include "runtime/controller/study_runtime.h"
#include "runtime/tests/support/session_probe.h"
#include "store/store.h"
#include "store/tests/store_test_util.h"
#include "stt/tests/fixtures.h"

namespace {

using answer::prompts::Mode;
using runtime::controller::SessionProbe;
using runtime::controller::StudyRuntime;
namespace worker_msgs = runtime::controller::worker_msgs;

// Also sets the iteration count below, which is one less because the first sentence is cached
// before the loop.
constexpr std::size_t kSentences = 190;
// Sent in rounds of three kinds, so it should stay a multiple of three: 24 gives eight of each.
constexpr int kMessagesPerTick = 24;
// Only reported beside slowest_ms for comparison; the loop does not wait for it.
constexpr double kTickPeriodMs = 50.0;

// The narrating session that the benchmark ticks. A constructor cannot return a failure, so it
// stores a message in `error` and stops early, leaving `runtime` and `probe` empty; check `error`
// before using either.
struct Session {
    test_support::TempDir dir;
    test_support::ModelDir voice_models{"components/tts/tests/make_voice_models.py"};
    llmtest::ChatServer tutor;
    std::unique_ptr<test_support::PulseServer> pulse = std::make_unique<test_support::PulseServer>();
    std::int64_t book = 0;
    store::PageRecord page;
    std::vector<std::string> sentences;
    std::unique_ptr<StudyRuntime> runtime;
    // Refers to the session in `runtime`, so it is declared after it and destroyed first.
    std::optional<SessionProbe> probe;
    std::string error;

    Session() {
        const auto db = dir.path() / "study.sqlite3";
        {
            // This connection closes with the block, before the session opens the same database.
            auto library = store::Store::open_connection(db);
            if (!library) {
                error = library.error().display();
                return;
            }
            library->set_language_detector(store_test::importer_language_detector());
            store_test::write_file(dir.path() / "book.pdf", "tick bench book");
            auto id = library->import_book("Plants", (dir.path() / "book.pdf").string(), "pdf",
                                           {"Chapter 1. Roots drink water from the soil and hold the plant upright."},
                                           {});
            if (!id) {
                error = id.error().display();
                return;
            }
            book = *id;
            page = library->pages(book).value().at(0);
        }
        if (!voice_models.made()) {
            error = "could not make the stand-in voice: " + voice_models.command();
            return;
        }
        runtime::controller::RuntimeConfig c;
        c.db_path = db.string();
        c.audio_dir = (dir.path() / "audio").string();
        c.tts_model_dir = voice_models.file("voice").string();
        c.stt_model_dir = stt::test::shared_standin().string();
        c.vad_model = stt::test::silero_model().string();
        c.api_key = "sk-bench";
        c.base_url = tutor.base_url();
        c.inference_library = QD_ONNXRUNTIME_LIBRARY;
        auto opened = StudyRuntime::open(c);
        if (!opened) {
            error = opened.error().display();
            return;
        }
        runtime = std::move(*opened);
        probe.emplace(*runtime);

        // The state is set by hand instead of opening the book and waiting for a script. Turn 3 is
        // later than the 1 carried by the queued answer texts, which makes those an older turn's.
        auto& m = probe->machine();
        m.state = session::machine::states::Narrating{};
        m.turn = 3;
        m.position = session::types::Position{book, page.id, page.id, 0};
        probe->active_book() = book;
        // Has to agree with Mode::Detailed, under which the script is saved and the audio cached.
        probe->study_style() = 2;  // detailed
        for (std::size_t i = 0; i < kSentences; ++i)
            sentences.push_back("Sentence " + std::to_string(i) + " tells how water moves through the roots.");
        probe->save_script(page, Mode::Detailed, sentences);
    }

    // Stores audio for one sentence of the saved script under the same page, mode and text.
    // `index` must be below kSentences.
    bool cache(std::size_t index) {
        // A fifth of a second of quiet audio per sentence.
        return probe->cache_sentence(book, page, Mode::Detailed, index, sentences[index],
                                     std::vector<float>(tts::kSampleRate / 5, 0.02f));
    }
};

void BM_TickWhileNarrating(benchmark::State& state) {
    // Built once, on the first entry and before the timed loop, so the setup is not part of the
    // measured time.
    static Session session;
    if (!session.error.empty()) {
        state.SkipWithError(session.error.c_str());
        return;
    }
    SessionProbe& probe = *session.probe;
    // Sentence 0 needs its audio before the page is queued, so that narration has something to
    // start with.
    if (!session.cache(0) || !probe.queue_page(session.book, session.page, Mode::Detailed)) {
        state.SkipWithError("could not queue the page");
        return;
    }
    const std::uint64_t narration = probe.narration_session();
    std::size_t next = 1;
    std::size_t events = 0;
    std::size_t started_sentences = 0;
    double slowest_ms = 0;
    for (auto _ : state) {
        // Caching a sentence and sending the messages are preparation, kept out of the benchmark's
        // time.
        state.PauseTiming();
        // With 189 iterations `next` runs from 1 to 189, so the last tick gets the last sentence.
        if (next < kSentences && !session.cache(next++)) {
            state.SkipWithError("could not cache a sentence");
            break;
        }
        for (int i = 0; i < kMessagesPerTick / 3; ++i) {
            probe.send(worker_msgs::AnswerText{"An earlier answer.", session.book, narration, 1});
            probe.send(worker_msgs::TranscriptPartial{"what is", 2});
            probe.send(worker_msgs::Ui{runtime::controller::UiEvent::Notice{"A note for the page."}, session.book});
        }
        state.ResumeTiming();

        // A clock of its own beside the benchmark's timer, because an average would hide a single
        // slow tick. It is read again before the events are counted, so slowest_ms covers tick()
        // alone.
        const auto started = std::chrono::steady_clock::now();
        auto ticked = session.runtime->tick();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        if (!ticked) {
            state.SkipWithError(ticked.error().display().c_str());
            break;
        }
        events += ticked->size();
        for (const auto& e : *ticked)
            started_sentences += std::holds_alternative<runtime::controller::UiEvent::PageSentenceStarted>(e.value);
        if (ms > slowest_ms) slowest_ms = ms;
        benchmark::DoNotOptimize(ticked);
    }
    // Averaged over the ticks, while slowest_ms and sentences_started are given as they stand for
    // the whole run.
    state.counters["events_per_tick"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
    state.counters["slowest_ms"] = slowest_ms;
    state.counters["period_ms"] = kTickPeriodMs;
    state.counters["sentences_started"] = static_cast<double>(started_sentences);
}
// One iteration for each sentence still to be cached, 189 in all; more would tick without new
// audio arriving.
BENCHMARK(BM_TickWhileNarrating)->Iterations(kSentences - 1)->Unit(benchmark::kMillisecond);

}  // namespace
