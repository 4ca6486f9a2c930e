/*
 * Turns a JSON value of whatever type into a text, a list of texts or an integer, and falls back
 * to an empty text, an empty list or 0 when the value does not fit. The three conversions share no
 * state and can be called in any order. Pieces of a comma-separated string and strings in an array
 * go through the same trimming, while numbers are kept as their JSON text.
 */
#include "studytext/lenient_value.h"

#include <charconv>
#include <limits>
#include <string_view>

#include "common/unicode.h"

namespace runtime::quiz {
namespace {

using json = nlohmann::json;

std::string number_text(const json& value) { return value.dump(); }

// Trims a piece and keeps it unless nothing is left.
void add_trimmed(std::vector<std::string>& out, std::string_view piece) {
    std::string_view trimmed = common::trim_unicode_whitespace(piece);
    if (!trimmed.empty()) out.emplace_back(trimmed);
}

}  // namespace

std::string lenient_text(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return number_text(value);
    return {};
}

std::vector<std::string> lenient_list(const json& value) {
    std::vector<std::string> out;
    if (value.is_string()) {
        std::string_view text = value.get_ref<const std::string&>();
        // The end is tested after the piece is added, so the text behind the last comma is kept
        // too: "a, ,b" adds "a", drops the blank piece and adds "b".
        for (size_t start = 0;;) {
            size_t comma = text.find(',', start);
            add_trimmed(out, text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        return out;
    }
    if (value.is_array()) {
        for (const json& element : value) {
            if (element.is_string()) add_trimmed(out, element.get_ref<const std::string&>());
            else if (element.is_number()) out.push_back(number_text(element));
        }
    }
    return out;
}

std::int64_t lenient_int(const json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
        return static_cast<std::int64_t>(number);
    }
    if (!value.is_string()) return 0;
    std::string_view text = value.get_ref<const std::string&>();
    // from_chars takes a minus sign but not a plus sign.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // Without this test "+-5" would lose its plus sign and be read as -5.
        if (!text.empty() && text.front() == '-') return 0;
    }
    std::int64_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Comparing the end refuses trailing text: "12a" stops after 12 and gives 0, as do an empty
    // string and a number out of range.
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return number;
}

}  // namespace runtime::quiz
