// The quiz screen's voice: its own talk key cycle (hold, then the awaited
// transcript, which the tick turns into QuizTranscript) and its questions
// read aloud on the answer lane, where only the latest question may report.
#include "runtime/controller/study_runtime.h"

#include <utility>

#include "audio/lanes.h"
#include "audio/mic/mic.h"
#include "audio/mixer.h"
#include "input/hotkey.h"
#include "runtime/controller/workers.h"

namespace runtime::controller {

void StudyRuntime::quiz_hold_down() {
    if (!quiz_input_ || quiz_hold_turn_ || quiz_transcript_turn_) return;
    // Any question being read stops.
    answer_cancel_->store(true);
    mixer_->flush(audio::kAnswerLane);
    quiz_hold_turn_ = ++quiz_turn_counter_;
    microphone_->open_gate(*quiz_hold_turn_);
    ui_events_.push_back(UiEvent::QuizListening{});
}

void StudyRuntime::quiz_hold_up() {
    if (!quiz_hold_turn_) return;
    quiz_transcript_turn_ = std::exchange(quiz_hold_turn_, std::nullopt);
    microphone_->close_gate();
}

void StudyRuntime::set_quiz_input(bool enabled) {
    quiz_input_ = enabled;
    if (enabled) {
        if (!hotkey_capture_) talk_key_->set_armed(true);
        return;
    }
    microphone_->close_gate();
    quiz_hold_turn_.reset();
    quiz_transcript_turn_.reset();
    mixer_->unduck();
    // Ducked and Listening belong to a quiz hold here, not to a question.
    talk_key_->set_armed(!hotkey_capture_ && talk_allowed());
}

common::Status StudyRuntime::speak_quiz_question(const std::string& text, std::uint64_t speech_id) {
    answer_cancel_->store(true);
    mixer_->flush(audio::kAnswerLane);
    mixer_->wait_for_flush(audio::kAnswerLane);
    answer_cancel_ = std::make_shared<std::atomic<bool>>(false);
    QuizSpeechJob job{worker_sender_, text, answerer_, answer_cancel_, mixer_, machine_.turn, speech_id};
    return worker_threads_.start([job = std::move(job)]() mutable { run_quiz_speech_worker(std::move(job)); });
}

void StudyRuntime::stop_quiz_speech() {
    answer_cancel_->store(true);
    mixer_->flush(audio::kAnswerLane);
}

}  // namespace runtime::controller
