/*
 * Loads a view's page again when its web process dies, and shows a message instead once deaths
 * follow each other too quickly. The termination handler counts the deaths and starts the reload;
 * the load handler notes when that reload finished, which is what the next death is measured
 * against. Both share one Recovery record that lives as long as the view.
 */
#include "shell/internal/web_process_recovery.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace shell::gtk {

namespace {

// A page that dies this soon after it was loaded again died "at once"; so
// many such deaths in a row end the reloading.
constexpr gint64 kSoonAfterReloadUs = 30 * G_USEC_PER_SEC;
constexpr int kDeathsBeforeGivingUp = 3;

struct Recovery {
    std::function<void()> on_lost;
    int quick_deaths = 0;
    bool reloading = false;  // loaded again after a death, not finished yet
    gint64 reloaded_at = 0;  // when that load finished
};

const char* reason_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "went over its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was ended by the program";
    }
    return "ended";
}

// Makes the address fit for the double-quoted href of the message: a & b" becomes a &amp; b&quot;.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

void show_stopped_message(WebKitWebView* view, const std::string& uri) {
    std::string html = fmt::format(
        R"(<!doctype html><html lang="en"><meta charset="utf-8"><title>Quorindel</title>)"
        R"(<body style="font: 16px/1.5 sans-serif; max-width: 34em; margin: 15vh auto; padding: 0 2em">)"
        R"(<h1 style="font-size: 1.4em">This window stopped working</h1>)"
        R"(<p>Its page closed unexpectedly several times in a row. Your library and your progress are kept.</p>)"
        R"(<p><a id="tryAgain" href="{}">Try again</a>, or quit Quorindel and start it again.</p></body></html>)",
        escaped(uri));
    // The page's own address is passed as the content URI, so the view goes on reporting that
    // address while the message is shown.
    webkit_web_view_load_alternate_html(view, html.c_str(), uri.c_str(), nullptr);
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* recovery = static_cast<Recovery*>(data);
    // Runs before the early returns below, so the owner hears of a death even when no reload
    // follows.
    if (recovery->on_lost) recovery->on_lost();
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        std::fprintf(stderr, "The window's web process %s\n", reason_text(reason));
        return;
    }
    // A death during the reload counts as quick, since reloaded_at still holds an older time or 0.
    // Example: the first death gives 1 and a reload, one 10 s after that load finished gives 2 and
    // a reload, and a third during that load gives 3 and the message. Had the second come after 40
    // s, the count would be 1 again.
    bool quick = recovery->reloading ||
                 (recovery->reloaded_at && g_get_monotonic_time() - recovery->reloaded_at < kSoonAfterReloadUs);
    recovery->quick_deaths = quick ? recovery->quick_deaths + 1 : 1;
    const char* uri = webkit_web_view_get_uri(view);
    std::string page = uri ? uri : "";
    if (page.empty()) {
        std::fprintf(stderr, "The window's web process %s before it had a page\n", reason_text(reason));
        return;
    }
    if (recovery->quick_deaths >= kDeathsBeforeGivingUp) {
        std::fprintf(stderr, "The window's web process %s again soon after its page was loaded again; showing a message\n",
                     reason_text(reason));
        // A later try starts with a clean count. With reloading cleared, the end of the message's
        // own load is not taken for the end of a reload.
        recovery->quick_deaths = 0;
        recovery->reloading = false;
        recovery->reloaded_at = 0;
        show_stopped_message(view, page);
        return;
    }
    std::fprintf(stderr, "The window's web process %s; loading its page again\n", reason_text(reason));
    recovery->reloading = true;
    webkit_web_view_reload(view);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* recovery = static_cast<Recovery*>(data);
    if (event != WEBKIT_LOAD_FINISHED || !recovery->reloading) return;
    recovery->reloading = false;
    recovery->reloaded_at = g_get_monotonic_time();
}

}  // namespace

void recover_web_process(WebKitWebView* view, std::function<void()> on_lost) {
    auto* recovery = new Recovery{.on_lost = std::move(on_lost)};
    // The view owns the record and deletes it at its end. Call this once per view: setting the
    // data again would free the first record while its handlers still point to it.
    g_object_set_data_full(G_OBJECT(view), "quorindel-web-process-recovery", recovery,
                           [](gpointer data) { delete static_cast<Recovery*>(data); });
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), recovery);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), recovery);
}

}  // namespace shell::gtk
