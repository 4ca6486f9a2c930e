// Whether this machine's only OpenGL is Mesa's software rasteriser. There the
// web view draws its pages itself instead of compositing them through GL:
// software GL keeps several cores busy for every frame, holds on to more
// memory page after page, and its driver now and then crashes in the page's
// painting threads.
#pragma once

#include <filesystem>

namespace shell::gtk {

// `dri` is the folder of the machine's DRM devices; `always_software` the
// value of LIBGL_ALWAYS_SOFTWARE, or null when it is not set.
bool only_software_gl(const std::filesystem::path& dri, const char* always_software);

// The same for this machine and this program's environment.
bool only_software_gl();

}  // namespace shell::gtk
