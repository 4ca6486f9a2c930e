/*
 * Decides which calls to shell and plugin commands may go ahead. The function made by
 * `build_authority` looks the name up in a fixed table, then checks the call's origin and window
 * against one shared grant, and last the denied list; the first check that fails refuses the call.
 * The table is searched by halves, so its order is part of its correctness. The URL patterns from
 * `plugin_scopes` are separate data that the authority does not consult.
 */
#include "permissions.h"

#include <fnmatch.h>

#include <algorithm>

#include <fmt/format.h>

namespace permissions {
namespace {

// What the capability of window "main" resolves to: core:default (its nine
// areas), deep-link:default, dialog:default, opener:default,
// process:allow-restart, updater:default and the sign-in's secure-storage.
// Nothing of global-shortcut.
constexpr std::string_view kAllowed[] = {
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|shell_version",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:deep-link|get_current",
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:process|restart",
    "plugin:resources|close",
    "plugin:secure-storage|get",
    "plugin:secure-storage|remove",
    "plugin:secure-storage|set",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|theme",
    "plugin:window|title",
};

// Every allowed command carries this one grant.
constexpr Grant kMainWindowGrant{true, "main"};

// fnmatch returns 0 for a match. Without wildcards the whole label must be equal, while a pattern
// like "main*" would also take "main-2". The view is copied into a string because the C function
// needs a terminating zero.
bool matches_window(std::string_view pattern, const std::string& label) {
    return ::fnmatch(std::string(pattern).c_str(), label.c_str(), 0) == 0;
}

}  // namespace

// The span points at a constant array, so it stays valid for the whole run of the program.
std::span<const std::string_view> allowed_commands() { return kAllowed; }
// An empty span, so the denied loop in `build_authority` has nothing to compare.
std::span<const std::string_view> denied_commands() { return {}; }

// The returned function captures nothing and reads only constants, so it can be copied and kept
// for any length of time.
shell::Authority build_authority() {
    return [](const shell::Call& call) -> common::Status {
        // Every refusal has the same wording, whichever check failed; only the command name
        // varies.
        auto refuse = [&] { return common::fail(fmt::format("Command {} not allowed by ACL", call.name)); };
        std::string_view name = call.name;
        // Needs the table in ascending byte order, where a shorter name comes before a longer one
        // that starts with it: "download" before "download_and_install". An entry added out of
        // place may not be found and its command would then be refused. Names must match in full,
        // including the "plugin:" prefix and letter case.
        if (!std::binary_search(std::begin(kAllowed), std::end(kAllowed), name)) return refuse();
        const Grant& grant = kMainWindowGrant;
        // The grant is for local pages, so a listed command is still refused when the call is
        // marked as not local.
        if (grant.local && !call.local) return refuse();
        if (!matches_window(grant.window_pattern, call.window)) return refuse();
        // Checked after the allow-list, so a name in both lists would be refused.
        for (auto denied : denied_commands())
            if (denied == name) return refuse();
        return common::ok();
    };
}

shell::Json plugin_scopes() {
    shell::Json allow = shell::Json::array();
    // Each pattern becomes an object of its own, giving {"opener":{"allow":[{"url":"mailto:*"},
    // ...],"deny":[]}}. The outer braces in the push are what make it an object and not a
    // two-element array.
    for (const char* pattern : {"mailto:*", "tel:*", "http://*", "https://*"}) allow.push_back({{"url", pattern}});
    return {{"opener", {{"allow", allow}, {"deny", shell::Json::array()}}}};
}

}  // namespace permissions
