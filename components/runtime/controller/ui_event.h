// The interface events that the study session queues and `runtime_tick`
// hands to the front end, in the order the front end knows them. Book and
// page members are signed, turns and speech ids unsigned; an optional member
// is written as null when absent. Plain value types, owned by the queue
// that holds them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace runtime::controller {

namespace ui_events {

// The book is ready and the learner must choose a study style.
struct ChooseMode {
    std::int64_t book_id = 0;
    std::string title;
    bool operator==(const ChooseMode&) const = default;
};
struct TranscriptPartial {
    std::uint64_t turn = 0;
    std::string text;
    bool operator==(const TranscriptPartial&) const = default;
};
struct TranscriptFinal {
    std::uint64_t turn = 0;
    std::string text;
    bool operator==(const TranscriptFinal&) const = default;
};
struct QuizTranscript {
    std::string text;
    bool operator==(const QuizTranscript&) const = default;
};
struct QuizListening {
    bool operator==(const QuizListening&) const = default;
};
// The learner accepted the five-question check on the chapter just finished.
struct KnowledgeCheck {
    std::int64_t book = 0;
    std::int64_t start_page = 0;
    std::int64_t end_page = 0;
    std::optional<std::int64_t> next_page;
    bool operator==(const KnowledgeCheck&) const = default;
};
struct ExerciseOffer {
    std::int64_t book = 0;
    std::int64_t page = 0;
    std::optional<std::int64_t> next_page;
    bool operator==(const ExerciseOffer&) const = default;
};
struct ExerciseChoice {
    std::int64_t book = 0;
    std::int64_t page = 0;
    std::optional<std::int64_t> next_page;
    bool accept = false;
    bool operator==(const ExerciseChoice&) const = default;
};
struct QuizSpeechFinished {
    std::uint64_t speech_id = 0;
    bool operator==(const QuizSpeechFinished&) const = default;
};
struct QuizSpeechFailed {
    std::uint64_t speech_id = 0;
    std::string error;
    bool operator==(const QuizSpeechFailed&) const = default;
};
struct QuizInputError {
    std::string text;
    bool operator==(const QuizInputError&) const = default;
};
// An empty phase with active false clears the progress line.
struct Progress {
    std::string phase;
    bool active = false;
    bool operator==(const Progress&) const = default;
};
struct PageSentenceStarted {
    std::int64_t book = 0;
    std::int64_t page = 0;
    std::uint32_t sentence_index = 0;
    std::string text;
    bool operator==(const PageSentenceStarted&) const = default;
};
struct AnswerChunk {
    std::string text;
    bool operator==(const AnswerChunk&) const = default;
};
// A diagram made for the learner's question; `id` is the stored answer
// diagram's id (0 when storing failed) and `spec` the validated
// specification.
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
struct PageDone {
    std::int64_t book = 0;
    std::int64_t page = 0;
    bool operator==(const PageDone&) const = default;
};
// `page` is the book's page count.
struct StoryFinished {
    std::int64_t book = 0;
    std::int64_t page = 0;
    bool operator==(const StoryFinished&) const = default;
};
struct NavCommand {
    std::string text;
    bool operator==(const NavCommand&) const = default;
};
struct SaveSpokenNote {
    std::string text;
    bool operator==(const SaveSpokenNote&) const = default;
};
struct Notice {
    std::string text;
    bool operator==(const Notice&) const = default;
};
struct Error {
    std::string text;
    bool operator==(const Error&) const = default;
};
// The session state's text form; every tick ends with one.
struct State {
    std::string text;
    bool operator==(const State&) const = default;
};

}  // namespace ui_events

using UiEvent = std::variant<ui_events::ChooseMode, ui_events::TranscriptPartial, ui_events::TranscriptFinal,
                             ui_events::QuizTranscript, ui_events::QuizListening, ui_events::KnowledgeCheck,
                             ui_events::ExerciseOffer, ui_events::ExerciseChoice, ui_events::QuizSpeechFinished,
                             ui_events::QuizSpeechFailed, ui_events::QuizInputError, ui_events::Progress,
                             ui_events::PageSentenceStarted, ui_events::AnswerChunk, ui_events::Diagram,
                             ui_events::PageDone, ui_events::StoryFinished, ui_events::NavCommand,
                             ui_events::SaveSpokenNote, ui_events::Notice, ui_events::Error, ui_events::State>;

}  // namespace runtime::controller
