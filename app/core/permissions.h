// The built-in command permissions of window "main": which shell and plugin
// commands ("plugin:NAME|COMMAND") the program's own pages may call. Fixed
// when the program is built; the program's own commands are not governed here.
#pragma once

#include <span>
#include <string_view>

#include "shell/shell.h"

namespace permissions {

// One grant of an allowed command: the context and window it holds for.
struct Grant {
    bool local = true;                 // only pages served from the program's own files
    std::string_view window_pattern;   // label pattern; "main" matches only "main"
};

// The resolved allow-list, sorted by key.
std::span<const std::string_view> allowed_commands();

// Denied commands (none).
std::span<const std::string_view> denied_commands();

// The permission authority: refuses with "Command {} not allowed by ACL".
shell::Authority build_authority();

// Scopes of whole plugins: the opener's URL patterns.
shell::Json plugin_scopes();

}  // namespace permissions
