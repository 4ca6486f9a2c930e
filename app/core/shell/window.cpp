// The program's windows: a WebKit view each, its signals and the page's calls.
#include "shell/internal/gtk_app.h"
#include "shell/internal/software_gl.h"
#include "shell/internal/web_process_recovery.h"
#include "shell/page_message.h"

#include <cstdlib>

namespace shell {
namespace gtk {

common::Status GtkApp::create_windows() {
    for (const auto& config : context_->windows) windows_.push_back(std::make_unique<GtkWindow_>(*this, config));
    return common::ok();
}

GtkWindow_::GtkWindow_(GtkApp& app, const WindowConfig& config) : app_(app), label_(config.label) {
    widget_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(widget_);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    // One positive value is enough to set both hints; a 0 in the other sets no lower limit for
    // that side.
    if (config.min_width > 0 || config.min_height > 0) {
        GdkGeometry geometry{};
        geometry.min_width = config.min_width;
        geometry.min_height = config.min_height;
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_role(window, config.label.c_str());
    if (app.context().default_icon) {
        auto* icon = pixbuf_from(*app.context().default_icon);
        gtk_window_set_icon(window, icon);
        g_object_unref(icon);
    }

    auto* manager = app.new_content_manager();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(),
                                         "user-content-manager", manager, "is-controlled-by-automation",
                                         app.context().automation ? TRUE : FALSE, nullptr));
    // The view holds its own reference to the manager, so ours can go; the manager is still there
    // for the signal connected below.
    g_object_unref(manager);
    if (config.min_width > 0 || config.min_height > 0)
        gtk_widget_set_size_request(GTK_WIDGET(view_), config.min_width, config.min_height);
    auto* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, std::getenv("QUORINDEL_DEVTOOLS") != nullptr);
    // The policy is set before the first load, so the page is never drawn with GL on a machine
    // that has only software rendering.
    if (only_software_gl())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The container takes over the view's floating reference; from here on the view lives and dies
    // with the window widget.
    gtk_container_add(GTK_CONTAINER(widget_), GTK_WIDGET(view_));

    g_signal_connect(manager, "script-message-with-reply-received::shell", G_CALLBACK(on_message), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    // A key press the view does not take for its page (one the page left
    // unhandled comes back to the view again, as does any key while a page
    // dialog is up) reaches the handlers connected after the view's own.
    g_signal_connect(view_, "key-press-event", G_CALLBACK(on_key_press_offered), this);
    g_signal_connect_after(view_, "key-press-event", G_CALLBACK(on_key_press_not_taken), this);
    // Scripts handed over while the page is gone wait for the new one.
    recover_web_process(view_, [this] { loaded_ = false; });
    g_signal_connect(widget_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(widget_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(widget_, "focus-in-event", G_CALLBACK(on_focus), this);
    g_signal_connect(widget_, "focus-out-event", G_CALLBACK(on_focus), this);

    std::string url = fmt::format("{}://{}/{}", kScheme, kHost, config.url);
    // Loading starts after the handlers are connected, so they see the first page's policy
    // decisions and load events too.
    webkit_web_view_load_uri(view_, url.c_str());
    if (config.maximized) gtk_window_maximize(window);
    // Everything is shown first and only the top window hidden again, so that showing that one
    // widget later is enough to bring up the view inside it.
    gtk_widget_show_all(widget_);
    if (!config.visible) gtk_widget_hide(widget_);
}

// widget_ is null when GTK has already destroyed the window. Otherwise the handlers go first, or
// gtk_widget_destroy would run on_destroy and call back into the app for an object that is being
// taken down.
GtkWindow_::~GtkWindow_() {
    if (widget_) {
        g_signal_handlers_disconnect_by_data(widget_, this);
        gtk_widget_destroy(widget_);
    }
}

// The app may set prevent_close while it handles the event. TRUE then stops GTK; FALSE lets its
// default handling destroy the window, which leads to on_destroy.
gboolean GtkWindow_::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWindow_*>(data);
    WindowEvent event{WindowEventKind::CloseRequested};
    self->app_.window_event(*self, event);
    return event.prevent_close ? TRUE : FALSE;
}

// The event goes out while widget_ is still set. Clearing it keeps the destructor from destroying
// the widget a second time, and window_destroyed comes last because self is not touched after it,
// so the app may drop the window there.
void GtkWindow_::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWindow_*>(data);
    WindowEvent event{WindowEventKind::Destroyed};
    self->app_.window_event(*self, event);
    self->widget_ = nullptr;
    self->app_.window_destroyed(self);
}

// Serves both focus signals and tells them apart by the event's own flag; FALSE leaves GTK's
// handling of the focus in place.
gboolean GtkWindow_::on_focus(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<GtkWindow_*>(data);
    WindowEvent window_event{event->focus_change.in ? WindowEventKind::Focused : WindowEventKind::Unfocused};
    self->app_.window_event(*self, window_event);
    return FALSE;
}

// Together with on_key_press_not_taken this counts the presses the view took for its page. A press
// the page leaves unhandled adds 1 on its way in, then 1 more and minus 1 when it comes back, so
// it still counts once.
gboolean GtkWindow_::on_key_press_offered(GtkWidget*, GdkEvent*, gpointer data) {
    ++static_cast<GtkWindow_*>(data)->keys_handed_over_;
    return FALSE;  // on to the view
}

gboolean GtkWindow_::on_key_press_not_taken(GtkWidget*, GdkEvent*, gpointer data) {
    --static_cast<GtkWindow_*>(data)->keys_handed_over_;
    return FALSE;
}

void GtkWindow_::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWindow_*>(data);
    // The count belongs to one page, so it starts at 0 as soon as a new one is committed, before
    // that page can ask for it.
    if (event == WEBKIT_LOAD_COMMITTED) self->keys_handed_over_ = 0;
    // Waiting scripts run at the first finished load only, until a lost web process sets loaded_
    // back to false.
    if (event != WEBKIT_LOAD_FINISHED || self->loaded_) return;
    self->loaded_ = true;
    // The list is moved out before it is run, so scripts added to waiting_scripts_ meanwhile
    // cannot disturb the loop.
    auto scripts = std::move(self->waiting_scripts_);
    self->waiting_scripts_.clear();
    for (const auto& script : scripts) self->evaluate_now(script);
}

// Checks a call from the page in steps, token first, and passes it to the app's dispatch only at
// the end. Each refusal answers with an error, and TRUE tells WebKit that the reply is taken care
// of here.
gboolean GtkWindow_::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer data) {
    auto* self = static_cast<GtkWindow_*>(data);
    Reply answer(std::make_shared<WebKitSink>(reply, jsc_value_get_context(value)));
    // A value that is not a string becomes a null Json and is refused by the object check below.
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    // The page is ours, but its data comes from outside.
    Json message = text ? parse_page_message(text) : Json();
    g_free(text);
    // The order matters: contains and the lookups are reached only for an object, and a key is
    // read only once it is known to be there.
    if (!message.is_object() || !message.contains("token") || message["token"] != self->app_.token() ||
        !message.contains("cmd") || !message["cmd"].is_string()) {
        answer.error("The call did not come from the program's own page");
        return TRUE;
    }
    // Answered by the window itself, which holds the count; it needs the token but does not go
    // through the local page check or dispatch.
    if (message["cmd"] == "window:keys_handed_over") {
        answer.ok(Json(self->keys_handed_over_));
        return TRUE;
    }
    Call call;
    call.window = self->label_;
    call.name = message["cmd"].get<std::string>();
    call.args = message.contains("args") ? message["args"] : Json::object();
    // Missing and null arguments both become {}. Anything else that is not an object, such as [1],
    // is refused for "plugin:" commands and passed on unchanged for the others.
    if (call.args.is_null()) call.args = Json::object();
    if (!call.args.is_object() && call.name.starts_with("plugin:")) {
        answer.error(fmt::format("Invalid arguments for command {}: expected an object", call.name));
        return TRUE;
    }
    call.local = self->local_page();
    if (!call.local) {
        answer.error(fmt::format("Command {} not allowed by ACL", call.name));
        return TRUE;
    }
    self->app_.dispatch(call, answer);
    return TRUE;
}

// The window stays on the program's own pages: a link to the web, or one that
// opens a new window, goes to the system handler; a dropped file is not opened.
gboolean GtkWindow_::on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer) {
    // FALSE leaves other decisions, such as those about a response, to WebKit's default. The cast
    // below relies on this check, as only these two types carry a navigation action.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto* request = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(request);
    // The closing slash is part of the comparison; without it a longer host name that merely
    // begins with kHost would pass as our own.
    std::string own = fmt::format("{}://{}/", kScheme, kHost);
    // A frame of the page's own markup (srcdoc) is the page's too.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (uri.starts_with(own) || uri == "about:blank" || uri == "about:srcdoc"))
        return FALSE;
    // A file the page itself made (a blob of its own origin) is offered as a
    // download through its link's download attribute.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri.starts_with("blob:" + own)) return FALSE;
    webkit_policy_decision_ignore(decision);
    // A navigation without a click or key press behind it is dropped silently, so a script cannot
    // open other programs by itself. With one, schemes outside the list, such as file:, are
    // dropped as well.
    if (webkit_navigation_action_is_user_gesture(action)) {
        for (const char* scheme : {"http://", "https://", "mailto:", "tel:"}) {
            if (uri.starts_with(scheme)) {
                // The address is a single argument with no shell in between, so characters such as
                // & or ; in it have no special meaning. A failed start is ignored.
                const char* argv[] = {"xdg-open", uri.c_str(), nullptr};
                g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                              nullptr, nullptr);
                break;
            }
        }
    }
    return TRUE;
}

}  // namespace gtk
}  // namespace shell
