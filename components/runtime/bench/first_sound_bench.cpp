// How soon the learner hears something, with the session ticked every 50 ms
// as the page does: a real session on a private PulseAudio null sink (its
// monitor is the microphone), the stand-in voice and recogniser, and a
// loopback tutor. Three delays are timed, each beside what the stand-in
// models themselves spent on it, so the runtime's own share shows:
//
//   script_to_synthesis_ms  first streamed piece of the page script to its
//                           first sentence handed to the voice (the moment
//                           its audio lands in the cache, less the voice's
//                           own time for that sentence, first_synthesis_ms)
//   answer_to_voice_ms      first streamed piece of the answer to its first
//                           sentence handed to the voice, as the tick reports
//                           it (so it carries up to one 50 ms poll)
//   release_to_audio_ms     talk-key release to the answer's first sound on
//                           the sink, beside the recogniser's decode of the
//                           question (final_decode_ms) and the voice's time
//                           for the answer's first sentence
//
// and, for a session whose voice speaks Hindi, a quiz question's road: the
// question handed to the session until its translation is asked for
// (to_translation_ms), the loopback tutor's reply (translation_ms), and the
// translation's arrival until its first sound on the sink
// (translated_to_sound_ms), beside the voice's own time for that Hindi
// sentence once warm (hindi_synthesis_ms); first for the session's first
// Hindi sentence, which reads the Hindi lexicon, then for a second one.
//
//   build/release/components/runtime/runtime_bench --benchmark_filter=FirstSound
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "fixtures/pulse_server.h"
#include "fixtures/temp_dir.h"
#include "llmtest/chat_server.h"
#include "models/model_dir.h"
#include "runtime/controller/study_runtime.h"
#include "runtime/tests/support/session_probe.h"
#include "store/setting_keys.h"
#include "store/store.h"
#include "store/tests/store_test_util.h"
#include "stt/stt.h"
#include "stt/tests/fixtures.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using runtime::controller::SessionProbe;
using runtime::controller::StudyRuntime;
using runtime::controller::UiEvent;

constexpr auto kPoll = 50ms;
// Streamed as the script's first piece and later synthesised alone by synthesis_ms. Both uses must
// keep the same text, or the voice time subtracted from the delay would belong to another
// sentence.
const std::string kScriptFirst = "Roots drink water from the soil and store food for the plant.";
const std::string kAnswerFirst = "Entropy measures how spread out energy is.";

// Keeps fractions of a millisecond and is signed: 1500 microseconds give 1.5, and a `to` earlier
// than `from` gives a negative number.
double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Stamps the moment a streamed reply writes its first piece.
struct Stamp {
    // The steady clock's count, with 0 meaning not stamped yet. It is atomic because one thread
    // may stamp while another reads, as FirstFileWatch does.
    std::atomic<Clock::rep> ticks{0};
    void set() { ticks = Clock::now().time_since_epoch().count(); }
    // Loads the count once, so the test for 0 and the returned time use the same value even if
    // set() runs in between.
    std::optional<Clock::time_point> at() const {
        const auto t = ticks.load();
        if (t == 0) return std::nullopt;
        return Clock::time_point(Clock::duration(t));
    }
};

// The first file that appears anywhere under `folder`, watched every
// millisecond on its own thread.
class FirstFileWatch {
public:
    // Files already in the folder count too, so the watch has to start before anything writes the
    // audio it is meant to time. The thread holds `this` and is started in the body, when all
    // members are built.
    explicit FirstFileWatch(std::filesystem::path folder) : folder_(std::move(folder)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                std::error_code ec;
                // The error_code forms keep a missing folder or a file that vanishes during the
                // walk from throwing on this thread, which would end the process. An error in
                // opening or advancing just ends this pass, and the next one starts afresh a
                // millisecond later.
                for (auto it = std::filesystem::recursive_directory_iterator(folder_, ec);
                     !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
                    // Only a regular file ending in .wav counts; folders and files with other
                    // extensions are passed over.
                    if (it->is_regular_file(ec) && it->path().extension() == ".wav") {
                        // The thread ends after its first hit, so later sentences cannot move the
                        // stamp.
                        seen_.set();
                        return;
                    }
                }
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    // The flag must be raised before the join: when no .wav ever appeared, the loop ends only
    // through it. Destroying the thread unjoined would terminate the program.
    ~FirstFileWatch() {
        stop_ = true;
        thread_.join();
    }
    std::optional<Clock::time_point> at() const { return seen_.at(); }

private:
    std::filesystem::path folder_;
    std::atomic<bool> stop_{false};
    Stamp seen_;
    std::thread thread_;
};

// A session's settings: its library and audio in `dir`, the stand-in voice
// and recogniser, and the loopback tutor.
runtime::controller::RuntimeConfig session_config(const std::filesystem::path& dir, test_support::ModelDir& voices,
                                                   const llmtest::ChatServer& tutor) {
    runtime::controller::RuntimeConfig c;
    // Scenario::run fills this same file through the store before it opens the session, so the
    // name here and there must agree.
    c.db_path = (dir / "study.sqlite3").string();
    c.audio_dir = (dir / "audio").string();
    c.tts_model_dir = voices.file("voice").string();
    c.stt_model_dir = stt::test::shared_standin().string();
    c.vad_model = stt::test::silero_model().string();
    c.api_key = "sk-bench";
    c.base_url = tutor.base_url();
    c.inference_library = QD_ONNXRUNTIME_LIBRARY;
    return c;
}

// All values are milliseconds. first_synthesis is already taken out of script_to_synthesis, while
// answer_synthesis and final_decode are measured separately afterwards and are not subtracted from
// the delays beside them.
struct Timings {
    double script_to_synthesis = 0, first_synthesis = 0;
    double answer_to_voice = 0, answer_synthesis = 0;
    double release_to_audio = 0, final_decode = 0;
};

// One complete run: prepare a book, let its page be narrated, then ask a question by voice. The
// stamps, events and library folder keep what a run leaves behind, so the benchmark builds a new
// Scenario for each iteration.
class Scenario {
public:
    // Returns nullopt and fills `error` at the first step that fails; otherwise the timings, with
    // `error` untouched.
    std::optional<Timings> run(std::string& error) {
        const auto db = dir_.path() / "study.sqlite3";
        std::int64_t book = 0;
        {
            // The enclosing block closes this connection before the session opens the same
            // database.
            auto library = store::Store::open_connection(db);
            if (!library) return fail(error, library.error().display());
            library->set_language_detector(store_test::importer_language_detector());
            // The file holds plain text rather than a real PDF; the page texts are handed to
            // import_book directly.
            store_test::write_file(dir_.path() / "roots.pdf", "first sound bench book");
            auto id = library->import_book(
                "Roots", (dir_.path() / "roots.pdf").string(), "pdf",
                {"Chapter 1. Roots. Plants drink water through their roots and store food in them.",
                 "Roots also hold the soil in place when it rains."},
                {{"chapter", "Chapter 1 Roots", 1, 2}});
            if (!id) return fail(error, id.error().display());
            book = *id;
            // Stored ahead of the session, since the tutor below is given replies only for the two
            // pages and the question, none for an overview. The chain stops at the first setting
            // that cannot be saved.
            if (!library->set_mode(book, "detailed_page_v1") || !library->save_overview(book, "About roots.") ||
                !library->set_setting(store::setting_key::full_document_overview_v3(book), "1"))
                return fail(error, "could not prepare the book");
        }
        if (!voice_models_.made()) return fail(error, "could not make the stand-in voice: " + voice_models_.command());

        tutor_.answer_model_lists();
        auto script = llmtest::Reply::stream();
        // The stamp callback has to stand before the piece, so that the clock starts as the first
        // sentence is sent and not after it.
        script.call([this] { script_first_.set(); }).piece(kScriptFirst + " ");
        // Thirty more sentences keep the script streaming after its first one, and the number
        // makes each of them different.
        for (int i = 1; i <= 30; ++i)
            script.piece("Roots keep on drinking water for the plant, part " + std::to_string(i) + ". ");
        // The key is a phrase from the first page's text imported above, and the next push uses
        // one from the second page. Changing a page text means changing its key as well.
        tutor_.push_for("Plants drink water through their roots", std::move(script.done()));
        tutor_.push_for("Roots also hold the soil", llmtest::Reply::pieces({"Roots keep the soil in place. "}));
        auto answer = llmtest::Reply::stream();
        answer.call([this] { answer_first_.set(); }).piece(kAnswerFirst + " ").piece("It tends to grow. ").done();
        tutor_.push_for("What is entropy", std::move(answer));

        stt::test::run("pactl", {"set-default-source", "testsink.monitor"});
        // The spoken question is rendered here, before any delay is measured, so espeak-ng's own
        // time enters none of them.
        const auto question = std::filesystem::path(pulse_->dir()) / "question.wav";
        stt::test::run("espeak-ng", {"-w", question.string(), "what is entropy"});

        const runtime::controller::RuntimeConfig c = session_config(dir_.path(), voice_models_, tutor_);
        auto opened = StudyRuntime::open(c);
        if (!opened) return fail(error, opened.error().display());
        runtime_ = std::move(*opened);
        std::filesystem::create_directories(c.audio_dir);

        Timings t;
        {
            // Starts before the book is opened, so the first cached sentence cannot slip by
            // unseen, and stops with this block once the page is being read.
            FirstFileWatch cached(c.audio_dir);
            if (!runtime_->open_book_range(book, std::nullopt)) return fail(error, "could not open the book");
            if (!tick_until([&] { return seen<UiEvent::PageSentenceStarted>(0); }, 90s))
                return fail(error, "the page was never narrated");
            // Both stamps are checked here because the subtraction below dereferences them.
            if (!script_first_.at() || !cached.at()) return fail(error, "the script or its audio was not seen");
            // Measured only after the page has started speaking, so the voice is warm and this
            // extra synthesis does not delay the narration being timed.
            t.first_synthesis = synthesis_ms(kScriptFirst);
            // For example, a first piece at 100 ms, its .wav at 480 ms and a voice time of 300 ms
            // leave 80 ms as the runtime's own share.
            t.script_to_synthesis = ms_between(*script_first_.at(), *cached.at()) - t.first_synthesis;
        }

        // Marks where the question's events begin. Without it, a "Narrating" state reported while
        // the page was read could pass for the one awaited after the answer.
        const std::size_t before_question = events_.size();
        runtime_->inject_platform_hotkey(true);
        // The question is played only once the session reports that it is listening, or its first
        // words could be lost.
        if (!tick_until([&] { return state_seen(before_question, "Listening"); }, 10s))
            return fail(error, "the talk key was not heard");
        stt::test::run("paplay", {question.string()});
        std::this_thread::sleep_for(300ms);
        // Recording begins after the question has been played and just before the key is released.
        // The first loud run is then taken as the answer, and its offset in the recording as the
        // delay since the release.
        auto heard = std::make_unique<test_support::MonitorRecorder>();
        const auto released = Clock::now();
        runtime_->inject_platform_hotkey(false);
        std::optional<Clock::time_point> chunk_seen;
        if (!tick_until(
                [&] {
                    // Keeps the time of the first poll that shows an answer chunk; later polls
                    // leave it alone while the wait goes on for the "Narrating" state.
                    if (!chunk_seen && seen<UiEvent::AnswerChunk>(before_question)) chunk_seen = Clock::now();
                    return chunk_seen && state_seen(before_question, "Narrating");
                },
                90s))
            return fail(error, "the answer was never spoken");
        const auto runs = test_support::loud_runs(heard->stop());
        // Guards runs.front() and the answer's stamp, both used below.
        if (runs.empty() || !answer_first_.at()) return fail(error, "no answer was heard on the sink");
        t.answer_to_voice = ms_between(*answer_first_.at(), *chunk_seen);
        t.answer_synthesis = synthesis_ms(kAnswerFirst);
        // The run's start is a sample index, so dividing by the sink's rate gives seconds: a start
        // at one and a half times kSinkRate becomes 1500 ms.
        t.release_to_audio = 1000.0 * static_cast<double>(runs.front().start) / test_support::kSinkRate;
        t.final_decode = decode_ms(stt::test::speak("what is entropy"));
        return t;
    }

private:
    // Lets each failing step of run() set the message and leave in one return statement.
    static std::optional<Timings> fail(std::string& error, std::string text) {
        error = std::move(text);
        return std::nullopt;
    }

    // Ticks the session, adds its events to events_ and only then asks `done`, so the predicate
    // sees the newest events. A failed tick adds nothing and is tried again after the next poll.
    // Returns false when the timeout passes first.
    template <class Done>
    bool tick_until(Done done, std::chrono::seconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (auto ticked = runtime_->tick()) events_.insert(events_.end(), ticked->begin(), ticked->end());
            if (done()) return true;
            std::this_thread::sleep_for(kPoll);
        }
        return false;
    }
    // Looks for an event of type E from index `from` onward: 0 covers the whole run,
    // before_question only what followed the talk key.
    template <class E>
    bool seen(std::size_t from) const {
        for (std::size_t i = from; i < events_.size(); ++i)
            if (std::holds_alternative<E>(events_[i].value)) return true;
        return false;
    }
    // The state's text must match exactly; events of other kinds are skipped.
    bool state_seen(std::size_t from, const std::string& text) const {
        for (std::size_t i = from; i < events_.size(); ++i)
            if (const auto* s = std::get_if<UiEvent::State>(&events_[i].value); s && s->text == text) return true;
        return false;
    }

    // The session's own voice on the same sentence, once warm.
    double synthesis_ms(const std::string& sentence) {
        SessionProbe probe(*runtime_);
        // The clock starts after the probe is built, so only the synthesis is counted.
        const auto start = Clock::now();
        benchmark::DoNotOptimize(probe.voice().synthesize_with(sentence, "en"));
        return ms_between(start, Clock::now());
    }
    // The stand-in recogniser's decode of the same question.
    static double decode_ms(const std::vector<float>& samples) {
        // Loads a recogniser of its own, apart from the session's, before the clock starts. A
        // failed load gives 0 and does not end the run.
        auto recogniser = stt::Stt::load(stt::test::shared_standin(), 1);
        if (!recogniser) return 0;
        const auto start = Clock::now();
        benchmark::DoNotOptimize((*recogniser)->transcribe(samples));
        return ms_between(start, Clock::now());
    }

    test_support::TempDir dir_;
    test_support::ModelDir voice_models_{"components/tts/tests/make_voice_models.py"};
    llmtest::ChatServer tutor_;
    std::unique_ptr<test_support::PulseServer> pulse_ = std::make_unique<test_support::PulseServer>();
    // Declared after the folder, the voice models, the tutor and the sink, so the session is
    // destroyed while all of these still exist.
    std::unique_ptr<StudyRuntime> runtime_;
    Stamp script_first_, answer_first_;
    std::vector<UiEvent> events_;
};

// Milliseconds. The first three are consecutive stretches that add up to the whole wait: 20, 5 and
// 400 mean sound 425 ms after the question was handed over. hindi_synthesis is measured separately
// afterwards.
struct HindiTimings {
    double to_translation = 0, translation = 0, translated_to_sound = 0, hindi_synthesis = 0;
};

// A session whose answer voice speaks Hindi, speaking quiz questions.
class HindiScenario {
public:
    // Must succeed before speak(), which uses runtime_ unchecked. No book is imported; the
    // language is set on the session's own voice through the probe.
    bool open(std::string& error) {
        if (!voice_models_.made()) return fail(error, "could not make the stand-in voice: " + voice_models_.command());
        tutor_.answer_model_lists();
        auto opened = StudyRuntime::open(session_config(dir_.path(), voice_models_, tutor_));
        if (!opened) return fail(error, opened.error().display());
        runtime_ = std::move(*opened);
        SessionProbe probe(*runtime_);
        if (!probe.voice().set_language("hi")) return fail(error, "the voice does not speak Hindi");
        return true;
    }

    // Called twice on one session, so the second call finds the voice already used for Hindi. The
    // reply is keyed on the English text, which the translation request has to contain.
    std::optional<HindiTimings> speak(const std::string& english, const std::string& hindi, std::uint64_t id,
                                      std::string& error) {
        // Fresh for each call, so the second question cannot read the first one's times.
        Stamp asked, answered;
        auto reply = llmtest::Reply::stream();
        // One stamp before the Hindi text and one after it, so the translation time covers the
        // writing of that text.
        reply.call([&] { asked.set(); }).piece(hindi).call([&] { answered.set(); }).done();
        tutor_.push_for(english, std::move(reply));
        auto heard = std::make_unique<test_support::MonitorRecorder>();
        // Taken right after the recorder is made, to place sample offsets on the same clock as the
        // stamps.
        const auto recording = Clock::now();
        const auto handed = Clock::now();
        if (!runtime_->speak_quiz_question(english, id))
            return fail<std::optional<HindiTimings>>(error, "the question was not taken");
        bool finished = false;
        const auto deadline = Clock::now() + 60s;
        // Polls until the speech is reported finished or 60 seconds pass; a failed tick is simply
        // followed by another.
        while (!finished && Clock::now() < deadline) {
            if (auto ticked = runtime_->tick())
                for (const UiEvent& event : *ticked) finished = finished || std::holds_alternative<UiEvent::QuizSpeechFinished>(event.value);
            std::this_thread::sleep_for(kPoll);
        }
        const auto runs = test_support::loud_runs(heard->stop());
        if (!finished || runs.empty() || !asked.at() || !answered.at())
            return fail<std::optional<HindiTimings>>(error, "the Hindi question was not heard");
        // Turns the offset of the first loud sample into a clock time: a run starting at twice
        // kSinkRate lies two seconds after `recording`.
        const auto sound = recording + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                           static_cast<double>(runs.front().start) / test_support::kSinkRate));
        HindiTimings t;
        t.to_translation = ms_between(handed, *asked.at());
        t.translation = ms_between(*asked.at(), *answered.at());
        t.translated_to_sound = ms_between(*answered.at(), sound);
        SessionProbe probe(*runtime_);
        // The sentence has just been spoken, so this timing does not include the first reading of
        // the Hindi lexicon.
        const auto start = Clock::now();
        benchmark::DoNotOptimize(probe.voice().synthesize_with(hindi, "hi"));
        t.hindi_synthesis = ms_between(start, Clock::now());
        return t;
    }

private:
    // T{} is false for bool and an empty optional for HindiTimings, so one helper serves both
    // methods; the default argument lets open() call it without naming a type.
    template <class T = bool>
    static T fail(std::string& error, std::string text) {
        error = std::move(text);
        return T{};
    }

    test_support::TempDir dir_;
    test_support::ModelDir voice_models_{"components/tts/tests/make_voice_models.py"};
    llmtest::ChatServer tutor_;
    std::unique_ptr<test_support::PulseServer> pulse_ = std::make_unique<test_support::PulseServer>();
    std::unique_ptr<StudyRuntime> runtime_;
};

void BM_FirstSoundInHindi(benchmark::State& state) {
    HindiTimings first, second;
    for (auto _ : state) {
        std::string error;
        // A new session for each iteration, so the first question meets a cold voice every time
        // and its average is not mixed with warm runs.
        HindiScenario scenario;
        if (!scenario.open(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        // The second question is asked only if the first succeeded, which keeps the first one's
        // message in `error`.
        auto a = scenario.speak("What is a cell?", "कोशिका क्या है?", 1, error);
        auto b = a ? scenario.speak("Where does a plant keep its water?", "पौधा अपना पानी कहाँ रखता है?", 2, error)
                   : std::nullopt;
        if (!a || !b) {
            state.SkipWithError(error.c_str());
            return;
        }
        for (auto [sum, t] : {std::pair{&first, &*a}, std::pair{&second, &*b}}) {
            sum->to_translation += t->to_translation;
            sum->translation += t->translation;
            sum->translated_to_sound += t->translated_to_sound;
            sum->hindi_synthesis += t->hindi_synthesis;
        }
    }
    // kAvgIterations divides the sum by the number of iterations: 900 ms over three runs is shown
    // as 300.
    const auto avg = [](double total) { return benchmark::Counter(total, benchmark::Counter::kAvgIterations); };
    for (auto [name, t] : {std::pair{"first", &first}, std::pair{"second", &second}}) {
        const std::string prefix = name;
        state.counters[prefix + "_to_translation_ms"] = avg(t->to_translation);
        state.counters[prefix + "_translation_ms"] = avg(t->translation);
        state.counters[prefix + "_translated_to_sound_ms"] = avg(t->translated_to_sound);
        state.counters[prefix + "_hindi_synthesis_ms"] = avg(t->hindi_synthesis);
    }
}
// Three iterations are fixed because each sets up a whole session. The reported time includes that
// setup; the delays are in the counters.
BENCHMARK(BM_FirstSoundInHindi)->Iterations(3)->Unit(benchmark::kSecond);

void BM_FirstSound(benchmark::State& state) {
    Timings sum;
    for (auto _ : state) {
        std::string error;
        // The temporary Scenario is destroyed at the end of this statement, so its session, tutor
        // and sink are gone before the next iteration; only the numbers remain.
        auto t = Scenario().run(error);
        if (!t) {
            state.SkipWithError(error.c_str());
            return;
        }
        sum.script_to_synthesis += t->script_to_synthesis;
        sum.first_synthesis += t->first_synthesis;
        sum.answer_to_voice += t->answer_to_voice;
        sum.answer_synthesis += t->answer_synthesis;
        sum.release_to_audio += t->release_to_audio;
        sum.final_decode += t->final_decode;
    }
    const auto avg = [](double total) { return benchmark::Counter(total, benchmark::Counter::kAvgIterations); };
    state.counters["script_to_synthesis_ms"] = avg(sum.script_to_synthesis);
    state.counters["first_synthesis_ms"] = avg(sum.first_synthesis);
    state.counters["answer_to_voice_ms"] = avg(sum.answer_to_voice);
    state.counters["answer_synthesis_ms"] = avg(sum.answer_synthesis);
    state.counters["release_to_audio_ms"] = avg(sum.release_to_audio);
    state.counters["final_decode_ms"] = avg(sum.final_decode);
}
BENCHMARK(BM_FirstSound)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
