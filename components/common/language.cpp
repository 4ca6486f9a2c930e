/*
 * Answers language lookups from one constant table. The enum value indexes a row to get its codes;
 * the reverse lookups scan the rows in `kLanguages` order and compare text exactly.
 */
#include "common/language.h"

namespace common {
namespace {

// The views point at string literals, so what the lookups return stays valid for the whole run.
struct LanguageCodes {
    std::string_view two_letters;
    std::string_view three_letters;
    std::string_view name;
    std::string_view ocr_set;
};

// In the order of the enum.
constexpr std::array<LanguageCodes, 4> kCodes{{
    {"en", "eng", "English", "eng+hin+spa+fra"},
    {"hi", "hin", "Hindi", "hin+eng+spa+fra"},
    {"es", "spa", "Spanish", "spa+eng+fra+hin"},
    {"fr", "fra", "French", "fra+eng+spa+hin"},
}};

// Hindi has value 1 and so takes the second row. The index is unchecked: a new enumerator needs
// its row at the same position.
const LanguageCodes& codes(Language language) { return kCodes[static_cast<size_t>(language)]; }

}  // namespace

std::string_view two_letter_code(Language language) { return codes(language).two_letters; }
std::string_view three_letter_code(Language language) { return codes(language).three_letters; }
std::string_view language_name(Language language) { return codes(language).name; }
std::string_view ocr_language_set(Language language) { return codes(language).ocr_set; }

std::optional<Language> language_of_two_letter_code(std::string_view code) {
    for (Language language : kLanguages)
        if (codes(language).two_letters == code) return language;
    return std::nullopt;
}

std::optional<Language> language_of_code(std::string_view code) {
    for (Language language : kLanguages)
        if (codes(language).two_letters == code || codes(language).three_letters == code) return language;
    return std::nullopt;
}

}  // namespace common
