// The narration-language preferences a book can hold.
#pragma once

#include <string_view>

#include "common/language.h"

namespace store::detail {

// A two-letter language code ("en", "hi", "es", "fr") or "auto", exactly (no
// case folding or regions).
inline bool is_narration_language(std::string_view language) {
    return language == "auto" || common::language_of_two_letter_code(language).has_value();
}

}  // namespace store::detail
