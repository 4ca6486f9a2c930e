// The voice and playback settings of a running session (narrator voice,
// preview, speed, volume), speaking a given text, the tutor gateway's token
// and the state's text for the page.
#include "runtime/controller/study_runtime.h"

#include <atomic>
#include <utility>
#include <variant>

#include "audio/mixer.h"
#include "common/unicode.h"
#include "llm/client.h"
#include "runtime/controller/workers.h"
#include "live/live.h"
#include "tts/tts.h"

namespace runtime::controller {

namespace {

namespace states = session::machine::states;

constexpr std::string_view kUnknownVoice = "Unknown voice";

}  // namespace

// The current voice returns at once and an unknown one fails before anything changes. Otherwise
// the voice is switched and stored, and then the book is reopened: now if narrating, at the resume
// if paused.
common::Status StudyRuntime::set_voice(const std::string& voice_id) {
    if (voice_id == voice_->voice()) return common::ok();
    if (!tts::voice_id(voice_id)) return common::fail(std::string(kUnknownVoice));
    const bool narrating = std::holds_alternative<states::Narrating>(machine_.state);
    // Narration queued in the old voice is dropped.
    if (narrating) narration_->new_session();
    // The voice is switched before it is stored, so one that fails to switch is not saved as the
    // setting.
    QD_TRY(voice_->set_voice(voice_id));
    {
        // The inner scope frees the library lock after the two settings, so the book below is not
        // reopened while it is held.
        std::lock_guard lock(library_->mutex);
        QD_TRY(library_->store.set_setting("voice", voice_id));
        QD_TRY(library_->store.set_setting("voice_explicit", "1"));
    }
    if (std::holds_alternative<states::Paused>(machine_.state) && active_book_) {
        reopen_on_resume_ = true;
    } else if (narrating) {
        // The reopening happens right here, so none is left over for a later resume.
        reopen_on_resume_ = false;
        if (active_book_) {
            position_moved_ = true;
            return open_book_range(*active_book_, page_range_);
        }
    }
    return common::ok();
}

std::string StudyRuntime::voice() const { return voice_->voice(); }

common::Status StudyRuntime::preview_voice() {
    // The job takes the turn as it stands now and is moved into the worker's closure, which is
    // mutable so that it can move the job out again.
    PreviewJob job{answerer_, machine_.turn};
    return worker_threads_.start([job = std::move(job)]() mutable { run_preview_worker(std::move(job)); });
}

common::Status StudyRuntime::set_speed(float speed) { return mixer_->set_playback_speed(speed); }

void StudyRuntime::set_volume(float volume) { mixer_->set_master(volume); }

common::Status StudyRuntime::say_text(const std::string& text) {
    const std::string_view trimmed = common::trim_unicode_whitespace(text);
    if (trimmed.empty()) return common::ok();
    // This flag stays false and nobody else can reach it, so the speech cannot be cancelled
    // through it. Blank text has already returned above without speaking.
    const std::atomic<bool> never{false};
    return answerer_->say_until_cancelled(trimmed, machine_.turn, never);
}

common::Status StudyRuntime::refresh_tutor_token(const std::string& token) { return tutor_->set_access_token(token); }

std::string StudyRuntime::playback_state() const { return session::machine::to_string(machine_.state); }

}  // namespace runtime::controller
