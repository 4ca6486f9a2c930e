/*
 * Guesses the language of a text with the detector and gives an answer only when there are enough
 * letters and enough confidence. A page's code must also map to a language the program knows,
 * while a document's code is returned as the detector gave it, from a sample of its pages.
 */
#include "ingest/page_language.h"

#include <unicode/uchar.h>

#include <utility>

#include "common/language.h"
#include "common/unicode.h"
#include "ingest/internal/language_detector.h"
#include "ingest/text_quality.h"

namespace ingest {
namespace {

constexpr size_t kMinLetters = 80;
constexpr double kMinConfidence = 0.9;
constexpr size_t kPageSampleChars = 4000;
constexpr size_t kDocumentSampleChars = 23999;

size_t count_letters(std::string_view text) {
    size_t letters = 0;
    for (size_t pos = 0; pos < text.size();) {
        if (u_hasBinaryProperty(static_cast<UChar32>(common::next_code_point(text, pos)), UCHAR_ALPHABETIC)) ++letters;
    }
    return letters;
}

std::optional<std::string> confident_language(std::string_view text) {
    auto detected = detect_language(text);
    // Exactly 0.9 is refused too.
    if (!detected || !(detected->confidence > kMinConfidence)) return std::nullopt;
    return std::move(detected->code);
}

}  // namespace

std::optional<std::string> detect_page_language(std::string_view text) {
    if (text.empty() || text_looks_corrupted(text)) return std::nullopt;
    if (count_letters(text) < kMinLetters) return std::nullopt;
    auto code = confident_language(text);
    if (!code) return std::nullopt;
    auto language = common::language_of_code(*code);
    if (!language) return std::nullopt;
    return std::string(common::two_letter_code(*language));
}

std::optional<std::string> detect_document_language(std::span<const std::string> pages) {
    std::string sample;
    size_t sample_chars = 0;
    for (const std::string& page : pages) {
        // Checked before a page is added, so the last one may overshoot: full pages add 4001 each,
        // five make 20005, and the sixth ends the sampling at 24006.
        if (sample_chars > kDocumentSampleChars) break;
        if (count_letters(page) < kMinLetters) continue;
        size_t end = 0;
        size_t taken = 0;
        while (end < page.size() && taken < kPageSampleChars) {
            // Moves end past one whole code point, so the cut never splits a UTF-8 sequence.
            common::next_code_point(page, end);
            ++taken;
        }
        sample.append(page, 0, end);
        sample.push_back('\n');
        sample_chars += taken + 1;
    }
    // Also catches an empty sample, when no page had enough letters.
    if (count_letters(sample) < kMinLetters) return std::nullopt;
    return confident_language(sample);
}

}  // namespace ingest
