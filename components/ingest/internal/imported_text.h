// The one form of text that leaves an import: well-formed UTF-8 without the
// control characters that JSON replies, prompts and speech cannot carry.
#pragma once

#include <string>
#include <string_view>

namespace ingest {

// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD, line breaks
// written as CR LF, CR, vertical tab or form feed turned into LF, and NUL and
// the other C0 control characters dropped (tab and LF stay).
std::string importable_text(std::string_view bytes);
// The same on `text` in place when it is valid UTF-8 (then nothing grows),
// so a whole book needs no second copy.
void make_importable(std::string& text);

}  // namespace ingest
