// Where brief and story lessons begin and end. A slice is a run of pages
// taught as one lesson; slices are not stored but planned again from the
// page texts, the outline and the recorded source ends whenever they are
// needed. The brief style groups pages by concept (chapters start groups),
// the story style in fives from the first chapter; opening front matter is
// dropped when the plan starts at the book's beginning, and no slice mixes
// pages of two detected languages.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/outline_section.h"
#include "common/result.h"
#include "narration/lesson_source.h"
#include "store/pages.h"

namespace store {
class Store;
}

namespace runtime::narration {

// Pages with fewer words than this do not start a plan at the beginning.
inline constexpr std::size_t kOpeningPageWords = 20;

// The plan for the pages of the range (the whole book without one). Pure
// apart from language detection.
std::vector<PageSpan> plan_brief_slices(const std::vector<store::PageRecord>& pages,
                                        const std::vector<common::OutlineSection>& sections,
                                        std::optional<PageSpan> range, bool story);

// Cuts each slice where the detected page language changes; a page whose
// language is not detected stays with the pages before it.
std::vector<PageSpan> split_slices_by_language(const std::vector<store::PageRecord>& pages,
                                               const std::vector<PageSpan>& slices);

// The plan with the recorded source ends of stored brief scripts honoured:
// a slice whose script covers more pages keeps that extent, and the pages
// after it are planned again. Only reads the store.
common::Result<std::vector<PageSpan>> brief_slices(store::Store& store, const std::vector<store::PageRecord>& pages,
                                                   const std::vector<common::OutlineSection>& sections,
                                                   std::optional<PageSpan> range, bool story);

}  // namespace runtime::narration
