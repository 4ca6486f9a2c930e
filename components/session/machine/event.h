// What can happen to the study session: the learner's commands and talk key,
// and the results its workers report. Events that carry a turn belong to
// that listening or answering step; the machine ignores them once the turn
// has moved on.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "session/machine/state.h"
#include "session/types.h"

namespace session::machine {

// The chosen study style as its index in the order of
// `answer::prompts::Mode`, or this when none is chosen.
inline constexpr std::uint8_t kNoMode = 255;

namespace events {

struct OpenBook {
    std::int64_t book_id = 0;
    bool operator==(const OpenBook&) const = default;
};
// The opened book's saved position, whether its analysis is done, and its
// stored study style.
struct Loaded {
    std::optional<types::Position> position;
    bool analysed = false;
    std::uint8_t mode = kNoMode;
    bool operator==(const Loaded&) const = default;
};
struct Analysed {
    bool operator==(const Analysed&) const = default;
};
struct ModeChosen {
    std::uint8_t mode = kNoMode;
    bool operator==(const ModeChosen&) const = default;
};
// The first page's narration is ready to play.
struct Prepared {
    bool operator==(const Prepared&) const = default;
};
struct NarrationStalled {
    bool operator==(const NarrationStalled&) const = default;
};
// Narration reached a new sentence.
struct PositionChanged {
    types::Position position;
    bool operator==(const PositionChanged&) const = default;
};
// The section or book has been narrated to its end.
struct NarrationEnded {
    bool operator==(const NarrationEnded&) const = default;
};
struct TalkPressed {
    bool operator==(const TalkPressed&) const = default;
};
struct TalkReleased {
    bool operator==(const TalkReleased&) const = default;
};
struct DuckElapsed {
    std::uint64_t turn = 0;
    bool operator==(const DuckElapsed&) const = default;
};
// The recognised words of the turn's question.
struct Transcript {
    types::Utterance utterance;
    std::uint64_t turn = 0;
    bool operator==(const Transcript&) const = default;
};
struct AnswerSpoken {
    std::uint64_t turn = 0;
    bool operator==(const AnswerSpoken&) const = default;
};
// The turn's answer failed or was abandoned.
struct AnswerAborted {
    std::uint64_t turn = 0;
    bool operator==(const AnswerAborted&) const = default;
};
// Re-orientation for the turn is done; narration may continue.
struct ResumeReady {
    std::uint64_t turn = 0;
    bool operator==(const ResumeReady&) const = default;
};
// The settle timer started for the turn has expired.
struct TimerFired {
    std::uint64_t turn = 0;
    bool operator==(const TimerFired&) const = default;
};
struct Pause {
    bool operator==(const Pause&) const = default;
};
struct Resume {
    bool operator==(const Resume&) const = default;
};
struct Failed {
    ErrorKind kind = ErrorKind::ImportFailed;
    bool operator==(const Failed&) const = default;
};

}  // namespace events

using Event = std::variant<events::OpenBook, events::Loaded, events::Analysed, events::ModeChosen,
                           events::Prepared, events::NarrationStalled, events::PositionChanged,
                           events::NarrationEnded, events::TalkPressed, events::TalkReleased,
                           events::DuckElapsed, events::Transcript, events::AnswerSpoken,
                           events::AnswerAborted, events::ResumeReady, events::TimerFired, events::Pause,
                           events::Resume, events::Failed>;

}  // namespace session::machine
