/*
 * Decodes, checks and encodes UTF-8, and builds white space handling and UTF-32 conversion on top.
 * Trimming, splitting and decoding walk the text with next_code_point, which moves a byte position
 * forward; append_utf8 is its counterpart for output. Trimming and splitting return views into the
 * caller's text, which must outlive them.
 */
#include "common/unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace common {

bool is_unicode_whitespace(char32_t c) {
    // Most book text is ASCII, where the spaces are these six.
    if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// pos must be below text.size(), because U8_NEXT reads the byte at pos before it looks at the
// length.
char32_t next_code_point(std::string_view text, size_t& pos) {
    UChar32 c = 0;
    int32_t i = static_cast<int32_t>(pos);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    pos = static_cast<size_t>(i);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
        // C0 and C1 could only begin overlong forms of ASCII, so lead bytes start at C2.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            // E0 followed by less than A0 would spell a value under U+0800 in three bytes, one
            // more than it needs.
            if (c == 0xE0) lo = 0xA0;
            // ED followed by A0 or more would be a surrogate, U+D800 to U+DFFF.
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            // F0 followed by less than 90 would be an overlong form of a value under U+10000.
            if (c == 0xF0) lo = 0x90;
            // F4 90 would already be U+110000, past the last code point.
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // Tested before p[1] is read, so a sequence cut off by the end is rejected without reading
        // past it.
        if (static_cast<size_t>(end - p) < len) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (size_t i = 2; i < len; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += len;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    // Most text is valid already, and decoding it only to encode it again
    // gives the same bytes.
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string text;
    text.reserve(bytes.size());
    for (size_t pos = 0; pos < bytes.size();) append_utf8(text, next_code_point(bytes, pos));
    return text;
}

void append_utf8(std::string& out, char32_t c) {
    uint8_t buf[4];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(buf, n, 4, static_cast<UChar32>(c), error);
    if (error) {
        out += "\xEF\xBF\xBD";
        return;
    }
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

// A position inside a character moves back over its continuation bytes: in "€" (E2 82 AC) position
// 2 becomes 0.
size_t floor_char_boundary(std::string_view text, size_t pos) {
    if (pos >= text.size()) return text.size();
    while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
    return pos;
}

std::u32string to_utf32(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) out.push_back(next_code_point(text, pos));
    return out;
}

std::string to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

std::string to_utf8(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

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

std::string_view trim_unicode_whitespace(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        // A scratch position, so begin stays in front of the first character that is not white
        // space.
        size_t next = begin;
        if (!is_unicode_whitespace(next_code_point(text, next))) break;
        begin = next;
    }
    size_t end = text.size();
    while (end > begin) {
        // end - 1 is the last byte of the last character; stepping back to its lead byte lets the
        // character be decoded whole.
        size_t start = floor_char_boundary(text, end - 1);
        size_t probe = start;
        if (!is_unicode_whitespace(next_code_point(text, probe))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
    std::vector<std::string_view> words;
    size_t pos = 0;
    // npos means between words, so a run of spaces adds no empty piece.
    size_t word_start = std::string_view::npos;
    while (pos < text.size()) {
        size_t start = pos;
        bool space = is_unicode_whitespace(next_code_point(text, pos));
        if (space && word_start != std::string_view::npos) {
            words.push_back(text.substr(word_start, start - word_start));
            word_start = std::string_view::npos;
        } else if (!space && word_start == std::string_view::npos) {
            word_start = start;
        }
    }
    // A word that reaches the end of the text has no space after it to close it.
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

}  // namespace common
