/*
 * Detects a reply that declines by searching its lower-cased text for fixed phrases.
 */
#include "answer/prompts/refusal.h"

#include <string>

#include "common/text_case.h"

namespace answer::prompts {

// New phrases must be written in lower case, since only the reply is converted. An empty reply
// gives false.
bool is_refusal_script(std::string_view text) {
    // Full lower-casing, so multi-character mappings apply.
    const std::string lower = common::full_lower(text);
    auto has = [&](std::string_view phrase) { return lower.find(phrase) != std::string::npos; };
    for (std::string_view phrase :
         {"no readable text", "no information on this", "don't have any information", "do not have any information",
          "cannot be summarized", "can't be summarized", "clearer copy", "clear copy", "please share the page text",
          "share a clearer copy"})
        if (has(phrase)) return true;
    // These words can occur in a real lesson, so a second sign is needed: "The provided excerpt
    // covers osmosis" alone gives false.
    if (has("provided excerpt") && (has("no text") || has("cannot") || has("please"))) return true;
    if (has("as an ai") && (has("cannot") || has("unable"))) return true;
    return false;
}

}  // namespace answer::prompts
