// The shell's own page script: the global `window.__SHELL__` object with the
// command bridge, the event listeners and the application's identity.
#pragma once

#include <string>

#include "shell/shell.h"

namespace shell {

// `token` is a per-process secret the bridge sends with every call, so that
// frames of other origins, which cannot read it, cannot call the core.
std::string page_api_script(const Context& context, const std::string& token);

}  // namespace shell
