// The output-language paragraph of the tutor-model prompts.
#pragma once

#include <string>
#include <string_view>

namespace answer::prompts {

// For a two-letter code ("en", "hi", "es", "fr"); any other code gives the
// English paragraph.
std::string language_prompt(std::string_view code);

}  // namespace answer::prompts
