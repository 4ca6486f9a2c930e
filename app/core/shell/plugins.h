// The shell's plugins: single instance, URL scheme (deep links), opener,
// process and updater. Each is reached from the page as "plugin:{name}|{cmd}".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "shell/single_instance.h"

namespace shell::plugins {

// A second launch hands its arguments to the running instance and exits 0.
// `on_second_instance` runs in the running instance on the main thread;
// URLs of the deep-link plugin's scheme among the arguments are opened there.
std::unique_ptr<Plugin> single_instance(
    std::function<void(App&, const std::vector<std::string>& args, const std::string& cwd)> on_second_instance);

// Takes URLs of the configured schemes from the first launch's arguments
// ("get_current") and from later launches (event "deep-link://new-url").
class DeepLink : public Plugin {
public:
    std::string name() const override { return "deep-link"; }
    std::optional<int> on_build(App& app) override;
    void handle(App& app, const std::string& command, const Call& call, Reply reply) override;
    std::string page_script() const override;

    // The arguments that are URLs of one of our schemes.
    std::vector<std::string> urls_in(const std::vector<std::string>& args) const;
    void open_urls(App& app, const std::vector<std::string>& args);

private:
    std::vector<std::string> schemes_;
    std::vector<std::string> current_;
};

std::unique_ptr<Plugin> deep_link();
std::unique_ptr<Plugin> opener();
// Whether `url` matches an allowed pattern of the opener's scope in `scopes`
// (the context's plugin scopes) and no denied one.
bool url_in_opener_scope(const Json& scopes, const std::string& url);
std::unique_ptr<Plugin> process();
std::unique_ptr<Plugin> updater();

}  // namespace shell::plugins
