// The scripts the program puts into its pages, written as .js files in
// app/core/page_scripts and built into the program like the front end. A
// script's "@NAME@" words are placeholders its user fills in.
#pragma once

#include <string>
#include <string_view>

#include "front_end/embedded_files.h"

namespace front_end {

// The table the build step makes of app/core/page_scripts.
const FileTable& page_script_files();

// The text of the file `name` ("page_api.js"); empty for a name not there.
std::string page_script(std::string_view name);

}  // namespace front_end
