// Recognising a tutor reply that declined the page instead of teaching it.
#pragma once

#include <string_view>

namespace answer::prompts {

// Whether the tutor model declined the page or asked for a clearer copy;
// plain substring tests over the lower-cased text.
bool is_refusal_script(std::string_view text);

}  // namespace answer::prompts
