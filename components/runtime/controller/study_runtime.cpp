// Opening a study session, step by step: the library and its stored
// preferences, the output, the two engines loaded side by side, the tutor
// client, the answerer and the narration pipeline, the microphone, the talk
// key and the two long-lived threads. A failing step returns its error; the
// half-built runtime is then shut down and released. Then the learner's
// direct controls (the talk key from the window, pause and resume, the
// one-way shutdown), the voice and playback settings, the library lists and
// a book's deletion, and the commands that go to the session's owners.
#include "runtime/controller/study_runtime.h"

#include <atomic>
#include <filesystem>
#include <utility>
#include <variant>

#include "audio/lanes.h"
#include "audio/mic/mic.h"
#include "audio/mixer.h"
#include "input/hotkey.h"
#include "common/unicode.h"
#include "llm/client.h"
#include "runtime/controller/book_deletion.h"
#include "runtime/controller/speech_engines.h"
#include "runtime/controller/stored_preferences.h"
#include "runtime/controller/workers.h"
#include "runtime/library.h"
#include "live/live.h"
#include "stt/stt.h"
#include "tts/tts.h"

namespace runtime::controller {

namespace {

namespace events = session::machine::events;
namespace states = session::machine::states;

constexpr const char* kReasoningEffort = "none";
constexpr std::string_view kUnknownVoice = "Unknown voice";

}  // namespace

// Both channel ends have to come from one make_channel call, so the pair is made here and split by
// the constructor below.
StudyRuntime::StudyRuntime() : StudyRuntime(common::make_channel<WorkerMsg>()) {}

// The receiver stays with the session, while the sender is kept as a member so that a copy can go
// to a job that reports back, as the speech loop's does.
StudyRuntime::StudyRuntime(std::pair<common::Sender<WorkerMsg>, common::Receiver<WorkerMsg>> channel)
    : worker_sender_(std::move(channel.first)), worker_receiver_(std::move(channel.second)) {}

// The destructor body runs before the members are destroyed, so the worker threads are joined
// while the session's parts still exist.
StudyRuntime::~StudyRuntime() { shutdown(); }

// The config is taken by value because the settled preferences overwrite its voice and key codes
// before the later steps read them. Each step uses handles made by earlier ones, so the order
// matters: the engines and the mixer come before the answerer and the pipeline, and the
// microphone's channel before the speech loop.
common::Result<std::unique_ptr<StudyRuntime>> StudyRuntime::open(RuntimeConfig config) {
    // Owned from the first line, so every early return below destroys the runtime and thereby
    // shuts it down. The constructor is private, which rules out std::make_unique.
    std::unique_ptr<StudyRuntime> runtime(new StudyRuntime());

    runtime->library_database_path_ = config.db_path;
    QD_TRY_ASSIGN(store::Store library, store::Store::open_with_recovery(config.db_path, config.has_account));
    // Set while the store is still a local that nobody shares; after the move below it is reached
    // under its mutex.
    library.set_language_detector(importer_language_detector());
    runtime->library_ = std::make_shared<SharedStore>(std::move(library));

    {
        // The scope ends the lock before the slow steps, such as loading the engines.
        common::MutexLock lock(runtime->library_->mutex);
        QD_TRY_ASSIGN(SessionPreferences settled, settle_preferences(runtime->library_->store, config.voice));
        config.voice = std::move(settled.voice);
        config.hotkey_vk = settled.hotkey_vk;
        config.hotkey_vk2 = 0;
    }
    runtime->hotkey_vk_ = config.hotkey_vk;
    runtime->hotkey_vk2_ = config.hotkey_vk2;

    QD_TRY_ASSIGN(runtime->mixer_, audio::Mixer::open_default());

    tts::TtsConfig voice = voice_settings(config.tts_model_dir);
    // The settled voice must be in place before the settings are moved into the loaders.
    voice.voice = config.voice;
    voice.inference_library = config.inference_library;
    // The engines arrive as one result. When loading fails neither member is set, which is one
    // reason shutdown tests its parts for null.
    QD_TRY_ASSIGN(Engines engines,
                  load_engines(engine_loaders(std::move(voice), config.stt_model_dir, config.stt_digests)));
    runtime->voice_ = std::move(engines.voice);
    runtime->recogniser_ = std::move(engines.recogniser);

    runtime->tutor_ = std::make_shared<llm::Client>(
        llm::Config{config.base_url, config.api_key, config.model, kReasoningEffort, config.gateway_key});

    // The answerer and the pipeline are given the same voice, mixer and tutor handles, so a later
    // set_voice or token refresh on the session's handle concerns both.
    runtime->answerer_ = std::make_shared<live::Live>(runtime->voice_, runtime->mixer_, runtime->tutor_);
    runtime->narration_ =
        std::make_shared<narration::Narration>(runtime->voice_, runtime->mixer_, runtime->tutor_, config.audio_dir);
    runtime->audio_cache_folder_ = config.audio_dir;

    auto [capture_sender, capture_receiver] = common::make_channel<audio::mic::MicMsg>();
    QD_TRY_ASSIGN(runtime->microphone_, audio::mic::Mic::open_with_reference(std::move(capture_sender)));

    // The callback holds its own mixer handle and not the runtime, so a press can duck the sound
    // without touching the session's unlocked fields or waiting for a tick.
    runtime->talk_key_ = input::macos::Hotkey::start([mixer = runtime->mixer_](std::uint64_t turn) { mixer->duck(turn); });

    // Set to true before the loop starts, since the loop receives this same flag; shutdown lowers
    // it before joining.
    runtime->recognition_running_ = std::make_shared<std::atomic<bool>>(true);
    SpeechLoopJob loop{std::move(capture_receiver),
                       runtime->worker_sender_,
                       recogniser_settings(config.vad_model, config.vad_sha256),
                       runtime->recognition_running_,
                       runtime->tutor_,
                       runtime->recogniser_};
    QD_TRY_ASSIGN(std::thread recognition, start_speech_recognition(std::move(loop)));
    // Adopted before the next step that can fail: destroying a std::thread that is still joinable
    // terminates the process, so a prewarm error must find this one already in the joined set.
    runtime->worker_threads_.adopt(std::move(recognition));
    QD_TRY_ASSIGN(std::thread prewarm, start_prewarm({runtime->voice_, runtime->recogniser_, runtime->tutor_}));
    runtime->worker_threads_.adopt(std::move(prewarm));

    // Made last, so they are null in a runtime whose opening failed. Methods such as pause use
    // them unchecked and need a completed open.
    runtime->job_flags_ = std::make_shared<JobFlags>();
    runtime->narration_cancel_ = std::make_shared<std::atomic<bool>>(false);
    runtime->answer_cancel_ = std::make_shared<std::atomic<bool>>(false);
    return runtime;
}

common::Status StudyRuntime::hold_down() { return dispatch(events::TalkPressed{}); }

common::Status StudyRuntime::hold_up() { return dispatch(events::TalkReleased{}); }

// Sound and jobs are stopped before the machine hears of the pause. If recording the progress
// fails, the call returns with the audio already silent and the Pause event not sent.
common::Status StudyRuntime::pause() {
    cancel_and_replace(narration_cancel_);
    // Raised before the flush, so a job that checks it in between does not refill the lane.
    answer_cancel_->store(true);
    mixer_->flush(audio::kAnswerLane);
    job_flags_->cancel_all();
    // Audio a job queued between the first flush and its flag being set.
    mixer_->flush(audio::kAnswerLane);
    // Paused before the progress is collected, so the position is read from a lane that has been
    // told to stop.
    mixer_->pause_narration(true);
    // The reading position becomes the sentence actually being heard.
    QD_TRY(narration_feed_.note_progress(narration_->collect_progress()));
    return dispatch(events::Pause{});
}

// A change made while paused, such as a new voice, leaves a reopen mark. With the mark and an open
// book the book is reopened and no Resume event is sent from here; otherwise the machine simply
// resumes.
common::Status StudyRuntime::resume() {
    talk_turns_.drop_offer();
    // The mark is taken first in the condition, so it is used up even when no book is open.
    if (open_book_.take_reopen_on_resume() && open_book_.book_id()) return open_book_.reopen();
    return dispatch(events::Resume{});
}

// Any state other than Paused, Idle included, takes the pause path.
common::Status StudyRuntime::toggle_pause() {
    if (std::holds_alternative<session::machine::states::Paused>(machine_.state)) return resume();
    return pause();
}

// Cancel flags go up first, then new input is shut off, then the output is silenced and emptied,
// and the threads are joined last.
void StudyRuntime::shutdown() {
    if (shut_down_) return;
    // Set before the work, so the destructor's call after an explicit shutdown returns at once.
    shut_down_ = true;
    // A runtime whose opening failed part-way is shut down too, so every
    // part may still be missing here.
    if (narration_cancel_) narration_cancel_->store(true);
    if (answer_cancel_) answer_cancel_->store(true);
    if (narration_) narration_->new_session();
    if (talk_key_) talk_key_->set_armed(false);
    if (microphone_) microphone_->close_gate();
    // Lowered before join_all, which would otherwise wait for a loop still told to run.
    if (recognition_running_) recognition_running_->store(false);
    if (job_flags_) {
        job_flags_->cancel_all();
        job_flags_->clear();
    }
    if (mixer_) {
        // Muted before the lanes are flushed one after another, so the remaining ones are not
        // heard meanwhile.
        mixer_->set_master(0.0f);
        mixer_->pause_narration(true);
        mixer_->set_expecting(audio::kNarrationLane, false);
        mixer_->set_expecting(audio::kAnswerLane, false);
        mixer_->flush(audio::kNarrationLane);
        mixer_->flush(audio::kAnswerLane);
        mixer_->flush(audio::kCueLane);
        mixer_->unduck();
    }
    if (narration_) narration_->clear_pending();
    // Joining comes after every flag is raised, because it blocks until the workers have returned.
    worker_threads_.join_all();
}

// Choosing the voice already in use returns before anything is written, so the stored settings
// stay as they were.
common::Status StudyRuntime::set_voice(const std::string& voice_id) {
    if (voice_id == voice_->voice()) return common::ok();
    if (!tts::voice_id(voice_id)) return common::fail(std::string(kUnknownVoice));
    const bool narrating = std::holds_alternative<states::Narrating>(machine_.state);
    // Narration queued in the old voice is dropped.
    if (narrating) narration_->new_session();
    // The engine switches before the settings are written, so a voice it refuses is not stored.
    QD_TRY(voice_->set_voice(voice_id));
    {
        common::MutexLock lock(library_->mutex);
        QD_TRY(library_->store.set_setting("voice", voice_id));
        // This mark makes settle_preferences honour the stored voice at the next opening; without
        // it the configured voice would be kept.
        QD_TRY(library_->store.set_setting("voice_explicit", "1"));
    }
    // Paused with a book marks a reopen for resume. Narrating reopens now and clears the mark, so
    // a later resume does not reopen again. In other states only the voice changes.
    if (std::holds_alternative<states::Paused>(machine_.state) && open_book_.book_id()) {
        open_book_.reopen_on_resume();
    } else if (narrating) {
        (void)open_book_.take_reopen_on_resume();
        return open_book_.reopen();
    }
    return common::ok();
}

std::string StudyRuntime::voice() const { return voice_->voice(); }

common::Status StudyRuntime::preview_voice() {
    PreviewJob job{answerer_, machine_.turn};
    return worker_threads_.start([job = std::move(job)]() mutable { run_preview_worker(std::move(job)); });
}

common::Status StudyRuntime::set_speed(float speed) { return mixer_->set_playback_speed(speed); }

void StudyRuntime::set_volume(float volume) { mixer_->set_master(volume); }

// Blank text succeeds without speaking.
common::Status StudyRuntime::say_text(const std::string& text) {
    const std::string_view trimmed = common::trim_unicode_whitespace(text);
    if (trimmed.empty()) return common::ok();
    // The speaking call needs a cancel flag. This one stays false, and it may live on the stack
    // because the call runs on this thread.
    const std::atomic<bool> never{false};
    return answerer_->say_until_cancelled(trimmed, machine_.turn, never);
}

// The client is shared with the answerer, the pipeline and the speech loop, so the token is set on
// the one object they all hold.
common::Status StudyRuntime::refresh_tutor_token(const std::string& token) { return tutor_->set_access_token(token); }

std::string StudyRuntime::playback_state() const { return session::machine::to_string(machine_.state); }

common::Result<std::vector<store::BookRecord>> StudyRuntime::books() {
    common::MutexLock lock(library_->mutex);
    return library_->store.books();
}

common::Result<std::vector<common::OutlineSection>> StudyRuntime::sections(std::int64_t book_id) {
    common::MutexLock lock(library_->mutex);
    return library_->store.sections(book_id);
}

common::Result<std::vector<store::StudyLogRecord>> StudyRuntime::study_history(std::int64_t book_id) {
    common::MutexLock lock(library_->mutex);
    return library_->store.study_history(book_id);
}

common::Result<std::vector<store::RecentStudyRecord>> StudyRuntime::recent_study_history(std::int64_t max_count) {
    common::MutexLock lock(library_->mutex);
    return library_->store.recent_study_history(max_count);
}

common::Result<std::vector<std::int64_t>> StudyRuntime::narrated_pages(std::int64_t book_id) {
    common::MutexLock lock(library_->mutex);
    return library_->store.narrated_pages(book_id);
}

// The order is backups, rows, session, files. A failed purge leaves the rows in place, so the
// deletion can be tried again.
common::Result<bool> StudyRuntime::delete_book(std::int64_t book_id) {
    // Asked before close, after which the book is no longer the open one.
    const bool was_active = open_book_.is_open(book_id);
    std::optional<store::BookRecord> record;
    {
        common::MutexLock lock(library_->mutex);
        // Read before the rows go, since the backup purge and the file removal both need the
        // record. An unknown book gives an empty record and skips the purge.
        QD_TRY_ASSIGN(record, library_->store.book(book_id));
    }
    if (record && record->source_sha256)
        QD_TRY(store::Store::purge_book_backups(library_database_path_, *record->source_sha256));
    std::vector<std::string> audio_files;
    {
        // Locked a second time so that the purge above runs without holding the library.
        common::MutexLock lock(library_->mutex);
        QD_TRY_ASSIGN(audio_files, library_->store.delete_book(book_id));
    }
    // Stopped and left without a book first, so no worker of it goes on writing.
    if (was_active) open_book_.close();
    // The second folder is the one holding the database: for "/data/library.db" it is "/data".
    QD_TRY(remove_book_files(audio_cache_folder_, std::filesystem::path(library_database_path_).parent_path(), book_id,
                             record, audio_files));
    return was_active;
}

common::Status StudyRuntime::open_book_range(std::int64_t book_id, std::optional<narration::PageSpan> range) {
    return open_book_.open_range(book_id, range);
}

common::Status StudyRuntime::seek_book_page(std::int64_t page) { return open_book_.seek_page(page); }

common::Status StudyRuntime::choose_mode_at(std::uint8_t style, std::optional<std::int64_t> page) {
    return open_book_.choose_style_at(style, page);
}

common::Status StudyRuntime::set_book_language(std::int64_t book_id, const std::string& language) {
    return open_book_.set_language(book_id, language);
}

common::Status StudyRuntime::set_position_announce(std::int64_t book_id, std::int64_t page,
                                                   std::int64_t sentence_index,
                                                   const std::optional<std::string>& announcement) {
    return open_book_.set_position_announce(book_id, page, sentence_index, announcement);
}

common::Status StudyRuntime::choose_chapter_exercise(bool accept) {
    return narration_feed_.choose_chapter_exercise(accept);
}

// Unlike hold_down, quiz holds go straight to the talk turns and do not dispatch a TalkPressed
// event here.
void StudyRuntime::quiz_hold_down() { talk_turns_.quiz_hold_down(); }

void StudyRuntime::quiz_hold_up() { talk_turns_.quiz_hold_up(); }

void StudyRuntime::set_quiz_input(bool enabled) { talk_turns_.set_quiz_input(enabled); }

common::Status StudyRuntime::speak_quiz_question(const std::string& text, std::uint64_t speech_id) {
    return talk_turns_.speak_quiz_question(text, speech_id);
}

void StudyRuntime::stop_quiz_speech() { talk_turns_.stop_quiz_speech(); }

}  // namespace runtime::controller
