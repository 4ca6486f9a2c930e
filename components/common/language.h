// The four languages the program reads, narrates and recognises on page
// pictures, with their codes: two letters ("en", "hi", "es", "fr") where the
// program speaks of a language, ISO 639-3 ("eng", "hin", "spa", "fra") where
// detection and OCR do.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace common {

enum class Language : uint8_t { English, Hindi, Spanish, French };

inline constexpr std::array<Language, 4> kLanguages = {Language::English, Language::Hindi, Language::Spanish,
                                                       Language::French};

std::string_view two_letter_code(Language language);
std::string_view three_letter_code(Language language);
// The English name: "English", "Hindi", "Spanish", "French".
std::string_view language_name(Language language);
// The OCR engine's language set for pages of this language, best guess
// first: "hin+eng+spa+fra" for Hindi.
std::string_view ocr_language_set(Language language);

// Exact lower-case codes only; none for any other text.
std::optional<Language> language_of_two_letter_code(std::string_view code);
// A two- or three-letter code.
std::optional<Language> language_of_code(std::string_view code);

}  // namespace common
