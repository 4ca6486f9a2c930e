// runtime::narration::Narration, the narration pipeline of one study session:
// its session number, which every narration job captures and compares at
// each checkpoint so that work for an earlier book, page or style stops by
// itself; the feed of a page's cached sentence audio to the mixer's
// narration lane (the tail) and the playback events turned back into
// reading positions and page ends; the pause of background preparation with
// the cancel flags of running tutor requests; claims that keep two threads
// from preparing the same page or sentence; the live script of a page whose
// script is still being written; the narration log; the streaming of a page
// script with its sentence speech (stream_script.cpp, sentence_speech.cpp);
// the repair of page texts by recognition (page_text_repair.cpp,
// background_recognition.cpp); the preparation of one page
// (prepare_page.cpp) and of brief and story slices (prepare_brief_slice.cpp,
// brief_start.cpp); the cancellable background tutor request
// (cancellable_request.cpp); the preparation ahead (prepare_ahead.cpp); and
// the inferred outline (outline_inference.cpp).
//
// Thread-safety: one object is shared by reference count among the session's
// tick and its worker threads; every method may be called from any thread.
// Lock order: the session lock first; under it at most one of the tail,
// pending, jobs and live-script locks, never two nested. Slow store and file
// work holds the session lock only (queueing), never the tail lock. The
// claims mutex is taken alone. The session number and the pause flag are
// read without locks at checkpoints: a stale read costs one more step.
//
// The store handed to an operation is the caller's, already serialised by
// the caller; it is never kept.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "answer/prompts/mode.h"
#include "common/mutex.h"
#include "common/result.h"
#include "common/thread_group.h"
#include "llm/message.h"
#include "narration/clock.h"
#include "narration/lesson_source.h"
#include "narration/ready_notice.h"
#include "session/types.h"
#include "store/pages.h"

namespace audio {
class Mixer;
}
namespace llm {
class Client;
}
namespace store {
class Store;
}
namespace tts {
class Tts;
}

namespace runtime::narration {

// The page script that is being written, so that readers of the page's
// sentences see them before the script is saved. A record without a
// sentence list stands for no live script.
struct LiveScript {
    std::optional<std::vector<std::string>> sentences;
    std::string style;
    std::int64_t page_id = 0;
    bool complete = false;
};

// A sentence queued on the narration lane and not yet played to its end.
struct PendingSentence {
    session::types::Position position;
    std::int64_t page_ordinal = 0;
    // The last sentence of its page, and the page's script is complete.
    bool last = false;
};

// What pump_tail found.
struct TailStatus {
    enum class Kind : std::uint8_t {
        Idle,       // no tail, or one of an older session
        Waiting,    // sentences of the page still have to be queued
        PageEnded,  // everything of the page has been played
        Stalled,    // no progress for more than 75 s; the tail was dropped
    };
    Kind kind = Kind::Idle;
    std::int64_t page_ordinal = 0;  // of PageEnded and Stalled

    static TailStatus idle() { return {Kind::Idle, 0}; }
    static TailStatus waiting() { return {Kind::Waiting, 0}; }
    static TailStatus page_ended(std::int64_t ordinal) { return {Kind::PageEnded, ordinal}; }
    static TailStatus stalled(std::int64_t ordinal) { return {Kind::Stalled, ordinal}; }
    bool operator==(const TailStatus&) const = default;
};

// The narration lane's playback since the last collect_progress, and the
// sound output's losses and returns.
struct NarrationProgress {
    std::vector<session::types::Position> started;  // in event order
    std::vector<std::int64_t> ended_pages;          // page ordinals, in event order
    bool starved = false;
    // Each loss (false) and return (true) of the sound output, in event order.
    std::vector<bool> output_back;
};

// A page's sentences, and whether the list is final (a saved script, or a
// live script whose stream has ended).
struct PageSentences {
    std::vector<std::string> sentences;
    bool complete = true;
};

// A running background tutor request's cancel flag; set once, never cleared.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// One page-script request to stream. The store is the caller's and is used
// only on the calling thread.
struct ScriptRequest {
    store::Store& store;
    std::int64_t book_id = 0;
    store::PageRecord page;
    answer::prompts::Mode style = answer::prompts::Mode::Detailed;
    std::uint64_t session = 0;  // the session the page job started under
    std::vector<llm::Message> messages;  // system, then user
    std::string source_text;  // the page text the script teaches; sets the completion limit
    CancelFlag cancel;        // the request's flag, registered by the caller
    std::string voice_key;    // the voice's cache key for the page's language
    std::string language;     // the output language the sentences are spoken in
    ReadyNotice& notice;      // fired once the start sentence's audio is recorded
    // How long to wait, once the reply is stored, for each further audio file.
    std::chrono::milliseconds last_audio_wait{std::chrono::seconds(60)};
};

// What stream_script ends with: the script's final sentences, or a stop by
// the cancel flag or a new session (nothing more is stored then).
struct StreamedScript {
    bool cancelled = false;
    std::vector<std::string> sentences;
};

// What complete_cancellable ends with: the reply text, or a stop by a pause
// of background work or a new session.
struct CancellableReply {
    bool cancelled = false;
    std::string text;
    // The tutor stopped at the token limit.
    bool cut = false;
    // Where the caller keeps a partial reply: the stream broke after `text`.
    std::optional<common::Error> broken;
};

// What complete_cancellable does with a reply whose stream breaks after
// some text.
enum class PartialReply : std::uint8_t { Fail, Keep };

class Narration;

// One preparation key held by this thread; dropping it releases the key and
// wakes the threads waiting for it.
class Claim {
public:
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&&) = delete;
    Claim(const Claim&) = delete;
    ~Claim();

private:
    friend class Narration;
    Claim(Narration& owner, std::int64_t page_id, std::string key)
        : owner_(&owner), page_id_(page_id), key_(std::move(key)) {}

    Narration* owner_;
    std::int64_t page_id_;
    std::string key_;
};

class Narration {
public:
    // Without a sentence queued for this long the page counts as stalled.
    static constexpr std::chrono::seconds kStallAfter{75};
    static constexpr std::chrono::milliseconds kClaimSlice{200};
    static constexpr std::chrono::milliseconds kPauseStep{80};
    static constexpr std::string_view kLogFileName = "quorindel.log";

    // The study runtime passes the folder "audio" inside the library folder
    // as the cache root; its parent also holds the log.
    Narration(std::shared_ptr<tts::Tts> voice, std::shared_ptr<audio::Mixer> mixer,
              std::shared_ptr<llm::Client> tutor, std::filesystem::path cache_root,
              std::shared_ptr<Clock> clock = steady_clock());
    ~Narration();
    Narration(const Narration&) = delete;
    Narration& operator=(const Narration&) = delete;

    tts::Tts& voice() const { return *voice_; }
    audio::Mixer& mixer() const { return *mixer_; }
    const llm::Client& tutor() const { return *tutor_; }
    const std::filesystem::path& cache_root() const { return cache_root_; }
    Clock& clock() const { return *clock_; }

    // --- Sessions -----------------------------------------------------------

    std::uint64_t session() const { return session_.load(std::memory_order_relaxed); }
    // Cancels the running requests, ends the pause, drops the tail and the
    // live script, and returns the new session number.
    std::uint64_t new_session();

    // --- Background requests and the pause ----------------------------------

    // Adds a request's flag unless background work is paused (false then:
    // wait for the pause to end and try again), so that a pause either sets
    // the flag or is seen before the request starts.
    bool register_job(const CancelFlag& flag);
    // Removes the flag (by identity) when its request has ended.
    void remove_job(const CancelFlag& flag);
    // Pausing also sets the flag of every running request.
    void set_background_paused(bool paused);
    bool background_paused() const { return background_paused_.load(std::memory_order_relaxed); }
    // Returns once background work is not paused or the session has moved on.
    void wait_while_background_paused();

    // --- Claims -------------------------------------------------------------

    // Blocks while another thread holds the same key (page id and key text:
    // the style id for a page script, "{style}#{index}" for one sentence).
    Claim claim(std::int64_t page_id, std::string key);

    // --- Live script ----------------------------------------------------------

    // Runs `f(LiveScript&)` under the record's lock and returns its result.
    template <class F>
    decltype(auto) with_live_script(F&& f) {
        common::MutexLock lock(live_mutex_);
        return f(live_script_);
    }

    // --- Playback -------------------------------------------------------------

    // Queues the page's sentences from `start` whose audio is cached, in order,
    // stopping at the first one without audio, and makes the page the tail so
    // that pump_tail queues the rest as it appears. Front matter and pages
    // without lesson text are skipped in the page-by-page styles. Returns how
    // many were queued (0 when the session has moved on).
    common::Result<std::size_t> queue_page(store::Store& store, std::int64_t book_id, const store::PageRecord& page,
                                           answer::prompts::Mode style, std::size_t start, std::uint64_t session);
    // Queues the tail page's sentences whose audio has appeared since.
    common::Result<TailStatus> pump_tail(store::Store& store);
    bool has_tail() const;
    // Whether some queued sentence's end has not been collected yet: it is
    // still playing, or has just been heard to its end.
    bool has_pending() const;
    // Restarts the tail's stall timer.
    void reset_tail_wait_timer();
    // Forgets the queued sentences and the tail; the mixer's lane is the
    // caller's to flush.
    void clear_pending();
    // Takes the mixer's events and turns those of the narration lane into
    // started positions, ended pages and starvation, and those of the output
    // into its losses and returns.
    NarrationProgress collect_progress();

    // --- Sentences and the log --------------------------------------------------

    // The saved script's sentences, else those of the live script of the same
    // page and style, else none (and complete).
    common::Result<PageSentences> load_page_sentences(store::Store& store, std::int64_t page_id,
                                                      answer::prompts::Mode style);
    // One sentence of the saved script or the live script; store errors count
    // as none.
    std::optional<std::string> sentence_text(store::Store& store, std::int64_t script_page_id,
                                             answer::prompts::Mode style, std::size_t index);
    // Appends "{unix seconds} {message}" to the log beside the cache root;
    // failures are ignored.
    void log(std::string_view message) const;
    // "figures/web" beside the cache root, where web figures are cached;
    // none when the cache root has no parent.
    std::optional<std::filesystem::path> web_figure_folder() const;

    // --- Page scripts and sentence speech ---------------------------------------

    // A script may have at most this many sentences.
    static constexpr std::size_t kMaxScriptSentences = 200;

    // Streams the page script and has every finished sentence synthesised on
    // a thread of its own while the reply is still arriving, recording each
    // audio file as it is done; then cuts the reply into spoken text, diagram
    // and teaching notes, stores them and waits for the remaining audio. The
    // synthesis thread has ended when this returns. Leftover audio rows of an
    // earlier stream of the page and style are removed first, so no earlier
    // reply's sentence plays under this one's sentence of the same index.
    common::Result<StreamedScript> stream_script(const ScriptRequest& request);
    // Synthesises one sentence of a stored script into the cache unless its
    // audio is there already; one thread per sentence at a time.
    common::Status cache_sentence_audio(store::Store& store, std::int64_t book_id, const store::PageRecord& page,
                                        answer::prompts::Mode style, std::size_t index, std::string_view text);
    // The sentence's index row names a file inside the cache root.
    common::Result<bool> sentence_cached(store::Store& store, std::int64_t page_id, answer::prompts::Mode style,
                                         std::size_t index, std::string_view voice) const;

    // --- Page preparation --------------------------------------------------------

    // Prepares the narration of pages[index] in `style`: skips front matter
    // and pages without lesson text (after one recognition attempt for a
    // blank scanned page), repairs the text, takes the script from the cache
    // or has the tutor write it (one thread per page and style asks; others
    // wait and reuse it), and synthesises every sentence from the notice's
    // start sentence on, then the ones before it. The notice fires once.
    // False means the session moved on and nothing more was done.
    common::Result<bool> prepare_page_ep(store::Store& store, std::int64_t book_id, std::string_view book_title,
                                         const std::vector<store::PageRecord>& pages, std::size_t index,
                                         answer::prompts::Mode style, std::uint64_t session, ReadyNotice notice);
    // Builds the page-script messages (style prompt, teaching context,
    // section, neighbouring pages, notes and language instructions) and
    // streams the script, registered so that a pause cancels it. A page
    // without lesson text gives no sentences.
    common::Result<StreamedScript> request_page_script(store::Store& store, std::int64_t book_id,
                                                       std::string_view book_title,
                                                       const std::vector<store::PageRecord>& pages, std::size_t index,
                                                       answer::prompts::Mode style, std::uint64_t session,
                                                       ReadyNotice& notice);

    // --- Brief and story slices -----------------------------------------------------

    // Prepares the slice `start`..`end` (ordinals) in the brief or story
    // style and hands its sentences to the sentence speech, from the start
    // request's sentence when it carries a callback (which runs once after
    // that sentence), else from sentence 0. The script is stored under the
    // slice's first page; a stored one is reused. A new session ends the
    // work with success and nothing further stored.
    common::Status prepare_brief_slice(store::Store& store, std::int64_t book_id, answer::prompts::Mode style,
                                       std::string_view book_title, const std::vector<store::PageRecord>& pages,
                                       std::int64_t start, std::int64_t end, std::uint64_t session,
                                       ReadyNotice& start_request);

    // The start of the first slice that begins at or after `ordinal`.
    common::Result<std::optional<std::int64_t>> next_brief_ordinal(store::Store& store, std::int64_t book_id,
                                                                   bool story, std::int64_t ordinal,
                                                                   std::optional<PageSpan> range);
    // The start of the first slice that ends at or after `ordinal`: the
    // slice holding it or, in a gap, the next one.
    common::Result<std::optional<std::int64_t>> brief_start_ordinal(store::Store& store, std::int64_t book_id,
                                                                    bool story, std::int64_t ordinal,
                                                                    std::optional<PageSpan> range);
    // Starts brief or story narration at the position: makes the pages
    // around it readable where it can (legacy Hindi fonts marked for
    // recognition, an empty text layer read again, blank scanned pages
    // recognised), picks the slice and prepares it. The start sentence
    // counts only when the slice begins at the position. The error's
    // message is for the learner.
    common::Status prepare_brief_start(store::Store& store, std::int64_t book_id, bool story, std::int64_t position,
                                       std::optional<PageSpan> range, std::uint64_t session,
                                       std::size_t start_sentence, std::function<void()> on_first_sentence);

    // --- Preparing ahead (prepare_ahead.cpp) ------------------------------------------

    // Makes the pages from `position` ready while the learner listens: the
    // local diagrams of up to max(count, 1) pages (not in the story style;
    // pages scanned by the current version are not scanned again), then the
    // scripts and audio of up to `count` pages (1 to 10) in the page styles,
    // or of up to max(count, 1) slices starting within 10 pages of the
    // position in the brief and story styles. `range`, when set, limits the
    // pages and slices. Waits while background work is paused; a new session
    // ends it with success. Runs on a worker with its own store connection.
    common::Status prepare_ahead(store::Store& store, std::int64_t book_id, answer::prompts::Mode style,
                                 std::int64_t position, std::size_t count, std::optional<PageSpan> range,
                                 std::uint64_t session);

    // --- Background tutor requests -------------------------------------------------

    // One plain completion registered in the cancel list once background
    // work is not paused; a pause (or a new session) during the request
    // cancels it, and the caller sends it again. With PartialReply::Keep a
    // stream that breaks after some text gives that text with the failure.
    common::Result<CancellableReply> complete_cancellable(const std::vector<llm::Message>& messages,
                                                          std::uint32_t max_tokens, float temperature,
                                                          PartialReply partial = PartialReply::Fail);

    // --- Page text repair -------------------------------------------------------

    // A page whose text looks corrupted is recognised now from the book's
    // PDF and stored, or fails with a message for the learner; on success
    // `page` holds the text to teach from.
    common::Status repair_corrupted_page(store::Store& store, std::int64_t book_id, store::PageRecord& page);
    // A weak page (few words, odd characters, mostly symbols) gets one
    // background recognition that replaces its text only when the result is
    // better. Never fails and never waits; at most one runs per pipeline.
    void improve_difficult_page(store::Store& store, std::int64_t book_id, const store::PageRecord& page);
    bool background_recognition_running() const { return background_recognition_->load(); }

    // --- Outline inference (outline_inference.cpp) --------------------------

    // While the book waits for an inferred outline, shows the tutor labelled
    // excerpts of its pages, one request each, and stores the chapter and
    // lesson starts it finds as the book's sections. True when the sections
    // were replaced; false when nothing was stored (the book does not wait,
    // too many pages are corrupted, no page has usable text, or a document
    // outline arrived meanwhile). A failed request leaves the book waiting.
    // Not stopped by the background pause.
    common::Result<bool> infer_missing_outline(store::Store& store, std::int64_t book_id);

    // --- Overview and recap ----------------------------------------------------

    // The book's overview with its key ideas (document_overview.cpp), asked
    // of the tutor from a sample of the pages and cached per book and output
    // language; the title and category of the reply are applied to the book.
    // A book without readable text gives a fixed text and caches nothing.
    common::Result<std::string> overview(store::Store& store, std::int64_t book_id);
    // A recap of the cached scripts of the pages first..last in the style
    // (study_recap.cpp); never cached.
    common::Result<std::string> study_summary(store::Store& store, std::int64_t book_id, std::int64_t first_page,
                                              std::int64_t last_page, answer::prompts::Mode style);

private:
    friend class Claim;

    // The page whose sentences are being fed to the mixer.
    struct Tail {
        std::optional<std::uint64_t> last_queued;  // mixer sequence number
        std::string page_text;
        std::int64_t page_id = 0;
        std::int64_t page_ordinal = 0;
        Clock::time_point last_progress;
        std::uint64_t session = 0;
        std::int64_t book_id = 0;
        std::size_t next_sentence = 0;  // the first not yet queued
        answer::prompts::Mode style = answer::prompts::Mode::Brief;
    };

    // Queues, under the session lock, the tail's sentences from its next one
    // while their audio is cached, advancing `tail` as it goes.
    common::Result<std::size_t> queue_ready_audio(store::Store& store, Tail& tail, const PageSentences& page);
    void release_claim(std::int64_t page_id, const std::string& key);
    void set_tail(std::optional<Tail> tail);

    std::shared_ptr<tts::Tts> voice_;
    std::shared_ptr<audio::Mixer> mixer_;
    std::shared_ptr<llm::Client> tutor_;
    std::filesystem::path cache_root_;
    std::shared_ptr<Clock> clock_;

    std::atomic<std::uint64_t> session_{0};
    std::atomic<bool> background_paused_{false};
    // Queues work; taken before any of the four below, never under one.
    common::Mutex session_mutex_ QD_ACQUIRED_BEFORE(pending_mutex_, jobs_mutex_, tail_mutex_, live_mutex_);

    mutable common::Mutex pending_mutex_;
    std::unordered_map<std::uint64_t, PendingSentence> pending_ QD_GUARDED_BY(pending_mutex_);

    common::Mutex jobs_mutex_;
    std::vector<CancelFlag> jobs_ QD_GUARDED_BY(jobs_mutex_);

    common::Mutex claims_mutex_;
    std::condition_variable_any claims_released_;
    std::set<std::pair<std::int64_t, std::string>> claims_ QD_GUARDED_BY(claims_mutex_);

    mutable common::Mutex tail_mutex_;
    std::optional<Tail> tail_ QD_GUARDED_BY(tail_mutex_);

    common::Mutex live_mutex_;
    LiveScript live_script_ QD_GUARDED_BY(live_mutex_);

    // Shared with the recognition thread.
    std::shared_ptr<std::atomic<bool>> background_recognition_ = std::make_shared<std::atomic<bool>>(false);
    // Page recognition and figure searches; last, so that the destructor
    // joins them before anything they might touch is gone.
    common::ThreadGroup background_threads_;
};

}  // namespace runtime::narration
