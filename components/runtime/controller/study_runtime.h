// runtime::controller::StudyRuntime, one learner's study session: the
// library connection, the output mixer and the microphone, the voice and the
// recogniser, the tutor client, the narration pipeline and the live
// answerer, the push-to-talk key, the state machine, and the threads that
// work in the background and report through the worker channel.
//
// The session keeps the machine and the parts its owners share; what it
// studies is kept by three owners: the open book (OpenBook: open, seek, the
// reading position, the style, the range), the talk turns (TalkTurns: the
// key's holds, transcripts, the answer's start) and the narration feed
// (NarrationFeed: progress, the following page, cues, the study's end).
// Opening is in study_runtime.cpp with the commands that only route to an
// owner. Events reach the machine only through `dispatch` (event_dispatch.cpp),
// whose effects `execute` routes to their owners (execute.cpp); the page's
// 50 ms poll is `tick` (tick.cpp), which routes the workers' messages.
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
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "answer/prompts/mode.h"
#include "audio/mic/message.h"
#include "common/channel.h"
#include "common/result.h"
#include "runtime/controller/answer_history.h"
#include "runtime/controller/job_flags.h"
#include "runtime/controller/narration_feed.h"
#include "runtime/controller/open_book.h"
#include "runtime/controller/runtime_config.h"
#include "runtime/controller/session_values.h"
#include "runtime/controller/shared_store.h"
#include "runtime/controller/study_session.h"
#include "runtime/controller/talk_turns.h"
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

    // --- Book, page and language commands (the open book's) -----------------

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
    // store's audio list.
    common::Result<bool> delete_book(std::int64_t book_id) override;

    // --- Quiz speech, voice and talk key commands ----------------------------

    // In quiz input mode the talk key opens the microphone for a spoken quiz
    // answer instead of a question; a new hold waits until the last one's
    // transcript has come. (the talk turns')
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
    // the hold shortcut." before anything changes. (event_dispatch.cpp)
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
    friend class OpenBook;
    friend class TalkTurns;
    friend class NarrationFeed;
    friend struct StudyRuntimeProbe;  // the tests' window on the fields
    friend struct SessionProbe;       // the same for the tick's tests and benchmark
    friend struct AnswerStartProbe;

    // Arms the talk key exactly when a press would be accepted, for the
    // machine's current turn.
    void rearm_talk_key();
    // The tick's handling of one worker message; stale ones are dropped.
    common::Status handle_worker_message(WorkerMsg message);

    // Effects that only touch the shared parts.
    common::Status pause_background();
    common::Status stop_narration();
    common::Status resume_narration();
    common::Status start_listening(std::uint64_t turn);
    common::Status finish_listening(std::uint64_t turn);
    common::Status start_timer(std::uint64_t turn, std::chrono::nanoseconds duration, bool duck);
    common::Status ack_tone();
    common::Status cancel_answer(std::uint64_t turn);
    common::Status stop_all();
    common::Status show_error(session::machine::ErrorKind kind);

    // --- The machine and the parts the owners share -------------------------

    session::machine::Machine machine_;
    common::Sender<WorkerMsg> worker_sender_;
    common::Receiver<WorkerMsg> worker_receiver_;
    std::vector<UiEvent> ui_events_;
    std::string library_database_path_;
    std::string audio_cache_folder_;
    std::shared_ptr<SharedStore> library_;
    std::shared_ptr<tts::Tts> voice_;
    std::shared_ptr<stt::Stt> recogniser_;
    std::shared_ptr<llm::Client> tutor_;
    std::shared_ptr<narration::Narration> narration_;
    std::shared_ptr<live::Live> answerer_;
    std::shared_ptr<audio::Mixer> mixer_;
    std::unique_ptr<audio::mic::Mic> microphone_;
    std::unique_ptr<input::macos::Hotkey> talk_key_;
    std::shared_ptr<std::atomic<bool>> recognition_running_;
    std::shared_ptr<JobFlags> job_flags_;
    CancelFlag narration_cancel_;
    CancelFlag answer_cancel_;
    // Raised by every cancelling event and by each tutor cue, so that a cue's
    // report from before them is recognised as stale.
    std::uint64_t generation_ = 0;
    bool cue_playing_ = false;
    std::uint32_t hotkey_vk_ = 120;
    std::uint32_t hotkey_vk2_ = 0;
    bool hotkey_capture_ = false;
    bool shut_down_ = false;
    WorkerThreads worker_threads_;

    // --- The owners, made after the parts they use --------------------------

    OpenBook open_book_{*this};
    TalkTurns talk_turns_{*this};
    NarrationFeed narration_feed_{*this};
};

}  // namespace runtime::controller
