// Which pages quiz and interview questions are drawn from, and the excerpt
// of a page the tutor model is shown. Characters are Unicode scalar values;
// alphanumeric is Unicode alphabetic or numeric, so any script counts.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/pages.h"

namespace runtime::quiz {

inline constexpr size_t kQuizPageAlphanumerics = 50;
inline constexpr size_t kInterviewPageAlphanumerics = 30;
inline constexpr size_t kQuizExcerptChars = 900;

// The pages holding at least 50 alphanumeric characters, in order.
std::vector<const store::PageRecord*> quiz_pages(std::span<const store::PageRecord> pages);
// The pages holding at least 30 alphanumeric characters, in order.
std::vector<const store::PageRecord*> interview_pages(std::span<const store::PageRecord> pages);

// At most `length` characters of `text` from character `start` on; empty
// when `start` lies beyond the end. Never cuts a character.
std::string excerpt_window(std::string_view text, size_t start, size_t length);

}  // namespace runtime::quiz
