// runtime::controller::TalkTurns, the learner's spoken turns: the talk key's
// presses, the quiz screen's own hold and its questions read aloud, the
// final transcript of a question and what it turns into (a navigation
// command, the knowledge-check offer and its reply, a question), and the
// start of the tutor's answer with its prompt, context and workers. It keeps
// the answer text streamed so far and the exchanges for later prompts.
//
// Thread-safety: called only by its session, on the thread that holds the
// session; the exchanges are shared with the answer worker behind their own
// lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "runtime/controller/answer_history.h"
#include "runtime/controller/session_values.h"
#include "session/types.h"

namespace input::macos {
struct KeyChange;
}

namespace runtime::controller {

class StudyRuntime;

class TalkTurns {
public:
    explicit TalkTurns(StudyRuntime& session)
        : session_(session), exchanges_(std::make_shared<AnswerHistory>()) {}
    TalkTurns(const TalkTurns&) = delete;
    TalkTurns& operator=(const TalkTurns&) = delete;

    // One press or release of the talk key: a question's hold, or in quiz
    // input a spoken quiz answer's.
    common::Status key(const input::macos::KeyChange& change);
    // In quiz input mode the talk key opens the microphone for a spoken quiz
    // answer instead of a question; a new hold waits until the last one's
    // transcript has come.
    void quiz_hold_down();
    void quiz_hold_up();
    void set_quiz_input(bool enabled);
    bool quiz_input() const { return quiz_input_; }
    common::Status speak_quiz_question(const std::string& text, std::uint64_t speech_id);
    void stop_quiz_speech();

    common::Status on_final_transcript(std::string text, std::uint64_t turn);
    common::Status on_transcription_failed(std::string error, std::uint64_t turn);
    // A piece of the answer being spoken, for the next question's prompt.
    void add_answer_text(const std::string& text);
    common::Status start_answer(session::types::Utterance utterance, std::uint64_t turn,
                                session::types::Position position);

    // A book opened afresh starts without the last answer and its history.
    void forget_answers();
    // The knowledge-check offer lapses (a resume, a book opened).
    void drop_offer() { knowledge_check_offered_ = false; }

private:
    friend struct StudyRuntimeProbe;
    friend struct SessionProbe;
    friend struct AnswerStartProbe;

    // The learner accepted the check on the chapter being read.
    common::Status knowledge_check();
    // The answer's prompt and context, read under the library lock.
    struct AnswerPlan;
    common::Result<AnswerPlan> plan_answer(const session::types::Utterance& utterance,
                                           const session::types::Position& position);

    StudyRuntime& session_;
    std::string current_question_;
    std::string answer_text_;
    std::shared_ptr<AnswerHistory> exchanges_;
    bool knowledge_check_offered_ = false;
    bool quiz_input_ = false;
    std::optional<std::uint64_t> quiz_hold_turn_;
    std::optional<std::uint64_t> quiz_transcript_turn_;
    std::uint64_t quiz_turn_counter_ = kFirstQuizTurn;
    // An answer may take this long, and as long again for each chunk of
    // chapter pages listed for topics.
    std::chrono::milliseconds answer_time_unit_ = std::chrono::seconds(30);
};

}  // namespace runtime::controller
