// The GTK application and window behind the shell interface, shared by the
// files that implement it (gtk_app.cpp, window.cpp, scheme_server.cpp,
// tray.cpp, call_replies.cpp, builder.cpp). Every GTK and WebKit call happens on the
// main thread; other threads reach it through run_idle.
#pragma once

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "shell/shell.h"

namespace shell {

struct Reply::Sink {
    virtual ~Sink() = default;
    std::atomic<bool> answered{false};
    virtual void deliver(common::Result<JsonText> result) = 0;
};

namespace gtk {

// Runs the task once on the main thread.
void run_idle(std::function<void()> task);
// The folder of the running program.
std::filesystem::path executable_dir();
// An XDG base folder: the variable's absolute path, else "~/{fallback}".
std::filesystem::path user_folder(const char* variable, const char* fallback);
// 48 random hexadecimal characters.
std::string random_token();
GdkPixbuf* pixbuf_from(const Image& image);

// Holds the page's reply handle until the answer is sent on the main thread.
struct WebKitSink : Reply::Sink {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    WebKitSink(WebKitScriptMessageReply* r, JSCContext* context)
        : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(context))) {}
    ~WebKitSink() override {
        // A handler that dropped its reply must not leave the page waiting forever.
        if (reply) post(page_answer_text(common::fail("The command ended without an answer")));
    }
    void post(std::string text) {
        auto* r = reply;
        auto* context = js;
        reply = nullptr;
        js = nullptr;
        run_idle([r, context, text = std::move(text)] {
            JSCValue* value = jsc_value_new_string(context, text.c_str());
            webkit_script_message_reply_return_value(r, value);
            g_object_unref(value);
            g_object_unref(context);
            webkit_script_message_reply_unref(r);
        });
    }
    void deliver(common::Result<JsonText> result) override { post(page_answer_text(result)); }
};

class GtkApp;

class GtkWindow_ final : public Window {
public:
    GtkWindow_(GtkApp& app, const WindowConfig& config);
    ~GtkWindow_() override;
    const std::string& label() const override { return label_; }
    void show() override { gtk_widget_show(widget_); }
    void hide() override { gtk_widget_hide(widget_); }
    void unminimize() override { gtk_window_deiconify(GTK_WINDOW(widget_)); }
    void set_focus() override {
        gtk_window_present(GTK_WINDOW(widget_));
        gtk_widget_grab_focus(GTK_WIDGET(view_));
    }
    bool is_visible() const override { return gtk_widget_get_visible(widget_); }
    // A script handed over before the page has finished loading is kept and
    // evaluated once it has: on a busy machine the page can take longer to
    // load than a caller's delay, and a script evaluated in the blank page
    // before it would be lost with that page.
    void evaluate_script(const std::string& script) override {
        if (loaded_) evaluate_now(script);
        else waiting_scripts_.push_back(script);
    }
    void emit(const std::string& event, const JsonText& payload) override {
        evaluate_now(fmt::format("window.__SHELL_DELIVER__&&window.__SHELL_DELIVER__({},{});",
                                 Json(event).dump(-1, ' ', true, Json::error_handler_t::replace), payload.text()));
    }
    bool local_page() const {
        const char* uri = webkit_web_view_get_uri(view_);
        std::string prefix = fmt::format("{}://{}/", kScheme, kHost);
        return uri && std::string_view(uri).starts_with(prefix);
    }
    void* native_window() const override { return widget_; }
    WebKitWebView* view() const { return view_; }

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_focus(GtkWidget*, GdkEvent* event, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_key_press_offered(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_key_press_not_taken(GtkWidget*, GdkEvent*, gpointer self);
    void evaluate_now(const std::string& script) {
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    GtkApp& app_;
    std::string label_;
    GtkWidget* widget_ = nullptr;
    // Key presses the view has taken for its page since the page was
    // committed. The view holds keys back while its page is busy, and clicks
    // go on a road of their own, so the page asks for this to know how many
    // keys are still coming.
    std::int64_t keys_handed_over_ = 0;
    WebKitWebView* view_ = nullptr;
    bool loaded_ = false;
    std::vector<std::string> waiting_scripts_;
};

class GtkApp final : public App {
public:
    GtkApp(std::shared_ptr<const Context> context, std::vector<std::string> args,
           std::map<std::type_index, std::shared_ptr<void>> states, std::vector<std::unique_ptr<Plugin>>& plugins,
           WindowEventHandler on_window_event, InvokeHandler invoke_handler)
        : plugins_(plugins), on_window_event_(std::move(on_window_event)), invoke_handler_(std::move(invoke_handler)) {
        context_ = std::move(context);
        args_ = std::move(args);
        states_ = std::move(states);
        token_ = random_token();
    }

    ~GtkApp() override {
        windows_.clear();
        if (tray_) g_object_unref(tray_);
        if (web_context_) g_object_unref(web_context_);
    }

    Window* window(std::string_view label) override {
        for (auto& w : windows_)
            if (w->label() == label) return w.get();
        return nullptr;
    }

    void emit(const std::string& event, const JsonText& payload) override {
        run_idle([this, event, payload] {
            for (auto& w : windows_) w->emit(event, payload);
        });
    }

    void exit(int status) override {
        exit_status_ = status;
        run_idle([] { gtk_main_quit(); });
    }

    common::Status restart() override;

    void run_on_main(std::function<void()> task) override { run_idle(std::move(task)); }

    void run_after(std::chrono::milliseconds delay, std::function<void()> task) override {
        auto* heap = new std::function<void()>(std::move(task));
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    common::Status create_tray(TrayOptions options) override;

    // Plugins built before the event loop, in order; one may end the process.
    std::optional<int> build_plugins() {
        for (auto& plugin : plugins_)
            if (auto status = plugin->on_build(*this)) return status;
        return std::nullopt;
    }

    common::Status create_windows();

    WebKitWebContext* web_context();
    WebKitUserContentManager* new_content_manager();
    // The view an automation client drives: window "main", else the first window.
    WebKitWebView* automation_view() {
        if (windows_.empty()) return nullptr;
        for (auto& w : windows_)
            if (w->label() == "main") return w->view();
        return windows_.front()->view();
    }

    void window_event(Window& window, WindowEvent& event) {
        if (on_window_event_) on_window_event_(*this, window, event);
    }

    void window_destroyed(Window* window) {
        std::erase_if(windows_, [&](const auto& w) { return w.get() == window; });
    }

    void dispatch(const Call& call, Reply reply) {
        if (!call.name.starts_with("plugin:")) {
            if (invoke_handler_) invoke_handler_(*this, call, reply);
            else reply.error(fmt::format("Command {} not found", call.name));
            return;
        }
        if (!context_->authority) return reply.error(fmt::format("Command {} not allowed by ACL", call.name));
        if (auto allowed = context_->authority(call); !allowed) return reply.error(allowed.error().display());
        auto bar = call.name.find('|');
        std::string plugin_name = call.name.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
        std::string command = bar == std::string::npos ? "" : call.name.substr(bar + 1);
        for (auto& plugin : plugins_)
            if (plugin->name() == plugin_name) return plugin->handle(*this, command, call, reply);
        reply.error(fmt::format("Command {} not found", call.name));
    }

    const std::string& token() const { return token_; }
    int exit_status() const { return exit_status_; }
    void register_plugin(std::unique_ptr<Plugin> plugin) override { plugins_.push_back(std::move(plugin)); }
    Plugin* plugin(std::string_view name) override {
        for (auto& p : plugins_)
            if (p->name() == name) return p.get();
        return nullptr;
    }

private:
    std::vector<std::unique_ptr<Plugin>>& plugins_;
    WindowEventHandler on_window_event_;
    InvokeHandler invoke_handler_;
    std::vector<std::unique_ptr<GtkWindow_>> windows_;
    WebKitWebContext* web_context_ = nullptr;
    AppIndicator* tray_ = nullptr;
    std::vector<std::pair<GtkWidget*, std::string>> tray_items_;
    std::function<void(App&, const std::string&)> on_tray_menu_;
    std::string token_;
    std::atomic<int> exit_status_{0};
};

// Answers a request of the program's scheme.
void serve(WebKitURISchemeRequest* request, gpointer data);
// File downloads the page starts are saved where the learner picks.
void watch_downloads(WebKitWebContext* context);
// A WebDriver session drives the program's own window instead of opening new ones.
void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer data);

}  // namespace gtk
}  // namespace shell
