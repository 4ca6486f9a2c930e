// A window's page is loaded again when its web process ends (a crash, the
// out-of-memory killer): the library and the session live in the program,
// so the learner loses nothing but the page's own state.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace shell::gtk {

// Watches the view for as long as it lives. on_lost runs when the page is
// gone, before it is loaded again.
void recover_web_process(WebKitWebView* view, std::function<void()> on_lost);

}  // namespace shell::gtk
