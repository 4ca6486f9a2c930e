// Page scripts: the teaching revision of a style and the check for a script
// in which the tutor model declined the page. Pure and thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

namespace store {

// What save_script did with the script it was given.
enum class ScriptSave {
    saved,
    refused,  // a refusal script: nothing was written, the previous script stays
};

// The current teaching revision of the style of `mode` (the part before the
// first "@"): 8 for "live_tutor_v1", 10 for every other style.
std::uint32_t teaching_revision(std::string_view mode);

// Whether the style of `mode` is one whose scripts are checked against the
// teaching revision (exact ids, case-sensitive).
bool is_teaching_mode(std::string_view mode);

}  // namespace store
