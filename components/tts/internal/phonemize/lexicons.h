// The built-in American and British English lexicon texts, in the format
// Phonemizer::from_lexicon_str reads. Built at build time from the voice
// family's pronunciation dictionaries (build_lexicons.py) and linked into
// the program.
#pragma once

#include <string_view>

namespace tts::phonemize {

std::string_view american_lexicon();
std::string_view british_lexicon();

}  // namespace tts::phonemize
