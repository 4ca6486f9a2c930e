// Small text helpers shared by the section detectors.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ingest::section_text {

// Lines split at "\n", each with one trailing "\r" removed.
std::vector<std::string_view> split_lines(std::string_view text);
// The next word (run of characters that are not Unicode white space) at or
// after `pos`, which moves past it; none at the end. Splits as
// common::split_unicode_whitespace without building the list.
std::optional<std::string_view> next_word(std::string_view text, size_t& pos);
// Words joined with one space.
std::string join_words(const std::vector<std::string_view>& words, size_t from = 0,
                       size_t to = std::string_view::npos);
bool has_ascii_digit(std::string_view text);
bool starts_with_ascii_digit(std::string_view text);
// Removes every trailing byte found in `chars` (ASCII only).
std::string_view trim_end_chars(std::string_view text, std::string_view chars);
std::string_view trim_start_chars(std::string_view text, std::string_view chars);

}  // namespace ingest::section_text
