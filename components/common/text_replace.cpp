/*
 * Replaces substrings in one forward pass, copying the text between hits and resuming each search
 * after the match, so hits do not overlap.
 */
#include "common/text_replace.h"

namespace common {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (true) {
        size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(text, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    out.append(text, pos);
    return out;
}

}  // namespace common
