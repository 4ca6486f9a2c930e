// How a chosen study style is kept and voiced, and how far ahead its pages
// are prepared: Casual is stored and narrated as the brief style; revision
// sounds happy, story and analogy sound like a friendly narrator, the rest
// like a warm teacher; the brief and story styles prepare two slices ahead,
// the page styles ten pages, fewer when the page range ends sooner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "answer/prompts/mode.h"
#include "narration/lesson_source.h"
#include "tts/expressive/emotion.h"

namespace runtime::controller {

inline constexpr std::int64_t kPagesAhead = 10;
inline constexpr std::size_t kSlicesAhead = 2;

// Narrated in brief slices rather than page by page.
bool is_slice_style(answer::prompts::Mode style);

// The style the library and the session keep for a chosen one.
answer::prompts::Mode kept_style(answer::prompts::Mode chosen);

tts::expressive::Emotion style_emotion(answer::prompts::Mode chosen);

// Pages to prepare after `page`: ten, or what is left of the range when
// that is fewer (never below 0).
std::size_t pages_ahead(std::int64_t page, const std::optional<narration::PageSpan>& range);

// What the page preparation worker prepares ahead once `page` plays.
std::size_t preparation_lookahead(answer::prompts::Mode style, std::int64_t page,
                                  const std::optional<narration::PageSpan>& range);

}  // namespace runtime::controller
