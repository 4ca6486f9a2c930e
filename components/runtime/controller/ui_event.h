// The interface events: what the study session tells the page since its last
// poll. The session queues them while it drains its worker channel and key
// presses and while it carries out state-machine effects; `runtime_tick`
// hands the queue to the page in order and empties it. Each event is a plain
// value owned by the queue that holds it.
//
// Book and page members are 1-based page ordinals as signed 64-bit numbers;
// sentence indexes are 0-based positions in the page's script.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace runtime::controller {

struct UiEvent {
    // The book is ready and the learner must choose a study style; the title is
    // empty when the book is no longer in the library.
    struct ChooseMode {
        std::int64_t book_id = 0;
        std::string title;
        bool operator==(const ChooseMode&) const = default;
    };
    // Interim transcript of the question being held, for listening turn `turn`.
    struct TranscriptPartial {
        std::uint64_t turn = 0;
        std::string text;
        bool operator==(const TranscriptPartial&) const = default;
    };
    // The cleaned final transcript of the question of that turn.
    struct TranscriptFinal {
        std::uint64_t turn = 0;
        std::string text;
        bool operator==(const TranscriptFinal&) const = default;
    };
    // In quiz input mode, the cleaned transcript of a spoken answer.
    struct QuizTranscript {
        std::string text;
        bool operator==(const QuizTranscript&) const = default;
    };
    // The microphone is open for a spoken quiz answer.
    struct QuizListening {
        bool operator==(const QuizListening&) const = default;
    };
    // The learner accepted the check on the chapter just finished: a quiz on
    // pages start_page..end_page; the book goes on at next_page afterwards.
    struct KnowledgeCheck {
        std::int64_t book = 0;
        std::int64_t start_page = 0;
        std::int64_t end_page = 0;
        std::optional<std::int64_t> next_page;
        bool operator==(const KnowledgeCheck&) const = default;
    };
    // Offer to practise the printed exercises at `page`; next_page is where the
    // next chapter starts.
    struct ExerciseOffer {
        std::int64_t book = 0;
        std::int64_t page = 0;
        std::optional<std::int64_t> next_page;
        bool operator==(const ExerciseOffer&) const = default;
    };
    // The learner's answer to the pending exercise offer, with that offer's members.
    struct ExerciseChoice {
        std::int64_t book = 0;
        std::int64_t page = 0;
        std::optional<std::int64_t> next_page;
        bool accept = false;
        bool operator==(const ExerciseChoice&) const = default;
    };
    // The text given to `quiz_speech` under this id has been spoken.
    struct QuizSpeechFinished {
        std::uint64_t speech_id = 0;
        bool operator==(const QuizSpeechFinished&) const = default;
    };
    struct QuizSpeechFailed {
        std::uint64_t speech_id = 0;
        std::string error;
        bool operator==(const QuizSpeechFailed&) const = default;
    };
    // A spoken quiz answer could not be captured or understood.
    struct QuizInputError {
        std::string text;
        bool operator==(const QuizInputError&) const = default;
    };
    // The activity indicator's status line; an empty phase, not active, clears
    // it. The phases the session sends are in "runtime/controller/ui_texts.h".
    struct Progress {
        std::string phase;
        bool active = false;
        bool operator==(const Progress&) const = default;
    };
    // Narration has started speaking this sentence of the page.
    struct PageSentenceStarted {
        std::int64_t book = 0;
        std::int64_t page = 0;
        std::uint32_t sentence_index = 0;
        std::string text;
        bool operator==(const PageSentenceStarted&) const = default;
    };
    // The next piece of the tutor's spoken answer.
    struct AnswerChunk {
        std::string text;
        bool operator==(const AnswerChunk&) const = default;
    };
    // A diagram made for the learner's question. `id` is the stored answer
    // diagram, 0 when storing it failed; `answer` goes out empty (the answer
    // arrives as AnswerChunk events); `spec` is the validated specification.
    struct Diagram {
        std::int64_t book = 0;
        std::int64_t page = 0;
        std::int64_t id = 0;
        std::string question;
        std::string answer;
        std::optional<std::string> anchor;
        nlohmann::json spec;
        bool operator==(const Diagram&) const = default;
    };
    // The page has been narrated to its end and marked narrated.
    struct PageDone {
        std::int64_t book = 0;
        std::int64_t page = 0;
        bool operator==(const PageDone&) const = default;
    };
    // Story narration has finished at this page.
    struct StoryFinished {
        std::int64_t book = 0;
        std::int64_t page = 0;
        bool operator==(const StoryFinished&) const = default;
    };
    // A spoken navigation command for the page to carry out.
    struct NavCommand {
        std::string text;
        bool operator==(const NavCommand&) const = default;
    };
    // Text the learner asked to have written down as a note.
    struct SaveSpokenNote {
        std::string text;
        bool operator==(const SaveSpokenNote&) const = default;
    };
    struct Notice {
        std::string text;
        bool operator==(const Notice&) const = default;
    };
    // Messages ending in "Tap Retry to try again." invite a retry.
    struct Error {
        std::string text;
        bool operator==(const Error&) const = default;
    };
    // The session state's text form; every tick ends with one.
    struct State {
        std::string text;
        bool operator==(const State&) const = default;
    };

    // In the order the page knows them by.
    using Variant = std::variant<ChooseMode, TranscriptPartial, TranscriptFinal, QuizTranscript, QuizListening,
                                 KnowledgeCheck, ExerciseOffer, ExerciseChoice, QuizSpeechFinished, QuizSpeechFailed,
                                 QuizInputError, Progress, PageSentenceStarted, AnswerChunk, Diagram, PageDone,
                                 StoryFinished, NavCommand, SaveSpokenNote, Notice, Error, State>;

    template <class Event>
        requires std::is_constructible_v<Variant, Event&&> && (!std::is_same_v<std::remove_cvref_t<Event>, UiEvent>)
    UiEvent(Event&& event) : value(std::forward<Event>(event)) {}

    bool operator==(const UiEvent&) const = default;

    Variant value;
};

}  // namespace runtime::controller
