// GTK 3 and WebKitGTK behind the shell interface. Every GTK and WebKit call
// happens on the main thread; other threads reach it through g_idle_add.
#include "shell/shell.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <spawn.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "common/json_writer.h"
#include "shell/page_api.h"

// Runs the desktop program. Builder collects plugins, state and hooks; its run method builds the
// plugins, starts GTK, opens the windows, and then stays in the GTK loop until exit. A window's
// page loads its files through serve and calls the program by posting messages with a token, which
// on_message checks and dispatch routes to the program's handler or to a plugin. The answer
// returns through a Reply, whose sink accepts only the first one. Work from other threads enters
// the main thread through run_idle.
extern char** environ;

namespace shell {
namespace fs = std::filesystem;

// ---------------------------------------------------------------- replies

struct Reply::Sink {
    virtual ~Sink() = default;
    // Atomic because a handler may answer from another thread; of two simultaneous answers exactly
    // one gets through.
    std::atomic<bool> answered{false};
    virtual void deliver(common::Result<JsonText> result) = 0;
};

void Reply::send(common::Result<JsonText> result) const {
    // exchange returns the previous value: false for the first answer, true for later ones, which
    // are dropped. A Reply without a sink ignores answers too.
    if (!sink_ || sink_->answered.exchange(true)) return;
    sink_->deliver(std::move(result));
}
void Reply::ok(const Json& value) const { send(JsonText(value)); }
void Reply::ok(JsonText value) const { send(std::move(value)); }
void Reply::error(std::string message) const { send(common::fail(std::move(message))); }

Reply Reply::to(std::function<void(common::Result<Json>)> receive) {
    struct FunctionSink : Sink {
        std::function<void(common::Result<Json>)> receive;
        void deliver(common::Result<JsonText> result) override {
            // An error is passed on as it is; a value arrives as JSON text and is parsed back,
            // because this receiver takes a Json.
            if (!result) return receive(std::unexpected(std::move(result).error()));
            receive(Json::parse(result->text()));
        }
    };
    auto sink = std::make_shared<FunctionSink>();
    sink->receive = std::move(receive);
    return Reply(sink);
}

// The receiver gets the same text a page would get, success or error, as built by
// page_answer_text.
Reply Reply::to_page(std::function<void(std::string)> receive) {
    struct PageTextSink : Sink {
        std::function<void(std::string)> receive;
        void deliver(common::Result<JsonText> result) override { receive(page_answer_text(result)); }
    };
    auto sink = std::make_shared<PageTextSink>();
    sink->receive = std::move(receive);
    return Reply(sink);
}

// Wraps a result in an object with exactly one key: the value 5 becomes {"ok":5}, and an error
// becomes {"err":"..."} with its message escaped as a JSON string. The value is inserted
// unescaped, since JsonText already holds JSON.
std::string page_answer_text(const common::Result<JsonText>& result) {
    if (!result) {
        std::string text = "{\"err\":";
        common::append_json_string(text, result.error().display());
        return text + "}";
    }
    return "{\"ok\":" + result->text() + "}";
}

// The fallback for a plugin that does not override handle. It answers with the full call name, not
// just the command part, so the message shows which plugin was addressed.
void Plugin::handle(App&, const std::string& command, const Call& call, Reply reply) {
    (void)command;
    reply.error(fmt::format("Command {} not found", call.name));
}

// ---------------------------------------------------------------- helpers

namespace {

// Queues a task for the main loop and returns at once; it may be called from any thread. The task
// moves to the heap because it outlives this call, and GLib's destroy notify deletes it after its
// single run. The default priority keeps it from waiting behind redraws, as an ordinary idle
// source would.
void run_idle(std::function<void()> task) {
    auto* heap = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Returns an empty path if the link cannot be read, so a caller that appends to it gets a relative
// path.
fs::path executable_dir() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

// Only an absolute value of the variable counts. With XDG_DATA_HOME set to "data", or unset, the
// result is the fallback under HOME, such as /home/u/.local/share; without HOME it starts at the
// root.
fs::path user_folder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/") / fallback;
}

// Holds the page's reply handle until the answer is sent on the main thread.
struct WebKitSink : Reply::Sink {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    // Takes its own references, because the signal handler returns before a slow command answers.
    // The task queued in post releases them.
    WebKitSink(WebKitScriptMessageReply* r, JSCContext* context)
        : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(context))) {}
    ~WebKitSink() override {
        // A handler that dropped its reply must not leave the page waiting forever.
        if (reply) post(page_answer_text(common::fail("The command ended without an answer")));
    }
    void post(std::string text) {
        // The handles move into the task and the fields become null, which tells the destructor
        // that an answer is on its way. From here the task owns both references.
        auto* r = reply;
        auto* context = js;
        reply = nullptr;
        js = nullptr;
        // Values and replies may be touched only on the main thread, while post can run wherever
        // the handler answered or dropped its last Reply.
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

// Makes the token that ties a page's calls to this run: 24 random bytes written as 48 hex digits.
// The fixed two-digit format keeps leading zeros, so the byte 7 becomes "07".
std::string random_token() {
    std::string token;
    std::ifstream random("/dev/urandom", std::ios::binary);
    unsigned char bytes[24] = {};
    random.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    for (unsigned char b : bytes) token += fmt::format("{:02x}", b);
    return token;
}

// Expects four bytes per pixel with no padding between rows: a 32 by 32 image has rows of 128
// bytes and 4096 bytes in all. The bytes are copied, so the image may go away afterwards; the
// caller must unref the pixbuf.
GdkPixbuf* pixbuf_from(const Image& image) {
    auto* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    auto* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

}  // namespace

// Chooses by the text after the last dot, ignoring case: "/a/Photo.JPG" gives image/jpeg. A
// missing or unknown extension gives application/octet-stream.
std::string content_type_for(std::string_view path) {
    auto dot = path.rfind('.');
    std::string ext = dot == std::string_view::npos ? "" : std::string(path.substr(dot + 1));
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::map<std::string, std::string> types = {
        {"html", "text/html"},        {"htm", "text/html"},           {"js", "text/javascript"},
        {"mjs", "text/javascript"},   {"css", "text/css"},            {"json", "application/json"},
        {"png", "image/png"},         {"jpg", "image/jpeg"},          {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},         {"webp", "image/webp"},         {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},      {"txt", "text/plain"},          {"md", "text/markdown"},
        {"wasm", "application/wasm"}, {"glb", "model/gltf-binary"},   {"woff2", "font/woff2"},
    };
    auto found = types.find(ext);
    return found == types.end() ? "application/octet-stream" : found->second;
}

std::filesystem::path App::resource_dir() const {
    // Steps from the program's folder to its sibling share folder: a program in /opt/x/bin finds
    // its resources in /opt/x/share under the package name.
    return executable_dir().parent_path() / "share" / context_->package_name;
}
std::filesystem::path App::data_dir() const { return user_folder("XDG_DATA_HOME", ".local/share") / context_->identifier; }
std::filesystem::path App::config_dir() const { return user_folder("XDG_CONFIG_HOME", ".config") / context_->identifier; }

// A request for state that was never added ends the process, since there is no object to return.
void App::missing_state(const char* type) {
    std::fprintf(stderr, "state not managed for type '%s'\n", type);
    std::abort();
}

// ---------------------------------------------------------------- the GTK application

namespace {

class GtkApp;
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);

class GtkWindow_ final : public Window {
public:
    GtkWindow_(GtkApp& app, const WindowConfig& config);
    ~GtkWindow_() override;
    const std::string& label() const override { return label_; }
    void show() override { gtk_widget_show(widget_); }
    void hide() override { gtk_widget_hide(widget_); }
    void unminimize() override { gtk_window_deiconify(GTK_WINDOW(widget_)); }
    // Presenting raises the window; the second call puts the keyboard focus into the page, so
    // typing works without a click.
    void set_focus() override {
        gtk_window_present(GTK_WINDOW(widget_));
        gtk_widget_grab_focus(GTK_WIDGET(view_));
    }
    bool is_visible() const override { return gtk_widget_get_visible(widget_); }
    void evaluate_script(const std::string& script) override {
        // The length -1 means the text ends at its null byte. No callback is given, so the
        // script's result and errors are not reported here.
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    void emit(const std::string& event, const JsonText& payload) override {
        // Builds a call such as window.__SHELL_DELIVER__("saved",{"n":1}); the leading test makes
        // it a no-op on a page that has not defined the function, and the event is then lost. The
        // event name is escaped to plain ASCII, with invalid UTF-8 replaced instead of throwing,
        // while the payload goes in as it is.
        evaluate_script(fmt::format("window.__SHELL_DELIVER__&&window.__SHELL_DELIVER__({},{});",
                                    Json(event).dump(-1, ' ', true, Json::error_handler_t::replace), payload.text()));
    }
    // Looks at the address the view shows now, not the one it was created with. The slash at the
    // end of the prefix stops a longer host name that merely begins with ours from matching.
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

    GtkApp& app_;
    std::string label_;
    GtkWidget* widget_ = nullptr;
    WebKitWebView* view_ = nullptr;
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
        // One token serves the whole run: new_content_manager puts it into the page script and
        // on_message compares against it.
        token_ = random_token();
    }

    ~GtkApp() override {
        // Windows go first, because their views use the web context released below.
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
        // The event and payload are copied into the task, so a worker thread may call this and
        // return before the windows are reached.
        run_idle([this, event, payload] {
            for (auto& w : windows_) w->emit(event, payload);
        });
    }

    void exit(int status) override {
        // The status is stored before the quit is queued, so run reads the right value once the
        // loop ends. Queuing also makes a call before the loop starts work: the loop then quits as
        // soon as it reaches the task.
        exit_status_ = status;
        run_idle([] { gtk_main_quit(); });
    }

    common::Status restart() override;

    void run_on_main(std::function<void()> task) override { run_idle(std::move(task)); }

    void run_after(std::chrono::milliseconds delay, std::function<void()> task) override {
        // As in run_idle, GLib owns the heap copy and deletes it after the one run.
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
        // Stops at the first plugin that returns a status; the plugins after it are not built.
        for (auto& plugin : plugins_)
            if (auto status = plugin->on_build(*this)) return status;
        return std::nullopt;
    }

    common::Status create_windows();

    WebKitWebContext* web_context();
    WebKitUserContentManager* new_content_manager();
    // The view an automation client drives: window "main", else the first window.
    WebKitWebView* automation_view() {
        // With no window left the session gets null instead of a view.
        if (windows_.empty()) return nullptr;
        for (auto& w : windows_)
            if (w->label() == "main") return w->view();
        return windows_.front()->view();
    }

    // The event is passed by reference so that the handler can set prevent_close, which on_delete
    // reads afterwards.
    void window_event(Window& window, WindowEvent& event) {
        if (on_window_event_) on_window_event_(*this, window, event);
    }

    void window_destroyed(Window* window) {
        // Erasing the entry deletes the window object, so callers must not touch it afterwards.
        std::erase_if(windows_, [&](const auto& w) { return w.get() == window; });
    }

    // Sends a call to its handler. Names without the "plugin:" prefix go straight to the program's
    // own handler; plugin calls must first pass the context's authority, and without an authority
    // they are all refused.
    void dispatch(const Call& call, Reply reply) {
        if (!call.name.starts_with("plugin:")) {
            if (invoke_handler_) invoke_handler_(*this, call, reply);
            else reply.error(fmt::format("Command {} not found", call.name));
            return;
        }
        if (!context_->authority) return reply.error(fmt::format("Command {} not allowed by ACL", call.name));
        if (auto allowed = context_->authority(call); !allowed) return reply.error(allowed.error().display());
        // The prefix is 7 characters long. In "plugin:deep-link|get_current" the bar is at 16, so
        // the plugin name is the 9 characters from 7, "deep-link", and the command is
        // "get_current". Without a bar the whole rest is the plugin name and the command is empty.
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
    // Refers to the builder's own list, so a plugin added through register_plugin also gets its
    // on_exit call from Builder::run.
    std::vector<std::unique_ptr<Plugin>>& plugins_;
    WindowEventHandler on_window_event_;
    InvokeHandler invoke_handler_;
    std::vector<std::unique_ptr<GtkWindow_>> windows_;
    WebKitWebContext* web_context_ = nullptr;
    AppIndicator* tray_ = nullptr;
    // Pairs each menu entry with its id, so that the shared click handler can find which item was
    // chosen.
    std::vector<std::pair<GtkWidget*, std::string>> tray_items_;
    std::function<void(App&, const std::string&)> on_tray_menu_;
    std::string token_;
    // Atomic because exit may be called from a worker thread while the main thread reads the
    // value.
    std::atomic<int> exit_status_{0};
};

// The program's scheme: files from the context's assets; anything else is 404.
void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    std::string prefix = fmt::format("{}://{}/", kScheme, kHost);
    std::optional<std::string> body;
    std::string key;
    // An address outside the program's own host skips the lookup and ends as a 404, as does a
    // context without assets.
    if (uri.starts_with(prefix)) {
        const char* raw = webkit_uri_scheme_request_get_path(request);
        // Asset keys are unescaped paths with their leading slash, so "/my%20page.html" is looked
        // up as "/my page.html". A malformed escape yields null, turned into an empty key here.
        char* decoded = g_uri_unescape_string(raw ? raw : "/", nullptr);
        key = decoded ? decoded : "";
        g_free(decoded);
        if (app->context().assets) body = app->context().assets->get(key);
    }
    GBytes* bytes = body ? g_bytes_new(body->data(), body->size()) : g_bytes_new(nullptr, 0);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    if (body) {
        std::string type = content_type_for(key);
        webkit_uri_scheme_response_set_content_type(response, type.c_str());
        webkit_uri_scheme_response_set_status(response, 200, "OK");
        const std::string& policy = app->context().content_security_policy;
        // Only documents carry a content policy; scripts, styles and images are governed by that
        // of the page that loads them.
        if (type == "text/html" && !policy.empty()) {
            SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
            soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
            webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
        }
    } else {
        webkit_uri_scheme_response_set_content_type(response, "text/plain");
        webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

WebKitWebContext* GtkApp::web_context() {
    // All windows share one context, created when the first window asks for it. The scheme must be
    // registered before any page loads, which holds because a window needs the context to create
    // its view.
    if (web_context_) return web_context_;
    // An ephemeral manager writes no website data to disk. The first window's setting applies to
    // the others too, since the context is shared.
    bool incognito = !context_->windows.empty() && context_->windows.front().incognito;
    WebKitWebsiteDataManager* data;
    if (incognito) {
        data = webkit_website_data_manager_new_ephemeral();
    } else {
        auto base = data_dir() / "webview";
        auto cache = user_folder("XDG_CACHE_HOME", ".cache") / context_->identifier / "webview";
        data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                               cache.c_str(), nullptr);
    }
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    std::string scheme(kScheme);
    webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), serve, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(web_context_);
    // Pages from this scheme count as secure content, so features that browsers reserve for secure
    // origins work; the next call lets the scheme take part in cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    if (context_->automation) {
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    return web_context_;
}

// A WebDriver session drives the program's own window instead of opening new ones.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->context().product_name.c_str());
    // Zeros stand in for parts the version text lacks, so "3.1" is announced as 3.1.0.
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(app->context().version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                         return static_cast<GtkApp*>(data)->automation_view();
                     }),
                     app);
}

WebKitUserContentManager* GtkApp::new_content_manager() {
    auto* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "shell", nullptr);
    std::string source = page_api_script(*context_, token_);
    for (auto& plugin : plugins_) source += "\n" + plugin->page_script();
    for (auto& script : context_->page_scripts) source += "\n" + script;
    std::string allowed = fmt::format("{}://{}/*", kScheme, kHost);
    const char* allow_list[] = {allowed.c_str(), nullptr};
    // The token is part of this source, so subframes and pages at other addresses do not receive
    // it. Injection at document start makes the API exist before the page's first script runs.
    auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    return manager;
}

common::Status GtkApp::create_windows() {
    for (const auto& config : context_->windows) windows_.push_back(std::make_unique<GtkWindow_>(*this, config));
    return common::ok();
}

// Builds the window, its view and the signal connections, then starts the load. The connections
// come before the load so that the first navigation and the page's first call already reach the
// handlers.
GtkWindow_::GtkWindow_(GtkApp& app, const WindowConfig& config) : app_(app), label_(config.label) {
    widget_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(widget_);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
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
    // The view keeps its own reference to the manager, which is why the pointer still works in the
    // signal connection below.
    g_object_unref(manager);
    if (config.min_width > 0 || config.min_height > 0)
        gtk_widget_set_size_request(GTK_WIDGET(view_), config.min_width, config.min_height);
    auto* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, std::getenv("QUORINDEL_DEVTOOLS") != nullptr);
    gtk_container_add(GTK_CONTAINER(widget_), GTK_WIDGET(view_));

    g_signal_connect(manager, "script-message-with-reply-received::shell", G_CALLBACK(on_message), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_policy), this);
    g_signal_connect(widget_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(widget_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(widget_, "focus-in-event", G_CALLBACK(on_focus), this);
    g_signal_connect(widget_, "focus-out-event", G_CALLBACK(on_focus), this);

    std::string url = fmt::format("{}://{}/{}", kScheme, kHost, config.url);
    // Starts the load and returns; the page arrives later, through the main loop.
    webkit_web_view_load_uri(view_, url.c_str());
    if (config.maximized) gtk_window_maximize(window);
    // show_all makes the view inside visible too. A window configured as hidden is hidden again as
    // a whole, so a later show needs to reveal only the outer widget.
    gtk_widget_show_all(widget_);
    if (!config.visible) gtk_widget_hide(widget_);
}

GtkWindow_::~GtkWindow_() {
    // A null widget means GTK has already destroyed it and on_destroy ran. Otherwise the handlers
    // are removed first, so that destroying the widget does not call on_destroy on an object that
    // is being deleted.
    if (widget_) {
        g_signal_handlers_disconnect_by_data(widget_, this);
        gtk_widget_destroy(widget_);
    }
}

// Asks the handler before closing. TRUE stops GTK and the window stays open; FALSE lets GTK
// destroy the widget, which leads to on_destroy.
gboolean GtkWindow_::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWindow_*>(data);
    WindowEvent event{WindowEventKind::CloseRequested};
    self->app_.window_event(*self, event);
    return event.prevent_close ? TRUE : FALSE;
}

void GtkWindow_::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWindow_*>(data);
    WindowEvent event{WindowEventKind::Destroyed};
    self->app_.window_event(*self, event);
    // Clearing the pointer tells the destructor not to destroy the widget again. The next call
    // deletes self, so it has to come last.
    self->widget_ = nullptr;
    self->app_.window_destroyed(self);
}

gboolean GtkWindow_::on_focus(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<GtkWindow_*>(data);
    // Both focus signals are connected to this handler, and the event itself says which one it is.
    WindowEvent window_event{event->focus_change.in ? WindowEventKind::Focused : WindowEventKind::Unfocused};
    self->app_.window_event(*self, window_event);
    // FALSE lets GTK carry on with its own focus handling.
    return FALSE;
}

gboolean GtkWindow_::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer data) {
    auto* self = static_cast<GtkWindow_*>(data);
    // Created before any check, so every way out of this function answers the page, even if a
    // handler drops its copy: the sink's destructor then sends an error.
    Reply answer(std::make_shared<WebKitSink>(reply, jsc_value_get_context(value)));
    // A message that is not a string becomes a null value below and is refused by the object
    // check.
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    // Bound the nesting depth: the page is ours, but its data comes from outside.
    int deepest = 0;
    // Parsing does not throw here: malformed text gives a discarded value, which is not an object
    // and is refused as well. Elements nested deeper than 256 are left out by the callback.
    Json message = text ? Json::parse(
                              text,
                              [&](int depth, Json::parse_event_t, Json&) {
                                  deepest = std::max(deepest, depth);
                                  return depth <= 256;
                              },
                              false)
                        : Json();
    g_free(text);
    // The order matters: the key lookups need an object, and each key is read only after it is
    // known to exist. A token of another type than string simply compares unequal.
    if (!message.is_object() || !message.contains("token") || message["token"] != self->app_.token() ||
        !message.contains("cmd") || !message["cmd"].is_string()) {
        answer.error("The call did not come from the program's own page");
        return TRUE;
    }
    Call call;
    // The label comes from the window that received the message, so a page cannot name another
    // window as the caller.
    call.window = self->label_;
    call.name = message["cmd"].get<std::string>();
    call.args = message.contains("args") ? message["args"] : Json::object();
    // A missing and a null args both become an empty object, so handlers need not tell them apart.
    if (call.args.is_null()) call.args = Json::object();
    // Plugin commands always get an object; the program's own commands may receive other JSON,
    // such as an array.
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
    // Other decisions, such as those on responses, are left to WebKit. The cast below is valid
    // only for these two types.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto* request = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(request);
    std::string own = fmt::format("{}://{}/", kScheme, kHost);
    // A new-window request is never let through here, even for one of our own pages.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (uri.starts_with(own) || uri == "about:blank"))
        return FALSE;
    // The navigation is cancelled for all remaining addresses; handing one to the system is an
    // extra step below.
    webkit_policy_decision_ignore(decision);
    // Only a real click or key press opens another program. A script that sets the location to an
    // https address is stopped without anything opening.
    if (webkit_navigation_action_is_user_gesture(action)) {
        for (const char* scheme : {"http://", "https://", "mailto:", "tel:"}) {
            if (uri.starts_with(scheme)) {
                // The address is passed as one argument and no shell is involved, so characters
                // such as & or ; in it have no special meaning.
                const char* argv[] = {"xdg-open", uri.c_str(), nullptr};
                g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                              nullptr, nullptr);
                break;
            }
        }
    }
    return TRUE;
}

common::Status GtkApp::create_tray(TrayOptions options) {
    auto* menu = gtk_menu_new();
    // Old entries belong to an earlier menu and must not be matched against the new one.
    tray_items_.clear();
    on_tray_menu_ = std::move(options.on_menu);
    for (const auto& item : options.items) {
        auto* entry = gtk_menu_item_new_with_label(item.text.c_str());
        if (!entry) return common::fail(fmt::format("Could not create the menu item {}", item.id));
        gtk_widget_set_sensitive(entry, item.enabled);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
        tray_items_.emplace_back(entry, item.id);
        g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* activated, gpointer data) {
                             auto* self = static_cast<GtkApp*>(data);
                             for (auto& [widget, id] : self->tray_items_)
                                 if (widget == GTK_WIDGET(activated) && self->on_tray_menu_) {
                                     // Copied because the handler may build the tray again, which
                                     // clears the list that id refers to. For the same reason the
                                     // loop is left right after the call.
                                     std::string chosen = id;
                                     self->on_tray_menu_(*self, chosen);
                                     return;
                                 }
                         }),
                         this);
    }
    gtk_widget_show_all(menu);

    // The indicator takes its icon as a file; keep it in a folder of ours. (Its
    // icon-theme-path road reads past the search path in the fallback icon.)
    std::string icon = "application-x-executable";
    if (options.icon) {
        auto folder = data_dir() / "tray";
        std::error_code ec;
        // A failure here needs no check of its own: the save below then fails too and the theme
        // icon is used.
        fs::create_directories(folder, ec);
        auto* pixbuf = pixbuf_from(*options.icon);
        auto file = folder / (context_->package_name + "-tray.png");
        GError* error = nullptr;
        if (gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr)) icon = file.string();
        else g_error_free(error);
        g_object_unref(pixbuf);
    }
    tray_ = app_indicator_new(context_->identifier.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!tray_) return common::fail("Could not create the tray icon");
    app_indicator_set_title(tray_, options.tooltip.c_str());
    app_indicator_set_menu(tray_, GTK_MENU(menu));
    // An indicator starts out passive, which means hidden, so it has to be activated to appear.
    app_indicator_set_status(tray_, APP_INDICATOR_STATUS_ACTIVE);
    return common::ok();
}

common::Status GtkApp::restart() {
    // The new copy must become the listening instance: stop listening first.
    for (auto& plugin : plugins_) plugin->on_exit(*this);
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return common::fail("Could not find the running program", common::Error(ec.message()));
    // posix_spawn wants a null-terminated array of mutable pointers. They point into exe_text and
    // args_, which must stay unchanged until the call returns. The first argument is replaced by
    // the real program path; the others are passed on as they were.
    std::vector<char*> argv;
    std::string exe_text = exe.string();
    argv.push_back(exe_text.data());
    for (std::size_t i = 1; i < args_.size(); ++i) argv.push_back(args_[i].data());
    argv.push_back(nullptr);
    pid_t pid;
    if (int code = ::posix_spawn(&pid, exe_text.c_str(), nullptr, nullptr, argv.data(), environ); code != 0)
        return common::fail("Could not restart the program", common::Error(std::strerror(code)));
    // Queues the end of the loop, so the caller still gets its result before this process stops.
    // Builder::run then calls on_exit a second time, which plugins have to accept.
    exit(0);
    return common::ok();
}

}  // namespace

// ---------------------------------------------------------------- builder

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

// Each type can be added once; a second value ends the process instead of silently replacing the
// first, which other code may already rely on.
void Builder::add_state(std::type_index type, const char* name, std::shared_ptr<void> value) {
    if (states_.contains(type)) {
        std::fprintf(stderr, "state for type '%s' is already being managed\n", name);
        std::abort();
    }
    states_.emplace(type, std::move(value));
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
    on_window_event_ = std::move(handler);
    return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
    invoke_handler_ = std::move(handler);
    return *this;
}

// Moves the collected state and handlers into the application, so a Builder is good for one run.
// Returns the exit status, or an error if the display, the windows or the setup hook failed.
common::Result<int> Builder::run(Context context, std::vector<std::string> args) {
    auto shared = std::make_shared<const Context>(std::move(context));
    auto app = std::make_unique<GtkApp>(shared, args, std::move(states_), plugins_, std::move(on_window_event_),
                                        std::move(invoke_handler_));
    // Runs before GTK starts, so a second launch that only hands over its arguments can end
    // without a display or a window.
    if (auto status = app->build_plugins()) return *status;

    // GTK is given no arguments, so it does not interpret or remove any of the program's own.
    int argc = 0;
    if (!gtk_init_check(&argc, nullptr)) return common::fail("cannot open the display");
    QD_TRY(app->create_windows());

    std::optional<common::Error> setup_error;
    if (setup_) {
        auto hook = std::move(setup_);
        // Queued so that the hook runs inside the loop, where gtk_main_quit has something to end,
        // and after the windows exist. The locals captured by reference stay valid because
        // gtk_main blocks in this function.
        app->run_on_main([&, hook] {
            auto done = hook(*app);
            if (!done) {
                setup_error = common::Error("Failed to setup app",
                                            done.error().context("error encountered during setup hook"));
                gtk_main_quit();
            }
        });
    }
    gtk_main();
    for (auto& plugin : plugins_) plugin->on_exit(*app);
    // Worker threads may still hold the application: it lives until the process ends.
    int status = app->exit_status();
    (void)app.release();
    (void)new std::vector<std::unique_ptr<Plugin>>(std::move(plugins_));
    // A setup failure takes precedence over the stored status, which is still 0 unless exit was
    // called.
    if (setup_error) return common::fail(*setup_error);
    return status;
}

}  // namespace shell
