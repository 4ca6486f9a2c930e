/*
 * Converts through ICU's UTF-16 string and back, so the result can differ in byte length and
 * offsets into the input don't carry over.
 */
#include "runtime/controller/full_lower.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace runtime::controller {

std::string full_lower(std::string_view text) {
    icu::UnicodeString wide =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    wide.toLower(icu::Locale::getRoot());
    std::string out;
    wide.toUTF8String(out);
    return out;
}

}  // namespace runtime::controller
