// A window on a running study session's fields for the tick's tests and its
// benchmark: set the machine and the flags, send worker messages on the
// session's own sender, and give the session's narration pipeline a page
// whose script and sentence audio are stored in the library and the audio
// cache, as a prepared page would be.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "answer/prompts/mode.h"
#include "audio/mixer.h"
#include "input/hotkey.h"
#include "runtime/controller/study_runtime.h"
#include "narration/audio_cache.h"
#include "narration/narration.h"
#include "store/store.h"
#include "tts/tts.h"
#include "tts/wav.h"

namespace runtime::controller {

struct SessionProbe {
    explicit SessionProbe(StudyRuntime& runtime) : r(runtime) {}
    StudyRuntime& r;

    session::machine::Machine& machine() { return r.machine_; }
    std::optional<std::int64_t>& active_book() { return r.open_book_.book_id_; }
    std::optional<ReadingPosition>& reading_position() { return r.open_book_.position_; }
    std::optional<narration::PageSpan>& page_range() { return r.open_book_.range_; }
    std::optional<PageDone>& last_page_done() { return r.narration_feed_.last_page_done_; }
    std::optional<ExerciseOffer>& exercise_offer() { return r.narration_feed_.exercise_offer_; }
    bool& position_moved() { return r.open_book_.position_moved_; }
    bool requeue_on_resume() const { return r.open_book_.requeue_on_resume_; }
    void set_announced_position(std::optional<AnnouncedPosition> position) {
        common::MutexLock lock(r.open_book_.announced_position_mutex_);
        r.open_book_.announced_position_ = position;
    }
    std::uint8_t& study_style() { return r.open_book_.style_; }
    std::uint64_t generation() const { return r.generation_; }
    bool& cue_playing() { return r.cue_playing_; }
    bool& quiz_input() { return r.talk_turns_.quiz_input_; }
    std::optional<std::uint64_t>& quiz_hold_turn() { return r.talk_turns_.quiz_hold_turn_; }
    std::optional<std::uint64_t>& quiz_transcript_turn() { return r.talk_turns_.quiz_transcript_turn_; }
    bool& page_preparing() { return r.narration_feed_.page_preparing_; }
    bool& knowledge_check_offered() { return r.talk_turns_.knowledge_check_offered_; }
    const std::string& answer_text() const { return r.talk_turns_.answer_text_; }
    const std::vector<RecentSentence>& recent_sentences() const { return r.narration_feed_.recent_sentences_; }
    JobFlags& job_flags() { return *r.job_flags_; }
    CancelFlag narration_cancel() const { return r.narration_cancel_; }
    audio::Mixer& mixer() { return *r.mixer_; }
    input::macos::Hotkey& talk_key() { return *r.talk_key_; }
    tts::Tts& voice() { return *r.voice_; }
    narration::Narration& narration() { return *r.narration_; }
    std::uint64_t narration_session() const { return r.narration_->session(); }
    bool& hotkey_capture() { return r.hotkey_capture_; }
    bool& reopen_on_resume() { return r.open_book_.reopen_on_resume_; }
    CancelFlag answer_cancel() const { return r.answer_cancel_; }
    AnswerHistory& exchanges() { return *r.talk_turns_.exchanges_; }
    std::optional<std::string> announcement() {
        common::MutexLock lock(r.open_book_.announcement_mutex_);
        return r.open_book_.announcement_;
    }
    void set_announcement(std::string text) {
        common::MutexLock lock(r.open_book_.announcement_mutex_);
        r.open_book_.announcement_ = std::move(text);
    }
    std::optional<AnnouncedPosition> announced_position() {
        common::MutexLock lock(r.open_book_.announced_position_mutex_);
        return r.open_book_.announced_position_;
    }

    void send(WorkerMsg message) { r.worker_sender_.send(std::move(message)); }
    // Takes the next worker message before the tick does.
    std::optional<WorkerMsg> next_message(std::chrono::milliseconds timeout) {
        return r.worker_receiver_.recv_for(timeout);
    }
    common::Result<bool> note_progress(narration::NarrationProgress progress) {
        return r.narration_feed_.note_progress(std::move(progress));
    }
    // The tick's last look at a narration lane that ran dry.
    common::Status report_stall() { return r.narration_feed_.report_stall(); }
    common::Status speak_tutor_cue(std::string text) { return r.narration_feed_.speak_tutor_cue(std::move(text)); }
    common::Status queue_resume_target() { return r.open_book_.queue_resume_target(); }
    common::Status queue_following_page(std::int64_t page) { return r.narration_feed_.queue_following_page(page); }
    common::Status finish_study(std::int64_t book_id) { return r.narration_feed_.finish_study(book_id); }
    common::Status on_final_transcript(std::string text, std::uint64_t turn) {
        return r.talk_turns_.on_final_transcript(std::move(text), turn);
    }
    std::vector<UiEvent>& ui_events() { return r.ui_events_; }
    std::size_t worker_handles() const { return r.worker_threads_.size(); }

    // A pipeline like the session's own on another clock, so that a test can
    // move its waiting time on by hand.
    void use_narration_clock(std::shared_ptr<narration::Clock> clock) {
        r.narration_ = std::make_shared<narration::Narration>(r.voice_, r.mixer_, r.tutor_,
                                                              r.audio_cache_folder_, std::move(clock));
    }

    // Runs `f(store::Store&)` on the session's library connection.
    template <class F>
    decltype(auto) with_store(F&& f) {
        common::MutexLock lock(r.library_->mutex);
        return f(r.library_->store);
    }

    // Stores the page's script of these sentences in the style.
    void save_script(const store::PageRecord& page, answer::prompts::Mode style,
                     const std::vector<std::string>& sentences) {
        std::string text;
        for (const auto& sentence : sentences) text += (text.empty() ? "" : " ") + sentence;
        with_store([&](store::Store& s) { (void)s.save_script(page.id, style.id(), text, sentences); });
    }

    // Writes one sentence's audio into the session's cache and indexes it
    // under the voice key the pipeline looks up. False when that failed.
    bool cache_sentence(std::int64_t book_id, const store::PageRecord& page, answer::prompts::Mode style,
                        std::size_t index, const std::string& sentence, const std::vector<float>& samples) {
        return with_store([&](store::Store& s) {
            auto language = s.page_output_language(book_id, page.ordinal);
            if (!language) return false;
            const std::filesystem::path root = r.audio_cache_folder_;
            auto path = narration::narration_audio_cache_path(root, *r.voice_, book_id, page, style, index, *language);
            std::error_code ec;
            std::filesystem::create_directories(path.parent_path(), ec);
            if (!tts::write_audio_cache_wav(path, tts::kSampleRate, samples)) return false;
            const std::string key = r.voice_->cache_voice_for_language(sentence, *language);
            return s.save_audio_path(page.id, style.id(), static_cast<std::int64_t>(index), key, path.string())
                .has_value();
        });
    }

    // Queues the page from `start` in the current narration session, as
    // narration starting there would.
    common::Result<std::size_t> queue_page(std::int64_t book_id, const store::PageRecord& page,
                                           answer::prompts::Mode style, std::size_t start = 0) {
        return with_store([&](store::Store& s) {
            return r.narration_->queue_page(s, book_id, page, style, start, r.narration_->session());
        });
    }
};

}  // namespace runtime::controller
