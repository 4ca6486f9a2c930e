// The stored forms of a book's related books (its add-ons) and of the page
// ranges of each add-on, kept in the library settings "related_books_{}" and
// "related_ranges_{}_{}". Values are written compactly and read leniently:
// an absent value, or one that is not the expected JSON array, reads as an
// empty list. A stored list is not checked again when read, so it may name a
// book deleted since.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quiz/records.h"

namespace runtime::quiz {

inline constexpr size_t kMaxRelatedBooks = 20;

// "[12,7]": the ids in the order given.
std::string related_books_to_json(std::span<const std::int64_t> ids);
// A JSON array of signed 64-bit integers, else the empty list.
std::vector<std::int64_t> parse_related_books(const std::optional<std::string>& value);

// "[{"start":1,"end":4}]": the ranges in the order given.
std::string page_ranges_to_json(std::span<const QuizPageRange> ranges);
// A JSON array of page ranges (object or array form), else the empty list.
std::vector<QuizPageRange> parse_saved_ranges(const std::optional<std::string>& value);

}  // namespace runtime::quiz
