/*
 * Appends compact JSON to a string the caller owns, placing the commas itself. Every value and key
 * first passes through `separate`, which decides on a comma from two pieces of state: a stack with
 * one flag per open container, and `after_key_`. Opening a container pushes a flag and closing it
 * pops one, so begins and ends must balance.
 */
#include "common/json_writer.h"

#include <cassert>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "common/unicode.h"

namespace common {
namespace {

void append_escaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        // Where plain char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the
        // test below 0x20; the unsigned copy keeps it out of the control-character branch.
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xf];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

template <class Number>
void append_number(std::string& out, Number value) {
    // Roomy enough for either 64-bit integer type (at most 20 characters, as in
    // -9223372036854775808) and for the shortest form of a float, so the conversion cannot run out
    // of space.
    char digits[32];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    if (is_valid_utf8(text)) return append_escaped(out, text);
    append_escaped(out, to_utf8_lossy(text));
}

void append_json_f32(std::string& out, float value) {
    // JSON has no spelling for NaN or infinity, and to_chars would write "nan" or "inf".
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    append_number(out, value);
}

// For [1,2], `open` pushes false, the 1 turns it to true without a comma, and the 2 finds true and
// writes one. A value after a key only clears `after_key_`, since the key already dealt with the
// comma.
void JsonWriter::separate() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_element_.empty()) return;
    if (has_element_.back()) out_ += ',';
    has_element_.back() = true;
}

JsonWriter& JsonWriter::open(char bracket) {
    // Must run before the push: the bracket is an element of the enclosing container, so the
    // parent's flag decides the comma.
    separate();
    out_ += bracket;
    has_element_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
    assert(!has_element_.empty() && !after_key_);
    has_element_.pop_back();
    out_ += bracket;
    return *this;
}

JsonWriter& JsonWriter::begin_object() { return open('{'); }
JsonWriter& JsonWriter::end_object() { return close('}'); }
JsonWriter& JsonWriter::begin_array() { return open('['); }
JsonWriter& JsonWriter::end_array() { return close(']'); }

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    append_json_string(out_, name);
    out_ += ':';
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
    separate();
    append_json_string(out_, text);
    return *this;
}

JsonWriter& JsonWriter::i64(std::int64_t value) {
    separate();
    append_number(out_, value);
    return *this;
}

JsonWriter& JsonWriter::u64(std::uint64_t value) {
    separate();
    append_number(out_, value);
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::f32(float value) {
    separate();
    append_json_f32(out_, value);
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::json(const nlohmann::json& value) {
    separate();
    // The arguments ask for no indentation, leave non-ASCII unescaped, and replace invalid UTF-8
    // where the default handler would throw.
    out_ += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return *this;
}

JsonWriter& JsonWriter::optional_string(const std::optional<std::string>& text) {
    // An absent value still writes null, because a key already written needs a value after it.
    return text ? string(*text) : null();
}

JsonWriter& JsonWriter::optional_i64(const std::optional<std::int64_t>& value) {
    return value ? i64(*value) : null();
}

JsonWriter& JsonWriter::string_list(const std::vector<std::string>& texts) {
    begin_array();
    for (const auto& text : texts) string(text);
    return end_array();
}

}  // namespace common
