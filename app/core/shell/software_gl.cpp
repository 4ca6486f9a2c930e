#include "shell/internal/software_gl.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "common/text_case.h"

namespace shell::gtk {

namespace {

// Mesa reads the variable as a boolean: these words, any case, mean yes.
bool means_yes(std::string_view value) {
    for (std::string_view yes : {"1", "true", "yes", "y"})
        if (common::ascii_iequals(value, yes)) return true;
    return false;
}

// A GPU that GL can draw with has a render node (renderD128 and on); display
// controllers without 3D (a virtual machine's plain frame buffer) have none.
bool has_render_node(const std::filesystem::path& dri) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dri, error))
        if (entry.path().filename().string().starts_with("renderD")) return true;
    return false;
}

}  // namespace

bool only_software_gl(const std::filesystem::path& dri, const char* always_software) {
    if (always_software && means_yes(always_software)) return true;
    return !has_render_node(dri);
}

bool only_software_gl() {
    return only_software_gl("/dev/dri", std::getenv("LIBGL_ALWAYS_SOFTWARE"));
}

}  // namespace shell::gtk
