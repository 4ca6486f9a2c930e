/*
 * Turns loosely written JSON members into clean texts, finite numbers and bounded lists.
 * diagram_member picks a value out of an object, and diagram_text_field or diagram_number then
 * reads it; the list and range readers apply these two to array elements. Unreadable input comes
 * back as null, nothing or a shorter list, so callers can go on without error handling. The only
 * shared state is one constant null.
 */
#include "diagram/read.h"

#include <charconv>
#include <cmath>

#include "common/unicode.h"

namespace runtime::diagram {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

// diagram_member returns a reference, so a miss needs a null that outlives the call.
const Json kAbsent;

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits with at most one point and at least one digit, then an optional
// exponent; an optional sign in front.
bool is_decimal_number(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (is_digit(text[i])) {
            ++digits;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // A sign or a point alone ends here, while ".5" and "5." each have a digit and go on.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        for (; i < text.size() && is_digit(text[i]); ++i) ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == text.size();
}

std::optional<double> read_decimal(std::string_view text) {
    // The shape is checked first because from_chars would also take "inf" and "nan"; it also makes
    // the text non-empty, which front() below needs.
    if (!is_decimal_number(text)) return std::nullopt;
    // from_chars accepts a minus sign but no plus sign.
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out of range reads as an infinity, which is not a number here either.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// A hit is a reference into `object`, so it must not be used after `object` is gone or changed.
const Json& diagram_member(const Json& object, std::initializer_list<std::string_view> names) {
    if (!object.is_object()) return kAbsent;
    for (std::string_view name : names) {
        auto it = object.find(name);
        if (it != object.end()) return *it;
    }
    return kAbsent;
}

std::optional<std::string> diagram_text_field(const Json& value, std::size_t max_chars) {
    // A limit of 0 would make max_chars - 1 below wrap round.
    if (!value.is_string() || max_chars == 0) return std::nullopt;
    std::string_view text = common::trim_unicode_whitespace(value.get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;

    // Re-encoding also replaces bytes that are not UTF-8.
    std::string cleaned;
    cleaned.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = common::next_code_point(text, pos);
        if (!is_control(c)) common::append_utf8(cleaned, c);
    }
    // A control character between the ends and white space must not leave
    // that white space at an end, nor a text of control characters an empty
    // text.
    std::string_view kept = common::trim_unicode_whitespace(cleaned);
    if (kept.empty()) return std::nullopt;

    std::size_t chars = 0;
    std::size_t clip_at = std::string_view::npos;  // byte offset after max_chars - 1 characters
    for (std::size_t pos = 0; pos < kept.size();) {
        // With "abcdef" and a limit of 5, clip_at becomes 4, just before "e"; the sixth character
        // takes chars past the limit and the result is "abcd…", five characters in all. With
        // "abcde" clip_at is set but not used.
        if (chars == max_chars - 1) clip_at = pos;
        common::next_code_point(kept, pos);
        if (++chars > max_chars) return std::string(kept.substr(0, clip_at)) + std::string(kEllipsis);
    }
    return std::string(kept);
}

std::optional<double> diagram_number(const Json& value) {
    std::optional<double> number;
    if (value.is_number()) {
        number = value.get<double>();
    } else if (value.is_string()) {
        number = read_decimal(common::trim_unicode_whitespace(value.get_ref<const std::string&>()));
    }
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
}

std::vector<double> diagram_numbers_collect(const Json& value, std::size_t limit) {
    std::vector<double> numbers;
    if (!value.is_array()) return numbers;
    // The limit counts elements looked at, not numbers found, so an unreadable element uses up a
    // place.
    for (std::size_t i = 0; i < value.size() && i < limit; ++i) {
        if (auto number = diagram_number(value[i])) numbers.push_back(*number);
    }
    return numbers;
}

std::optional<std::pair<double, double>> diagram_range(const Json& value) {
    if (!value.is_array() || value.size() < 2) return std::nullopt;
    auto low = diagram_number(value[0]);
    auto high = diagram_number(value[1]);
    if (!low || !high) return std::nullopt;
    return std::pair{*low, *high};
}

std::vector<std::string> diagram_text_list(const Json& value, std::size_t max_entries, std::size_t max_chars) {
    std::vector<std::string> texts;
    if (!value.is_array()) return texts;
    for (const Json& element : value) {
        // Here the limit counts texts kept, so reading goes on past unreadable elements.
        if (texts.size() >= max_entries) break;
        std::optional<std::string> text;
        if (element.is_string()) {
            text = diagram_text_field(element, max_chars);
        } else if (element.is_object()) {
            text = diagram_text_field(diagram_member(element, {"l", "label", "text"}), max_chars);
        }
        if (text) texts.push_back(std::move(*text));
    }
    return texts;
}

}  // namespace runtime::diagram
