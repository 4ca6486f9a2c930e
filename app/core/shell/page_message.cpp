#include "shell/page_message.h"

#include <algorithm>
#include <optional>
#include <string>

#include "common/unicode.h"

namespace shell {

namespace {

// The UTF-16 unit of the escape "\uXXXX" at `pos`, if there is one.
std::optional<unsigned> escaped_unit(std::string_view text, size_t pos) {
    if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (size_t i = pos + 2; i < pos + 6; ++i) {
        char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// `text` with every escaped surrogate that is not half of a pair written as
// "\ufffd". Only escapes inside strings are looked at; "\\" is passed whole,
// so "\\ud83d" (a backslash, then letters) stays as it is.
std::string mend_lone_surrogates(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (!in_string) {
            if (c == '"') in_string = true;
            out += c;
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = false;
            out += c;
            ++i;
            continue;
        }
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            ++i;
            continue;
        }
        auto unit = escaped_unit(text, i);
        if (!unit) {  // another escape, such as \\ or \": both characters pass
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        if (is_high_surrogate(*unit)) {
            auto next = escaped_unit(text, i + 6);
            if (next && is_low_surrogate(*next)) {
                out.append(text.substr(i, 12));
                i += 12;
                continue;
            }
        }
        if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) out += "\\ufffd";
        else out.append(text.substr(i, 6));
        i += 6;
    }
    return out;
}

}  // namespace

Json parse_page_message(std::string_view text) {
    std::string mended = mend_lone_surrogates(common::to_utf8_lossy(text));
    return Json::parse(
        mended, [](int depth, Json::parse_event_t, Json&) { return depth <= 256; }, false);
}

}  // namespace shell
