// Narration::stream_script: a page script is spoken while the tutor is
// still writing it. The reply streams through the piece handler
// (script_piece_handler.h), which sends every finished sentence to this stream's
// synthesis thread and records the audio files the thread has finished;
// when the reply ends it is cut into spoken text, diagram and teaching
// notes, stored, and the remaining sentences are synthesised.
//
// The synthesis thread talks to the streaming thread only through two
// channels and never touches the store; every library write happens on the
// calling thread. It has ended when stream_script returns.
#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "answer/prompts/refusal.h"
#include "common/unicode.h"
#include "narration/audio_cache.h"
#include "narration/narration.h"
#include "narration/script_piece_handler.h"
#include "narration/script.h"
#include "narration/script_cut.h"
#include "narration/script_diagram.h"
#include "store/store.h"
#include "common/sentences.h"
#include "tts/speech_notation/speech_notation.h"
#include "tts/tts.h"

namespace runtime::narration {

namespace {

namespace fs = std::filesystem;
using answer::prompts::Mode;

constexpr float kScriptTemperature = 0.3f;
constexpr std::uint32_t kStreamStoryTokenLimit = 1600;
constexpr std::string_view kPageTooLong = "page too long";
constexpr std::string_view kSettingsChanged = "Narration settings changed";

// Synthesises one requested sentence into its cache file.
SentenceAudio synthesize_sentence(const Narration& narration, std::uint64_t session, const std::vector<fs::path>& paths,
                                  const std::string& language, const ScriptSentence& request) {
    if (request.index >= paths.size()) return common::fail(std::string(kPageTooLong));
    QD_TRY_ASSIGN(const tts::Synthesis synthesis, narration.voice().synthesize_with(request.text, language));
    if (narration.session() != session) return common::fail(std::string(kSettingsChanged));

    const fs::path& path = paths[request.index];
    QD_TRY(write_sentence_audio(path, synthesis));
    return SynthesizedSentence{path.string(), request.index, tts::speech_notation::needs_updated_audio(request.text)};
}

// The stream's synthesis thread. finish() lets it end after the sentences
// sent so far; the destructor drops the ones it has not started and waits
// for it, so no path out of stream_script leaves it running.
class SynthesisThread {
public:
    SynthesisThread(const Narration& narration, std::uint64_t session, std::vector<fs::path> paths,
                    std::string language, common::Receiver<ScriptSentence> requests, SentenceSender closer,
                    common::Sender<SentenceAudio> results)
        : closer_(std::move(closer)) {
        thread_ = std::thread([this, &narration, session, paths = std::move(paths), language = std::move(language),
                               requests = std::move(requests), results = std::move(results)] {
            while (std::optional<ScriptSentence> request = requests.recv()) {
                if (abandoned_.load() || narration.session() != session) return;
                if (!results.send(synthesize_sentence(narration, session, paths, language, *request))) return;
            }
        });
    }
    SynthesisThread(const SynthesisThread&) = delete;
    SynthesisThread& operator=(const SynthesisThread&) = delete;
    ~SynthesisThread() {
        abandoned_.store(true);
        closer_.close();
        thread_.join();
    }

    void finish() const { closer_.close(); }

private:
    SentenceSender closer_;
    std::atomic<bool> abandoned_{false};
    std::thread thread_;
};

// The streamed sentences keep their indexes; the rest of the spoken text
// after the last of them that can be found supplies the sentences after.
std::vector<std::string> final_sentences(const std::vector<std::string>& streamed, std::string_view spoken) {
    std::vector<std::string> split = common::split_sentences(spoken);
    if (split.size() >= streamed.size() && std::equal(streamed.begin(), streamed.end(), split.begin())) return split;

    std::string_view rest = spoken;
    for (const std::string& sentence : streamed) {
        if (std::size_t at = rest.find(sentence); at != std::string_view::npos) rest.remove_prefix(at + sentence.size());
    }
    std::vector<std::string> out = streamed;
    for (std::string& sentence : common::split_sentences(rest)) out.push_back(std::move(sentence));
    return out;
}

}  // namespace

common::Result<StreamedScript> Narration::stream_script(const ScriptRequest& request) {
    const store::PageRecord& page = request.page;
    const Mode style = request.style;
    const StreamedScript cancelled{.cancelled = true, .sentences = {}};

    // There is no saved script when a page script streams; rows a cancelled
    // or failed stream left are found by sentence index and would play the
    // earlier reply's sentence under this reply's sentence of that index.
    QD_TRY(request.store.invalidate_page_audio(page.id, style.id()));

    std::vector<fs::path> paths;
    paths.reserve(kMaxScriptSentences);
    for (std::size_t i = 0; i < kMaxScriptSentences; ++i)
        paths.push_back(narration_audio_cache_path(cache_root_, *voice_, request.book_id, page, style, i, request.language));

    auto requests = common::make_channel<ScriptSentence>();
    auto results = common::make_channel<SentenceAudio>();
    ScriptStream state{
        .narration = *this,
        .job_session = request.session,
        .page_id = page.id,
        .sentences = requests.first,
        .results = std::move(results.second),
        .store = request.store,
        .style = style,
        .voice_key = request.voice_key,
        .awaited_index = request.notice.start,
    };
    if (request.notice.pending()) state.audio_ready = [&notice = request.notice] { notice.fire(); };
    SynthesisThread synthesis(*this, request.session, std::move(paths), request.language, std::move(requests.second),
                              std::move(requests.first), std::move(results.first));

    const std::uint32_t limit =
        style == Mode::Story ? kStreamStoryTokenLimit : brief_script_token_budget(request.source_text);
    common::Result<llm::StreamStats> stats =
        stream_completion(*tutor_, request.messages, limit, *request.cancel, kScriptTemperature, state);

    if (state.error) return common::fail(std::move(*state.error));
    if (request.cancel->load()) return cancelled;
    if (!stats) return std::unexpected(std::move(stats).error());
    if (session() != request.session) return cancelled;
    if (stats->cut && cut_in_spoken_lesson(state.script)) {
        // Stopped at the token limit mid-lesson: the rest is asked for once,
        // after the whole sentences so far, which have gone to the voice.
        const std::string kept = whole_sentences(state.script);
        bool whole = false;
        if (!kept.empty()) {
            state.script = kept + " ";
            common::Result<llm::StreamStats> rest = stream_completion(
                *tutor_, rest_request(request.messages, kept), limit, *request.cancel, kScriptTemperature, state);
            if (state.error) return common::fail(std::move(*state.error));
            if (request.cancel->load() || session() != request.session) return cancelled;
            whole = rest && !(rest->cut && cut_in_spoken_lesson(state.script));
            if (!rest)
                log(fmt::format("API error: book {} page {} (the rest of a cut reply): {}", request.book_id,
                                page.ordinal, rest.error().display()));
        }
        // What still did not come is said to be missing.
        if (!whole) state.script = cut_short(whole_sentences(state.script));
    }
    if (state.script.empty()) return common::fail(fmt::format("the tutor sent an empty reply for page {}", page.ordinal));

    ScriptParts parts = split_script_reply(common::trim_unicode_whitespace(state.script));
    if (answer::prompts::is_refusal_script(parts.spoken)) return common::fail(std::string(kRefusalMessage));
    std::vector<std::string> sentences = final_sentences(state.sent, parts.spoken);
    for (std::size_t i = state.sent.size(); i < sentences.size(); ++i)
        (void)state.sentences.send(ScriptSentence{i, sentences[i]});
    synthesis.finish();
    if (session() != request.session) return cancelled;

    QD_TRY_ASSIGN(const store::ScriptSave saved, request.store.save_script(page.id, style.id(), parts.spoken, sentences));
    if (saved == store::ScriptSave::refused) return common::fail(std::string(kRefusalMessage));
    if (parts.notes) QD_TRY(request.store.save_teaching_notes(page.id, style.id(), *parts.notes));
    save_script_diagram(request.store, request.book_id, page.ordinal, style, sentences, parts.diagram,
                        web_figure_folder(), background_threads_);
    with_live_script([&](LiveScript& live) {
        if (!live.sentences || live.page_id != page.id) return;
        live.sentences = sentences;
        live.complete = true;
    });

    // Sentences still missing after a quiet wait are synthesised later, one
    // by one, by the page's preparation.
    while (state.recorded.size() < sentences.size()) {
        std::optional<SentenceAudio> result = state.results.recv_for(request.last_audio_wait);
        if (!result) break;
        if (!*result) return std::unexpected(std::move(*result).error());
        QD_TRY(record_audio(state, **result));
    }

    log(fmt::format("API reply: book {} page {} first token {:.0f} ms, {} sentences", request.book_id, page.ordinal,
                    stats->first_delta_ms, sentences.size()));
    return StreamedScript{.cancelled = false, .sentences = std::move(sentences)};
}

}  // namespace runtime::narration
