// The narration-language preferences a book can hold.
#pragma once

#include <string_view>

namespace store::detail {

// "en", "hi", "es", "fr" or "auto", exactly (no case folding or regions).
inline bool is_narration_language(std::string_view language) {
    return language == "en" || language == "hi" || language == "es" || language == "fr" || language == "auto";
}

}  // namespace store::detail
