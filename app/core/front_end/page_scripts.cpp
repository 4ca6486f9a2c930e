/*
 * Looks up a built-in script, adding the "/" that table keys start with.
 */
#include "front_end/page_scripts.h"

namespace front_end {

std::string page_script(std::string_view name) {
    return EmbeddedFiles(page_script_files()).get("/" + std::string(name)).value_or("");
}

}  // namespace front_end
