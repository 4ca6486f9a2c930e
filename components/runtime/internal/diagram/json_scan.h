// Telling JSON structure from string contents in one pass, without parsing:
// for balancing the diagram object while it streams and bounding its depth.
#pragma once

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

}  // namespace runtime::diagram
