// Which section of a book's outline a page belongs to, for the answer road
// and the tick. Sections are the library's records in outline order; a
// chapter is a section whose kind is "chapter" in any ASCII case. Ties go to
// the section listed first. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/outline_section.h"

namespace runtime::controller {

bool is_chapter_kind(std::string_view kind);

// The chapter with the smallest start page greater than `page`.
std::optional<common::OutlineSection> next_chapter_after(std::span<const common::OutlineSection> sections,
                                                         std::int64_t page);

// The shortest chapter whose pages enclose `page`.
std::optional<common::OutlineSection> innermost_chapter(std::span<const common::OutlineSection> sections,
                                                        std::int64_t page);

// The first chapter whose pages enclose `page`.
std::optional<common::OutlineSection> first_chapter_at(std::span<const common::OutlineSection> sections,
                                                       std::int64_t page);

// The first section of any kind whose pages enclose `page`.
std::optional<common::OutlineSection> first_section_at(std::span<const common::OutlineSection> sections,
                                                       std::int64_t page);

// The first unit, lesson or chapter that starts on a page from 1 to `page`
// and whose title, trimmed and lower-cased, begins with a digit or with
// "chapter ", "unit " or "lesson ". Its last page is not looked at.
std::optional<common::OutlineSection> numbered_section_at(std::span<const common::OutlineSection> sections,
                                                          std::int64_t page);

}  // namespace runtime::controller
