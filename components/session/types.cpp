/*
 * Tests an utterance for blankness by code point rather than by byte, stopping at the first
 * character that is not white space.
 */
#include "session/types.h"

#include "common/unicode.h"

namespace session::types {

bool Utterance::is_empty() const {
    size_t pos = 0;
    // Ends because next_code_point moves pos forward.
    while (pos < text.size())
        if (!common::is_unicode_whitespace(common::next_code_point(text, pos))) return false;
    return true;
}

}  // namespace session::types
