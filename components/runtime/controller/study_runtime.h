// runtime::controller::StudyRuntime, one learner's study session: the
// library connection, the output mixer and the microphone, the voice and the
// recogniser, the tutor client, the narration pipeline and the live
// answerer, the push-to-talk key, the state machine, and the threads that
// work in the background and report through the worker channel.
//
// Opening (study_runtime_open.cpp) loads everything and starts the
// "speech-recognition" and "runtime-prewarm" threads. Events reach the
// state machine only through `dispatch` (dispatch.cpp), whose effects
// `execute` carries out (execute.cpp); the learner's pause, talk and stop
// commands are in session_controls.cpp. The page's 50 ms poll is `tick`
// (tick.cpp), which records narration progress (narration_progress.cpp);
// tutor cues are in tutor_cue.cpp.
//
// Thread-safety: the application keeps the runtime behind one mutex, and
// every method is called by the thread that holds it; the plain fields need
// no lock of their own. Worker threads never touch them: they get copies or
// shared handles when they start (the library store behind its own mutex,
// the pipeline, the answerer, the mixer, the cancel flags) and report only
// through the worker channel, the flags and the library.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "answer/prompts/mode.h"
#include "audio/mic/message.h"
#include "common/channel.h"
#include "common/result.h"
#include "runtime/controller/answer_history.h"
#include "runtime/controller/runtime_config.h"
#include "runtime/controller/study_session.h"
#include "runtime/controller/ui_event.h"
#include "runtime/controller/worker_msg.h"
#include "runtime/controller/worker_threads.h"
#include "narration/lesson_source.h"
#include "narration/narration.h"
#include "session/machine/machine.h"
#include "session/types.h"
#include "store/store.h"

namespace audio {
class Mixer;
}
namespace audio::mic {
class Mic;
}
namespace input::macos {
class Hotkey;
}
namespace llm {
class Client;
}
namespace runtime::live {
class Live;
}
namespace stt {
class Stt;
}
namespace tts {
class Tts;
}

namespace runtime::controller {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// The library connection of the session, shared with the threads that use
// it one store step at a time under its mutex.
struct SharedStore : SharedLibrary {
    explicit SharedStore(store::Store opened) : store(std::move(opened)) {}
    // Never fails: nothing marks this mutex as left by a failed thread.
    common::Result<LibraryGuard> lock() override { return LibraryGuard(std::unique_lock(mutex), store); }
    std::mutex mutex;
    store::Store store;
};

// The cancel flags of running answer jobs, by turn.
class JobFlags {
public:
    // Registers (or replaces) the flag of a turn.
    void put(std::uint64_t turn, CancelFlag flag);
    // Sets the turn's flag when it has one.
    void cancel(std::uint64_t turn);
    // Sets every flag; the entries stay.
    void cancel_all();
    void remove(std::uint64_t turn);
    void clear();
    std::optional<CancelFlag> find(std::uint64_t turn) const;
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<std::uint64_t, CancelFlag> flags_;
};

// Where narration starts or resumes: a page ordinal and a sentence index.
struct ReadingPosition {
    std::int64_t page = 0;
    std::uint64_t sentence = 0;
    bool operator==(const ReadingPosition&) const = default;
};

// The last page reported finished, under its narration session.
struct PageDone {
    std::uint64_t session = 0;
    std::int64_t page = 0;
};

// A pending offer to practise a chapter's printed exercises.
struct ExerciseOffer {
    std::int64_t book_id = 0;
    std::int64_t page = 0;
    std::optional<std::int64_t> next_chapter;
};

// The position the learner chose, announced before narration goes on there.
struct AnnouncedPosition {
    std::int64_t book_id = 0;
    std::int64_t page = 0;
    std::int64_t sentence_index = 0;
};

// A narration sentence that was heard, for answer context.
struct RecentSentence {
    session::types::Position position;
    std::string text;
};

inline constexpr std::size_t kRecentSentences = 16;
// Pages in a row that may fail to prepare before narration pauses rather
// than going on.
inline constexpr std::uint32_t kFailedPagesBeforePause = 3;
// Quiz turns start here, far above the machine's, so that quiz and tutor
// transcripts never share a turn.
inline constexpr std::uint64_t kFirstQuizTurn = std::uint64_t{1} << 62;
inline constexpr std::uint8_t kNoStudyStyle = session::machine::kNoMode;

class StudyRuntime : public StudySession {
public:
    // Opens the library and settles the stored voice and talk key, opens the
    // output, loads the voice and the recogniser in parallel, creates the
    // tutor client, the answerer and the narration pipeline, opens the
    // microphone, starts the talk key and the two long-lived threads. The
    // first failing step's error ends it and releases what was made;
    // settings written before stay written.
    static common::Result<std::unique_ptr<StudyRuntime>> open(RuntimeConfig config);

    // Shuts down first.
    ~StudyRuntime() override;
    StudyRuntime(const StudyRuntime&) = delete;
    StudyRuntime& operator=(const StudyRuntime&) = delete;

    // The one door of events into the state machine: cancels in-flight work
    // for the events that start something new, lets the machine move,
    // re-arms the talk key and carries out the effects in order. Returns the
    // first error of the progress recording or of an effect; the effects
    // after a failing one are dropped.
    common::Status dispatch(session::machine::Event event);
    // Carries out one effect; called by dispatch only.
    common::Status execute(session::machine::Effect effect);

    // The learner's talk key from the window.
    common::Status hold_down() override;
    common::Status hold_up() override;
    // Pause cuts the answer audio at once and keeps the narration lane.
    common::Status pause() override;
    common::Status resume() override;
    // Resumes when paused, else pauses.
    common::Status toggle_pause() override;
    // Silences the output, disarms the key, cancels every job and joins the
    // worker threads. Never fails; the second call does nothing.
    void shutdown();

    // The page's poll, every 50 ms: turns the talk key's presses and the
    // workers' messages into events, records narration progress, feeds the
    // tail to the mixer, re-arms the talk key, and returns the interface
    // events queued since the last successful tick, the current `State`
    // last. Never waits. After an error the queued events stay for the next
    // tick; messages already taken are not taken again.
    common::Result<std::vector<UiEvent>> tick() override;

    // --- Book, page and language commands (book_commands.cpp) ---------------

    // Opens the book afresh, optionally within a page range: every job of the
    // old book is cancelled, the answer context cleared, the machine reset
    // and the narration voice set to the book's language. The cancellations
    // stay in effect when a later step fails.
    common::Status open_book_range(std::int64_t book_id, std::optional<narration::PageSpan> range) override;
    // Moves to a page of the open book and reopens it from there to its end.
    // Fails with "Open a book first.", "Book not found" or "Page is outside
    // this book".
    common::Status seek_book_page(std::int64_t page) override;
    // The learner's study style, optionally at a page. While the machine
    // asks for a style this answers it; otherwise the book's stored style
    // changes and the book reopens at the page.
    common::Status choose_mode_at(std::uint8_t style, std::optional<std::int64_t> page) override;
    // "en", "hi", "es", "fr" or "auto"; anything else fails with
    // "Unsupported narration language". A change to the open book pauses the
    // session and reopens it at the next resume.
    common::Status set_book_language(std::int64_t book_id, const std::string& language) override;
    // Saves a reading position (page at least 1, sentence at least 0) to be
    // announced with `announcement` when it is not blank.
    common::Status set_position_announce(std::int64_t book_id, std::int64_t page, std::int64_t sentence_index,
                                         const std::optional<std::string>& announcement) override;
    // Answers the pending chapter exercise offer, if any. Never fails.
    common::Status choose_chapter_exercise(bool accept) override;
    // The library lists, each under the library lock.
    common::Result<std::vector<store::BookRecord>> books();
    common::Result<std::vector<common::OutlineSection>> sections(std::int64_t book_id);
    common::Result<std::vector<store::StudyLogRecord>> study_history(std::int64_t book_id);
    common::Result<std::vector<store::RecentStudyRecord>> recent_study_history(std::int64_t max_count);
    common::Result<std::vector<std::int64_t>> narrated_pages(std::int64_t book_id);

    // Removes the book from the library and the disk (backups, rows, cached
    // audio, downloaded source copy, OCR page images, figures); the open
    // book's session is stopped and reset first. True when it was the open
    // book. Only files inside the audio cache folder are removed from the
    // store's audio list. (book_deletion.cpp)
    common::Result<bool> delete_book(std::int64_t book_id) override;

    // --- Quiz speech, voice and talk key commands ----------------------------

    // In quiz input mode the talk key opens the microphone for a spoken quiz
    // answer instead of a question; a new hold waits until the last one's
    // transcript has come. (quiz_commands.cpp)
    void quiz_hold_down() override;
    void quiz_hold_up() override;
    void set_quiz_input(bool enabled) override;
    // Reads a quiz question on the answer lane; the worker reports
    // QuizSpeechFinished or QuizSpeechFailed unless a newer question or
    // stop_quiz_speech cancelled it.
    common::Status speak_quiz_question(const std::string& text, std::uint64_t speech_id) override;
    void stop_quiz_speech() override;

    // Fails with "Unknown voice" before anything changes; the narration
    // reopens at once while narrating, at the next resume while paused.
    // (voice_commands.cpp)
    common::Status set_voice(const std::string& voice_id) override;
    std::string voice() const override;
    // Speaks a fixed sentence on a worker; a failure is only printed.
    common::Status preview_voice() override;
    common::Status set_speed(float speed) override;
    void set_volume(float volume) override;
    // Speaks the trimmed text on the calling thread and returns once it is
    // queued on the answer lane.
    common::Status say_text(const std::string& text) override;
    common::Status refresh_tutor_token(const std::string& token) override;
    // The state's text, as the `State` event shows it.
    std::string playback_state() const override;

    // Only the keys the global shortcut can name (space, digits, letters,
    // F1 to F20) with no second key; others fail with "Choose one key for
    // the hold shortcut." before anything changes. (hotkey_commands.cpp)
    common::Status rebind_hotkey(std::uint32_t key_code, std::uint32_t second_key_code) override;
    void set_hotkey_capture(bool capturing) override;
    // The first talk-key code; the second is always 0.
    std::uint32_t talk_key() const override { return hotkey_vk_; }
    std::uint32_t second_talk_key() const override { return 0; }

    // No timer pending and the machine is Narrating, Answering,
    // Paused(Narration), or Idle with a position.
    bool talk_allowed() const;
    // Whether the talk key should react now, and so be registered as the
    // global shortcut: never while a new key is captured, always in quiz
    // input, while the key is down (Ducked, Listening), else when talking is
    // allowed.
    bool platform_hotkey_armed() const override;
    // One press or release of the global shortcut into the talk key's state;
    // a press counts only while armed and not held. Never blocks.
    void inject_platform_hotkey(bool pressed) override;

    std::filesystem::path database_path() const override { return library_database_path_; }
    common::Result<LibraryGuard> lock_library() override { return library_->lock(); }
    // Handles that outlive the caller's lock: the library store behind its
    // own mutex, the tutor client and the narration pipeline. The session's
    // threads share them.
    std::shared_ptr<SharedLibrary> shared_library() override { return library_; }
    std::shared_ptr<const llm::Client> tutor_client() const override { return tutor_; }
    std::shared_ptr<narration::Narration> narration() const override { return narration_; }

private:
    StudyRuntime();
    explicit StudyRuntime(std::pair<common::Sender<WorkerMsg>, common::Receiver<WorkerMsg>> channel);
    friend struct StudyRuntimeProbe;  // the tests' window on the fields
    friend struct SessionProbe;       // the same for the tick's tests and benchmark
    friend struct AnswerStartProbe;

    // Arms the talk key exactly when a press would be accepted, for the
    // machine's current turn.
    void rearm_talk_key();
    // Turns the narration lane's playback into positions and finished
    // pages; gives whether the lane ran dry while expected.
    common::Result<bool> note_progress(narration::NarrationProgress progress);
    // A page narrated to its end: marked once per narration session, then
    // narration moves on to the following page.
    common::Status mark_narrated_and_advance(std::int64_t page);
    // The tick's steps after the progress: the tail fed to the mixer with
    // its waiting line, and the report of a lane that ran dry.
    common::Status tail_step();
    common::Status report_stall();

    // The tick's handling of one worker message; stale ones are dropped.
    common::Status handle_worker_message(WorkerMsg message);
    common::Status on_final_transcript(std::string text, std::uint64_t turn);
    // The learner accepted the check on the chapter being read.
    common::Status knowledge_check();
    common::Status on_transcription_failed(std::string error, std::uint64_t turn);

    // Says a short cue of the tutor's own while narration holds its place;
    // narration goes on once the cue's audio has drained, unless something
    // was cancelled or another cue started meanwhile.
    common::Status speak_tutor_cue(std::string text);
    // Sets the flag and puts a fresh one in its place.
    static void cancel_and_replace(CancelFlag& flag);

    // Effects with more than one step.
    common::Status open_book_effect(std::int64_t book_id);
    common::Status analyse();
    common::Status ask_mode();
    common::Status set_mode(std::uint8_t style);
    common::Status generate();
    common::Status resume_background();
    common::Status stop_narration();
    common::Status resume_narration();
    common::Status start_listening(std::uint64_t turn);
    common::Status finish_listening(std::uint64_t turn);
    common::Status start_timer(std::uint64_t turn, std::chrono::nanoseconds duration, bool duck);
    common::Status ack_tone();
    common::Status cancel_answer(std::uint64_t turn);
    common::Status stop_all();
    common::Status orient(std::uint64_t turn, session::machine::OrientKind kind);
    common::Status save_position(const session::types::Position& position);

    // Steps built with the narration flow and the answer road.
    // Queues narration at the reading position (settled for the style, moved
    // on to the next readable page when it has nothing to play) and starts
    // preparing the pages after it.
    common::Status queue_resume_target();
    // Narration of the page before `page` has ended: offers the chapter's
    // exercises, announces a new chapter, carries on past the page range,
    // queues or prepares the page, or ends the study at the book's end.
    // `count_skipped` false leaves pages a slice passes over unmarked.
    common::Status queue_following_page(std::int64_t page, bool count_skipped = true);
    // The page (or slice) at `page` could not be prepared while narration
    // runs: the learner is told why and narration goes on after it; after
    // several such pages in a row it pauses instead, to go on from the next
    // page at Resume. Paused or stopped, nothing changes.
    common::Status skip_failed_page(std::int64_t page, std::string_view reason);
    // Widens a page range that ends before the book does to the rest of the
    // book and goes on after it; false when there was nothing to widen.
    common::Result<bool> continue_past_range(std::int64_t book_id);
    // While narrating: the closing notice, spoken too, `NarrationEnded` and
    // the study recap.
    common::Status finish_study(std::int64_t book_id);
    common::Status save_completed_study(std::int64_t book_id, std::int64_t first_page, std::int64_t last_page);
    // Starts the worker that prepares the pages (or slices) after `page`.
    common::Status prepare_after(std::int64_t page);
    common::Status start_answer(session::types::Utterance utterance, std::uint64_t turn,
                                session::types::Position position);
    // The answer's prompt and context, read under the library lock.
    struct AnswerPlan;
    common::Result<AnswerPlan> plan_answer(const session::types::Utterance& utterance,
                                           const session::types::Position& position);

    // Where a book standing at its beginning starts for a style; library
    // errors give none.
    std::optional<std::int64_t> lesson_start_page(std::int64_t book_id, std::uint8_t style);
    // Stops everything of the open book and forgets it (book deletion).
    void close_active_book();

    // --- Fields, as the session's other parts name them ---------------------

    session::machine::Machine machine_;
    std::optional<std::int64_t> active_book_;
    std::optional<ReadingPosition> reading_position_;
    std::optional<std::uint64_t> quiz_hold_turn_;
    std::optional<std::uint64_t> quiz_transcript_turn_;
    std::optional<PageDone> last_page_done_;
    std::optional<narration::PageSpan> page_range_;
    std::unique_ptr<input::macos::Hotkey> talk_key_;
    common::Sender<WorkerMsg> worker_sender_;
    common::Receiver<WorkerMsg> worker_receiver_;
    std::optional<ExerciseOffer> exercise_offer_;
    std::string library_database_path_;
    std::string audio_cache_folder_;
    std::unique_ptr<audio::mic::Mic> microphone_;
    std::string current_question_;
    std::string answer_text_;
    std::vector<UiEvent> ui_events_;
    std::vector<RecentSentence> recent_sentences_;
    WorkerThreads worker_threads_;
    std::shared_ptr<SharedStore> library_;
    std::shared_ptr<tts::Tts> voice_;
    std::shared_ptr<stt::Stt> recogniser_;
    std::shared_ptr<llm::Client> tutor_;
    std::shared_ptr<narration::Narration> narration_;
    std::shared_ptr<live::Live> answerer_;
    std::shared_ptr<audio::Mixer> mixer_;
    std::shared_ptr<std::atomic<bool>> recognition_running_;
    std::shared_ptr<JobFlags> job_flags_;
    CancelFlag narration_cancel_;
    CancelFlag answer_cancel_;
    std::shared_ptr<AnswerHistory> exchanges_;
    std::uint64_t generation_ = 0;
    std::uint64_t quiz_turn_counter_ = kFirstQuizTurn;
    mutable std::mutex announcement_mutex_;
    std::optional<std::string> announcement_;
    mutable std::mutex announced_position_mutex_;
    std::optional<AnnouncedPosition> announced_position_;
    std::uint32_t hotkey_vk_ = 120;
    std::uint32_t hotkey_vk2_ = 0;
    bool knowledge_check_offered_ = false;
    bool cue_playing_ = false;
    bool hotkey_capture_ = false;
    bool requeue_on_resume_ = false;
    bool quiz_input_ = false;
    bool page_preparing_ = false;
    // Pages that could not be prepared since narration last played a sentence.
    std::uint32_t failed_pages_in_a_row_ = 0;
    std::int64_t first_failed_page_ = 0;
    bool waiting_shown_ = false;
    bool reopen_on_resume_ = false;
    bool shut_down_ = false;
    std::uint8_t study_style_ = kNoStudyStyle;
    // An answer may take this long, and as long again for each chunk of
    // chapter pages listed for topics.
    std::chrono::milliseconds answer_time_unit_ = std::chrono::seconds(30);
    bool position_moved_ = false;
};

}  // namespace runtime::controller
