// The message of the study session's worker channel: every background
// thread of the session reports its results as one of these, and the tick
// drops those whose book, narration session, turn or generation is no
// longer current. "Book" and "session" are the active book id and the
// narration pipeline's session number when the worker started.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "runtime/controller/ui_event.h"
#include "session/machine/event.h"

namespace runtime::controller {

namespace worker_msgs {

// A state-machine event from an effect worker, a timer or the answer worker.
struct Event {
    session::machine::Event event;
    std::int64_t book_id = 0;
    std::uint64_t session = 0;
};
// The first audio of a prepared page is ready.
struct PagePrepared {
    std::int64_t book_id = 0;
    std::uint64_t session = 0;
    std::int64_t page = 0;  // ordinal
    std::uint64_t sentence_index = 0;
};
// The learner's words are a note to save.
struct AnswerNote {
    std::string text;
    std::int64_t book_id = 0;
    std::uint64_t session = 0;
    std::uint64_t turn = 0;
};
// An interface event that belongs to the book.
struct Ui {
    UiEvent event;
    std::int64_t book_id = 0;
};
// An interface event whatever book is open.
struct UiAlways {
    UiEvent event;
};
// The following-page preparation ended; the error text only when it failed.
struct PageFailed {
    std::optional<std::string> error;
    std::int64_t book_id = 0;
    std::uint64_t session = 0;
    std::int64_t page = 0;  // the ordinal prepared (a slice's first page)
};
// One spoken sentence of the answer.
struct AnswerText {
    std::string text;
    std::int64_t book_id = 0;
    std::uint64_t session = 0;
    std::uint64_t turn = 0;
};
// A tutor cue's audio has drained.
struct CueFinished {
    std::uint64_t session = 0;
    std::uint64_t generation = 0;
};
struct TranscriptPartial {
    std::string text;
    std::uint64_t turn = 0;
};
struct TranscriptFinal {
    std::string text;
    std::uint64_t turn = 0;
};
// The recogniser could not be prepared for the turn.
struct TranscriptionFailed {
    std::string error;
    std::uint64_t turn = 0;
};

}  // namespace worker_msgs

using WorkerMsg = std::variant<worker_msgs::Event, worker_msgs::PagePrepared, worker_msgs::AnswerNote,
                               worker_msgs::Ui, worker_msgs::UiAlways, worker_msgs::PageFailed,
                               worker_msgs::AnswerText, worker_msgs::CueFinished, worker_msgs::TranscriptPartial,
                               worker_msgs::TranscriptFinal, worker_msgs::TranscriptionFailed>;

}  // namespace runtime::controller
