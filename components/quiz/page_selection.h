// The pages a quiz is drawn from: a book's pages narrowed to the chapters
// the learner chose.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"
#include "quiz/records.h"
#include "store/pages.h"

namespace runtime::quiz {

// The pages whose ordinal lies in at least one range (both ends included),
// each once, in the order given. Every range must satisfy
// 1 <= start <= end <= page_count, else "Invalid quiz page range."; no
// ranges at all: "Choose at least one chapter.".
common::Result<std::vector<store::PageRecord>> select_pages(std::vector<store::PageRecord> pages,
                                                            std::span<const QuizPageRange> ranges,
                                                            std::int64_t page_count);

}  // namespace runtime::quiz
