// The program's fixed application settings, built once at start-up into one
// record that the shell runs with. Nothing of it is read from a file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"

struct SemanticVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct AppContext {
    shell::Context shell;  // identity, window "main", plugin settings, files, icon, authority, page scripts
    std::vector<std::string> bundle_icons;
    PackageInfo package;
};

inline constexpr const char* kProductName = "Quorindel";
inline constexpr const char* kVersion = "0.1.77";
inline constexpr const char* kIdentifier = "com.tessaline.app";
inline constexpr const char* kUrlScheme = "tessaline";
// The page holds a bridge to every command and shows book, tutor and archive
// text: only the program's own script files run (no inline script, event
// attribute, eval or plugin, no change of the base address). Images, styles
// and connections are not limited; figures arrive as "data:" images.
inline constexpr const char* kContentSecurityPolicy = "script-src 'self'; object-src 'none'; base-uri 'none'";

// `files` are the front-end files served under the program's scheme.
AppContext build_app_context(std::shared_ptr<const shell::Assets> files);

// The 32 x 32 RGBA default icon of the window and the tray.
shell::Image default_icon();

// The front-end files embedded in the program at build time.
std::shared_ptr<const shell::Assets> program_front_end();
