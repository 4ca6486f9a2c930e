// The web view composites through GL only where a GPU can draw it.
#include <gtest/gtest.h>

#include "shell/internal/software_gl.h"
#include "temp_folder.h"

namespace {

TEST(SoftwareGl, OnlyARenderNodeOrNoForcingMeansAGpuDraws) {
    struct Case {
        const char* files;  // what the DRM folder holds, space-separated
        const char* always_software;
        bool software;
    };
    const Case cases[] = {
        {"", nullptr, true},                       // a container or a machine without DRM
        {"card0", nullptr, true},                  // a plain frame buffer, no 3D
        {"card0 renderD128", nullptr, false},      // a GPU
        {"card0 renderD128", "1", true},           // Mesa told to draw in software
        {"card0 renderD128", "TRUE", true},
        {"card0 renderD128", "y", true},
        {"card0 renderD128", "0", false},
        {"card0 renderD128", "false", false},
        {"card0 renderD128", "", false},
        {"by-path card1 renderD129", nullptr, false},
    };
    for (const auto& c : cases) {
        TempFolder dri;
        std::string files = c.files;
        for (size_t start = 0; start < files.size();) {
            size_t end = files.find(' ', start);
            if (end == std::string::npos) end = files.size();
            dri.write(files.substr(start, end - start), "");
            start = end + 1;
        }
        EXPECT_EQ(shell::gtk::only_software_gl(dri.path(), c.always_software), c.software)
            << "files \"" << c.files << "\", LIBGL_ALWAYS_SOFTWARE " << (c.always_software ? c.always_software : "unset");
    }
}

TEST(SoftwareGl, AMissingDeviceFolderMeansSoftware) {
    TempFolder root;
    EXPECT_TRUE(shell::gtk::only_software_gl(root.path() / "dri", nullptr));
}

}  // namespace
