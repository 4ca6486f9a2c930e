// Clean-up of a recogniser's final transcript before the study session uses
// it: white space collapsed, and a fixed list of misheard science terms put
// back into their written form.
#pragma once

#include <string>
#include <string_view>

namespace stt {

// Pure; never fails. Bytes that are not UTF-8 are kept and match nothing.
std::string clean_transcript(std::string_view text);

}  // namespace stt
