/*
 * Pure lookups from a study style and page position to the kept style, the emotion and the
 * distance to prepare ahead.
 */
#include "runtime/controller/study_style_rules.h"

#include <algorithm>

namespace runtime::controller {

using answer::prompts::Mode;

// Casual itself is not one of these; it counts only after kept_style has turned it into Brief.
bool is_slice_style(Mode style) { return style == Mode::Brief || style == Mode::Story; }

Mode kept_style(Mode chosen) { return chosen == Mode::Casual ? Mode(Mode::Brief) : chosen; }

tts::expressive::Emotion style_emotion(Mode chosen) {
    using tts::expressive::Emotion;
    switch (chosen) {
        case Mode::Revision: return Emotion::Happy;
        case Mode::Story:
        case Mode::Analogy: return Emotion::FriendlyNarrator;
        default: return Emotion::WarmTeacher;
    }
}

std::size_t pages_ahead(std::int64_t page, const std::optional<narration::PageSpan>& range) {
    if (!range) return static_cast<std::size_t>(kPagesAhead);
    // With a range ending at 12, page 9 gives 3 and page 1 gives 10 instead of 11; a page past the
    // end gives 0, not a negative number cast to a huge size.
    return static_cast<std::size_t>(std::clamp<std::int64_t>(range->last - page, 0, kPagesAhead));
}

std::size_t preparation_lookahead(Mode style, std::int64_t page, const std::optional<narration::PageSpan>& range) {
    return is_slice_style(style) ? kSlicesAhead : pages_ahead(page, range);
}

}  // namespace runtime::controller
