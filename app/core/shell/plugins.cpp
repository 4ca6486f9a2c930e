/*
 * Implements the plugins for single launch, deep links, opening URLs, process control and updates.
 * While plugins are built, a launch either hands its arguments to the running instance and ends,
 * or listens on the socket itself. Arguments received later go to the callback and then to the
 * deep-link plugin, which keeps the matching URLs and announces them to the page. Page commands
 * arrive in handle, and those a plugin does not know go on to the base class.
 */
#include "shell/plugins.h"

#include "common/text_case.h"
#include "front_end/page_scripts.h"

#include <fnmatch.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>

namespace shell::plugins {
namespace {

class SingleInstance : public Plugin {
public:
    using Callback = std::function<void(App&, const std::vector<std::string>&, const std::string&)>;
    explicit SingleInstance(Callback callback) : callback_(std::move(callback)) {}
    std::string name() const override { return "single-instance"; }

    // A returned number ends the process with that status: 0 once the running instance has the
    // message, 1 when it did not take it. No value means the launch goes on, also when the socket
    // cannot be used.
    std::optional<int> on_build(App& app) override {
        auto path = single_instance::socket_path(app.context().identifier);
        if (!path) return alone(path.error());
        char cwd[4096];
        single_instance::Message message{app.args(), ::getcwd(cwd, sizeof cwd) ? cwd : ""};
        // Two rounds settle a race between launches. If nobody answers in the first round but bind
        // fails because another launch was quicker, the second round's notify reaches that launch.
        // A second failed bind starts the program without a listener.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto notified = single_instance::notify(*path, message);
            if (!notified) return alone(notified.error());
            if (*notified == single_instance::Notified::Delivered) return 0;
            if (*notified == single_instance::Notified::NotTaken) {
                std::fprintf(stderr, "The running %s did not take the request; try again in a moment.\n",
                             app.context().product_name.c_str());
                return 1;
            }
            auto listener = single_instance::Listener::bind(*path, [this, &app](single_instance::Message received) {
                if (callback_) callback_(app, received.args, received.cwd);
                // The deep-link plugin is looked up when a message arrives, not when the listener
                // is made, so the order in which the two are registered does not matter.
                if (auto* links = dynamic_cast<DeepLink*>(app.plugin("deep-link"))) links->open_urls(app, received.args);
            });
            if (listener) {
                listener_ = std::move(*listener);
                return std::nullopt;
            }
            // Another launch may have bound the socket a moment ago: hand over to it.
            if (attempt == 1) return alone(listener.error());
        }
        return std::nullopt;
    }

    // Destroying the listener also ends the use of the App reference its callback captured.
    void on_exit(App&) override { listener_.reset(); }

private:
    std::optional<int> alone(const common::Error& error) {
        std::fprintf(stderr, "single_instance failed to notify - launching normally: %s\n", error.display().c_str());
        return std::nullopt;
    }

    Callback callback_;
    std::unique_ptr<single_instance::Listener> listener_;
};

class Opener : public Plugin {
public:
    std::string name() const override { return "opener"; }
    std::string page_script() const override {
        return front_end::page_script("opener.js");
    }
    void handle(App& app, const std::string& command, const Call& call, Reply reply) override {
        if (command != "open_url") return Plugin::handle(app, command, call, reply);
        auto url = call.args.value("url", Json()).is_string() ? call.args["url"].get<std::string>() : "";
        // The scope check must stay ahead of the spawn, since the URL comes from the page.
        if (!url_in_opener_scope(app.context().plugin_scopes, url)) return reply.error(fmt::format("Not allowed to open url {}", url));
        // The URL is one argument of its own and no shell reads it, so characters such as & or ;
        // have no special meaning.
        const char* argv[] = {"xdg-open", url.c_str(), nullptr};
        GError* error = nullptr;
        if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                           &error)) {
            std::string text = error->message;
            g_error_free(error);
            return reply.error(fmt::format("Could not open {}: {}", url, text));
        }
        // Success means that xdg-open was started; its own result is not waited for.
        reply.ok(nullptr);
    }
};

class Process : public Plugin {
public:
    std::string name() const override { return "process"; }
    std::string page_script() const override {
        return front_end::page_script("process.js");
    }
    void handle(App& app, const std::string& command, const Call& call, Reply reply) override {
        if (command == "restart") {
            auto restarted = app.restart();
            if (!restarted) return reply.error(restarted.error().display());
            return reply.ok(nullptr);
        }
        if (command == "exit") {
            // A missing code or one that is not an integer counts as 0, so "2" sent as a string
            // exits with 0.
            int code = call.args.value("code", Json(0)).is_number_integer() ? call.args["code"].get<int>() : 0;
            app.exit(code);
            return reply.ok(nullptr);
        }
        Plugin::handle(app, command, call, reply);
    }
};

class Updater : public Plugin {
public:
    std::string name() const override { return "updater"; }
    void handle(App& app, const std::string& command, const Call& call, Reply reply) override {
        // The known update commands get a clear refusal, so the page can tell this from an unknown
        // command.
        if (command == "check" || command == "download" || command == "install" || command == "download_and_install")
            return reply.error("Self-update is not available on this system");
        Plugin::handle(app, command, call, reply);
    }
};

}  // namespace

std::unique_ptr<Plugin> single_instance(
    std::function<void(App&, const std::vector<std::string>&, const std::string&)> on_second_instance) {
    return std::make_unique<SingleInstance>(std::move(on_second_instance));
}

std::optional<int> DeepLink::on_build(App& app) {
    const Json& config = app.context().plugins;
    if (config.contains("deep-link")) {
        auto schemes = config["deep-link"].value("desktop", Json::object()).value("schemes", Json::array());
        for (const auto& scheme : schemes)
            if (scheme.is_string()) schemes_.push_back(scheme.get<std::string>());
    }
    // Must follow the loop above: urls_in compares with schemes_, and without configured schemes
    // it finds nothing.
    current_ = urls_in(app.args());
    return std::nullopt;
}

// Starts at 1 because the first argument is the program itself. An argument counts when it has at
// most 8192 bytes, no control characters, and a known scheme with something after the colon. With
// the scheme "app", "APP:x" is taken as it stands, while "app:" alone is not.
std::vector<std::string> DeepLink::urls_in(const std::vector<std::string>& args) const {
    std::vector<std::string> urls;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const auto& arg = args[i];
        if (arg.size() > 8192) continue;
        // The cast matters where char is signed: bytes of UTF-8 letters would be negative there
        // and fail the comparison.
        bool printable = std::all_of(arg.begin(), arg.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f; });
        if (!printable) continue;
        for (const auto& scheme : schemes_) {
            std::string prefix = scheme + ":";
            if (arg.size() > prefix.size() && common::ascii_iequals(std::string_view(arg).substr(0, prefix.size()), prefix)) {
                urls.push_back(arg);
                // One match is enough; going on could add the same argument twice if a scheme is
                // listed twice.
                break;
            }
        }
    }
    return urls;
}

void DeepLink::open_urls(App& app, const std::vector<std::string>& args) {
    auto urls = urls_in(args);
    // A launch without links leaves the earlier URLs in current_.
    if (urls.empty()) return;
    // Stored before the event goes out, so a page that answers it with get_current finds the new
    // URLs.
    current_ = urls;
    app.emit("deep-link://new-url", Json(urls));
}

void DeepLink::handle(App& app, const std::string& command, const Call& call, Reply reply) {
    if (command == "get_current") return reply.ok(current_.empty() ? Json(nullptr) : Json(current_));
    Plugin::handle(app, command, call, reply);
}

std::string DeepLink::page_script() const {
    return front_end::page_script("deep_link.js");
}

std::unique_ptr<Plugin> deep_link() { return std::make_unique<DeepLink>(); }
// A URL passes when at least one allow pattern matches and no deny pattern does, so deny wins. A
// missing opener scope or allow list refuses everything.
bool url_in_opener_scope(const Json& scopes, const std::string& url) {
    if (!scopes.is_object() || !scopes.contains("opener")) return false;
    auto matches = [&](const Json& entries) {
        if (!entries.is_array()) return false;
        for (const auto& entry : entries) {
            if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string()) continue;
            // With flags 0 a * also matches slashes: "docs:*" covers "docs:a/b". The pattern must
            // fit the whole URL, not just its beginning.
            if (::fnmatch(entry["url"].get<std::string>().c_str(), url.c_str(), 0) == 0) return true;
        }
        return false;
    };
    const Json& scope = scopes["opener"];
    if (!scope.is_object()) return false;
    return matches(scope.value("allow", Json::array())) && !matches(scope.value("deny", Json::array()));
}

std::unique_ptr<Plugin> opener() { return std::make_unique<Opener>(); }
std::unique_ptr<Plugin> process() { return std::make_unique<Process>(); }
std::unique_ptr<Plugin> updater() { return std::make_unique<Updater>(); }

}  // namespace shell::plugins
