/*
 * Classifies single code points for word splitting and brings text to NFC, using ICU's character
 * data. The predicates build on each other: a word character is an alphanumeric, a mark, a
 * connector such as "_", or a zero-width joiner or non-joiner.
 */
#include "tts/multilingual/text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "tts/phonemize/chars.h"

namespace tts::multilingual {

bool is_alphanumeric(char32_t c) {
    // ASCII is settled by ranges alone, without a property lookup.
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return phonemize::is_alphabetic(c) || phonemize::is_numeric(c);
}

bool is_combining_mark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

bool is_decimal_digit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }

bool is_word_char(char32_t c) {
    return is_alphanumeric(c) || is_combining_mark(c) ||
           u_charType(static_cast<UChar32>(c)) == U_CONNECTOR_PUNCTUATION ||
           u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_JOIN_CONTROL);
}

// If ICU reports an error, the text comes back as it was, so callers can't tell failure from text
// already in NFC.
std::string to_nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString normalised = nfc->normalize(unicode, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    normalised.toUTF8String(out);
    return out;
}

}  // namespace tts::multilingual
