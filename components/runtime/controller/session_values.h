// The small values a study session's parts hand each other: where narration
// starts, the last finished page, the pending exercise offer, the announced
// position, and the sentences the learner has heard.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "session/machine/machine.h"
#include "session/types.h"

namespace runtime::controller {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Sets the flag and puts a fresh one in its place.
void cancel_and_replace(CancelFlag& flag);

// Where narration starts or resumes: a page ordinal and a sentence index.
struct ReadingPosition {
    std::int64_t page = 0;
    std::uint64_t sentence = 0;
    bool operator==(const ReadingPosition&) const = default;
};

// The last page reported finished, under its narration session.
struct PageDone {
    std::uint64_t session = 0;
    std::int64_t page = 0;
};

// A pending offer to practise a chapter's printed exercises.
struct ExerciseOffer {
    std::int64_t book_id = 0;
    std::int64_t page = 0;
    std::optional<std::int64_t> next_chapter;
};

// The position the learner chose, announced before narration goes on there.
struct AnnouncedPosition {
    std::int64_t book_id = 0;
    std::int64_t page = 0;
    std::int64_t sentence_index = 0;
};

// A narration sentence that was heard, for answer context.
struct RecentSentence {
    session::types::Position position;
    std::string text;
};

inline constexpr std::size_t kRecentSentences = 16;
// Pages in a row that may fail to prepare before narration pauses rather
// than going on.
inline constexpr std::uint32_t kFailedPagesBeforePause = 3;
// Quiz turns start here, far above the machine's, so that quiz and tutor
// transcripts never share a turn.
inline constexpr std::uint64_t kFirstQuizTurn = std::uint64_t{1} << 62;
inline constexpr std::uint8_t kNoStudyStyle = session::machine::kNoMode;

}  // namespace runtime::controller
