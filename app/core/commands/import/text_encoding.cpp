#include "commands/import/text_encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "common/unicode.h"

namespace commands {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// Enough of a file to tell its encoding by.
constexpr std::size_t kSampleBytes = 64 * 1024;
// ICU's confidence (0 to 100) from which its answer is taken. Below it, a
// short Latin-1 text can come out as Czech or Turkish.
constexpr int32_t kTrustedConfidence = 40;

// Windows-1252 at 0x80 to 0x9F; the five bytes it leaves undefined read as
// in Latin-1.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// None for an unpaired surrogate; a last odd byte is dropped.
std::optional<std::string> decode_utf16(std::string_view bytes, bool big_endian) {
    bytes = bytes.substr(0, bytes.size() - bytes.size() % 2);
    auto unit_at = [&](size_t i) -> char32_t {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return big_endian ? (first << 8 | second) : (second << 8 | first);
    };
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); i += 2) {
        char32_t unit = unit_at(i);
        if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 2 >= bytes.size()) return std::nullopt;
            char32_t low = unit_at(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        common::append_utf8(out, unit);
    }
    return out;
}

// UTF-16 without a mark, by its NUL bytes: the letters of a text in a Latin
// script are ASCII, whose high byte is NUL, in one half of most code units
// and almost never in the other. True for big-endian.
std::optional<bool> utf16_by_nuls(std::string_view bytes) {
    const std::size_t sampled = std::min(bytes.size(), kSampleBytes) & ~std::size_t{1};
    const std::size_t units = sampled / 2;
    if (units < 2) return std::nullopt;
    std::size_t high_first = 0;  // NUL, then a byte that is not
    std::size_t high_second = 0;
    for (std::size_t i = 0; i < sampled; i += 2) {
        const bool first = bytes[i] == '\0';
        const bool second = bytes[i + 1] == '\0';
        if (first && !second) ++high_first;
        if (second && !first) ++high_second;
    }
    if (high_second * 2 >= units && high_first * 8 < high_second) return false;
    if (high_first * 2 >= units && high_second * 8 < high_first) return true;
    return std::nullopt;
}

struct DetectorCloser {
    void operator()(UCharsetDetector* detector) const { ucsdet_close(detector); }
};
struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// The legacy encoding ICU names with confidence, unless it is one this file
// decodes itself (the Unicode forms, Latin-1 and Windows-1252) or EBCDIC.
std::optional<std::string> detected_charset(std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
    if (U_FAILURE(status)) return std::nullopt;
    const std::string_view sample = bytes.substr(0, kSampleBytes);
    ucsdet_setText(detector.get(), sample.data(), static_cast<int32_t>(sample.size()), &status);
    const UCharsetMatch* match = ucsdet_detect(detector.get(), &status);
    if (U_FAILURE(status) || match == nullptr) return std::nullopt;
    const int32_t confidence = ucsdet_getConfidence(match, &status);
    const char* name = ucsdet_getName(match, &status);
    if (U_FAILURE(status) || name == nullptr || confidence < kTrustedConfidence) return std::nullopt;
    const std::string_view charset = name;
    if (charset.starts_with("UTF-") || charset.starts_with("IBM") || charset == "ISO-8859-1" ||
        charset == "windows-1252")
        return std::nullopt;
    return std::string(charset);
}

// None when a byte does not belong to the charset.
std::optional<std::string> decode_with_icu(std::string_view bytes, const std::string& charset) {
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 4)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(charset.c_str(), &status));
    if (U_FAILURE(status)) return std::nullopt;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    // Measured first, so that a large file is not given room for the most
    // it could take.
    const int32_t length = ucnv_toAlgorithmic(UCNV_UTF8, converter.get(), nullptr, 0, bytes.data(),
                                              static_cast<int32_t>(bytes.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::string out(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    ucnv_resetToUnicode(converter.get());
    ucnv_toAlgorithmic(UCNV_UTF8, converter.get(), out.data(), length, bytes.data(), static_cast<int32_t>(bytes.size()),
                       &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
    return out;
}

std::string decode_windows_1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            out += c;
        else if (byte < 0xA0)
            common::append_utf8(out, kWindows1252High[byte - 0x80]);
        else
            common::append_utf8(out, byte);
    }
    return out;
}

}  // namespace

std::string decode_text_file(std::string bytes) {
    if (std::string_view(bytes).starts_with(kUtf8Mark)) {
        bytes.erase(0, kUtf8Mark.size());
        if (common::is_valid_utf8(bytes)) return bytes;
    }
    const std::string_view view = bytes;
    std::optional<std::string> decoded;
    if (view.starts_with("\xFF\xFE"))
        decoded = decode_utf16(view.substr(2), false);
    else if (view.starts_with("\xFE\xFF"))
        decoded = decode_utf16(view.substr(2), true);
    else if (auto big_endian = utf16_by_nuls(view))
        decoded = decode_utf16(view, *big_endian);
    if (decoded) return std::move(*decoded);
    if (common::is_valid_utf8(view)) return bytes;
    if (auto charset = detected_charset(view)) {
        if (auto converted = decode_with_icu(view, *charset)) return std::move(*converted);
    }
    return decode_windows_1252(view);
}

}  // namespace commands
