// The desktop shell: one GTK window per configured label hosting a WebKitGTK
// view, the program's own URI scheme serving its embedded files, calls from
// the page to the core, events from the core to the page, managed state,
// plugins (single instance among them) and the tray.
//
// Threads: the builder, the setup hook, window-event handlers and tray
// handlers run on the main thread. `Reply`, `App::emit`, `App::exit`,
// `App::run_on_main` and `App::state` may be used from any thread; window
// methods only on the main thread (use `run_on_main` from elsewhere).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/json_text.h"

namespace shell {

using Json = nlohmann::json;

class App;

// The answer to one call from the page. Copyable; the first answer counts,
// later ones are ignored. May be sent from any thread. A value travels as
// its compact JSON text (see JsonText), so a record keeps its member order.
class Reply {
public:
    struct Sink;
    explicit Reply(std::shared_ptr<Sink> sink) : sink_(std::move(sink)) {}
    void ok(const Json& value) const;
    void ok(JsonText value) const;
    void error(std::string message) const;
    void send(common::Result<JsonText> result) const;

    // A reply that hands the answer, read back as a value, to a function
    // (tests, internal callers).
    static Reply to(std::function<void(common::Result<Json>)> receive);
    // A reply that hands over the exact text the page would receive.
    static Reply to_page(std::function<void(std::string)> receive);

private:
    std::shared_ptr<Sink> sink_;
};

// The text the page receives for an answer: {"ok":<value>} or {"err":"<message>"},
// the message holding the error with its causes.
std::string page_answer_text(const common::Result<JsonText>& result);

// One call from the page: `window.__SHELL__.invoke(name, args)`.
struct Call {
    std::string window;  // label of the calling window
    std::string name;
    Json args;           // an object for plugin calls; program commands may get any JSON value
    bool local = false;  // the page was served from the program's own scheme
};

// Files served under the program's scheme, keyed "/index.html".
class Assets {
public:
    virtual ~Assets() = default;
    virtual std::optional<std::string> get(std::string_view key) const = 0;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

struct WindowConfig {
    std::string label;
    std::string title;
    std::string url;  // path under the program's scheme, e.g. "index.html"
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool drag_drop = false;  // whether the shell itself takes dropped files
    bool incognito = false;
};

// Decides whether a "plugin:" call may run; its error is the page's rejection.
using Authority = std::function<common::Status(const Call&)>;

// What the program hands the shell when it runs (the application context).
struct Context {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string package_name;
    std::vector<WindowConfig> windows;
    Json plugins = Json::object();  // per-plugin settings by plugin key
    std::shared_ptr<const Assets> assets;
    std::optional<Image> default_icon;
    Authority authority;                   // none: every plugin call is refused
    // Per-plugin scopes, e.g. "opener": {"allow": [{"url": "https://*"}], "deny": []}.
    Json plugin_scopes = Json::object();
    std::vector<std::string> page_scripts;  // run in every page after the shell's own API
    // Sent with every HTML page served under the program's scheme; empty: none.
    std::string content_security_policy;
    // Lets a WebDriver drive the windows through WebKit's automation (test runs only).
    bool automation = false;
    // {host, PEM certificate file}: that server certificate is accepted for
    // the host though no trusted authority signed it (test runs only).
    std::vector<std::pair<std::string, std::string>> allowed_certificates;
};

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused };

class Window;

struct WindowEvent {
    WindowEventKind kind;
    // For CloseRequested: set to keep the window open.
    bool prevent_close = false;
};

using InvokeHandler = std::function<void(App&, const Call&, Reply)>;
using WindowEventHandler = std::function<void(App&, Window&, WindowEvent&)>;
using SetupHook = std::function<common::Status(App&)>;

// A shell plugin. Its commands are reached as "plugin:{name}|{command}".
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string name() const = 0;
    // Runs while the application is built, before any window exists.
    // Returning an exit status ends the process at once with it.
    virtual std::optional<int> on_build(App&) { return std::nullopt; }
    virtual void handle(App& app, const std::string& command, const Call& call, Reply reply);
    // The event loop has ended, or the program restarts itself.
    virtual void on_exit(App&) {}
    // JavaScript added to every page after the shell's own page API.
    virtual std::string page_script() const { return {}; }
};

class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void unminimize() = 0;
    virtual void set_focus() = 0;
    virtual bool is_visible() const = 0;
    virtual void evaluate_script(const std::string& script) = 0;
    virtual void emit(const std::string& event, const JsonText& payload) = 0;
    // The GtkWindow, for dialogs placed over it.
    virtual void* native_window() const = 0;
};

struct TrayItem {
    std::string id;
    std::string text;
    bool enabled = true;
};

struct TrayOptions {
    std::string tooltip;
    std::vector<TrayItem> items;
    std::optional<Image> icon;
    std::function<void(App&, const std::string& item_id)> on_menu;
};

class App {
public:
    virtual ~App() = default;

    const Context& context() const { return *context_; }
    const std::vector<std::string>& args() const { return args_; }

    // Managed state registered by the builder; every type exists once.
    template <class T>
    T& state() const {
        auto found = states_.find(std::type_index(typeid(T)));
        if (found == states_.end()) missing_state(typeid(T).name());
        return *static_cast<T*>(found->second.get());
    }
    // The managed state of type T, or null when the builder managed none.
    template <class T>
    T* find_state() const {
        auto found = states_.find(std::type_index(typeid(T)));
        return found == states_.end() ? nullptr : static_cast<T*>(found->second.get());
    }

    virtual Window* window(std::string_view label) = 0;
    // Sends an event to every window's page. Any thread.
    virtual void emit(const std::string& event, const JsonText& payload) = 0;
    // Ends the event loop; the process then exits with `status`. Any thread.
    virtual void exit(int status) = 0;
    // Starts a new copy of the program with the same arguments and exits.
    virtual common::Status restart() = 0;
    virtual void run_on_main(std::function<void()> task) = 0;
    // Runs `task` on the main loop after `delay`.
    virtual void run_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    virtual common::Status create_tray(TrayOptions options) = 0;
    virtual Plugin* plugin(std::string_view name) = 0;
    // Adds a plugin while the application runs (main thread).
    virtual void register_plugin(std::unique_ptr<Plugin> plugin) = 0;

    // Folder of the files installed with the program.
    std::filesystem::path resource_dir() const;
    // Folder of the running program.
    std::filesystem::path program_dir() const;
    // Per-user folders: the user's data and configuration folders joined with the identifier.
    std::filesystem::path data_dir() const;
    std::filesystem::path config_dir() const;

protected:
    [[noreturn]] static void missing_state(const char* type);

    std::shared_ptr<const Context> context_;
    std::vector<std::string> args_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
};

class Builder {
public:
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    template <class T>
    Builder& manage(std::unique_ptr<T> value) {
        add_state(std::type_index(typeid(T)), typeid(T).name(), std::shared_ptr<void>(std::move(value)));
        return *this;
    }
    Builder& setup(SetupHook hook);
    Builder& on_window_event(WindowEventHandler handler);
    Builder& invoke_handler(InvokeHandler handler);

    // Builds the application and runs the event loop on this thread until it
    // ends. The result is the exit status asked for, or the reason the
    // application could not be built or run.
    common::Result<int> run(Context context, std::vector<std::string> args);

private:
    void add_state(std::type_index type, const char* name, std::shared_ptr<void> value);

    std::vector<std::unique_ptr<Plugin>> plugins_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
    SetupHook setup_;
    WindowEventHandler on_window_event_;
    InvokeHandler invoke_handler_;
};

// The name of the program's own URI scheme and its host.
inline constexpr std::string_view kScheme = "app";
inline constexpr std::string_view kHost = "localhost";

// Content type for a served file, by its extension.
std::string content_type_for(std::string_view path);

}  // namespace shell
