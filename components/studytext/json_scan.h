// Telling JSON structure from string contents in one pass, without parsing:
// for balancing the diagram object while it streams and bounding its depth.
#pragma once

#include <cstddef>
#include <string_view>

namespace runtime::diagram {

class JsonStringTracker {
public:
    // Takes the next byte; true when it stands outside every string and is
    // not a quote that opens or closes one.
    bool outside_string(char c) {
        if (in_string_) {
            if (escaped_) {
                escaped_ = false;
            } else if (c == '\\') {
                escaped_ = true;
            } else if (c == '"') {
                in_string_ = false;
            }
            return false;
        }
        if (c == '"') {
            in_string_ = true;
            return false;
        }
        return true;
    }

private:
    bool in_string_ = false;
    bool escaped_ = false;
};

// True when no object or array in `text` lies more than `max_depth` deep,
// so that outside input cannot drive a recursive reader's stack.
inline bool json_nesting_within(std::string_view text, std::size_t max_depth) {
    JsonStringTracker strings;
    std::size_t depth = 0;
    for (char c : text) {
        if (!strings.outside_string(c)) continue;
        if (c == '{' || c == '[') {
            if (++depth > max_depth) return false;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace runtime::diagram
