// The shell as in-process tests need it: managed state and plugins, built
// the way the builder builds them, without windows or an event loop.
#pragma once

#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "shell/shell.h"

class TestApp : public shell::App {
public:
    TestApp() { context_ = std::make_shared<shell::Context>(); }

    template <class T>
    T& manage(std::unique_ptr<T> value) {
        T& held = *value;
        states_[std::type_index(typeid(T))] = std::shared_ptr<void>(std::move(value));
        return held;
    }
    // Adds the plugin and runs its build step.
    template <class P>
    P& build_plugin(std::unique_ptr<P> plugin) {
        P& held = *plugin;
        (void)held.on_build(*this);
        plugins_.push_back(std::move(plugin));
        return held;
    }

    shell::Window* window(std::string_view) override { return nullptr; }
    void emit(const std::string&, const shell::JsonText&) override {}
    void exit(int) override {}
    common::Status restart() override { return common::fail("a test cannot restart"); }
    void run_on_main(std::function<void()> task) override { task(); }
    void run_after(std::chrono::milliseconds, std::function<void()>) override {}
    common::Status create_tray(shell::TrayOptions) override { return common::fail("a test has no tray"); }
    shell::Plugin* plugin(std::string_view name) override {
        for (auto& plugin : plugins_)
            if (plugin->name() == name) return plugin.get();
        return nullptr;
    }
    void register_plugin(std::unique_ptr<shell::Plugin> plugin) override { plugins_.push_back(std::move(plugin)); }

private:
    std::vector<std::unique_ptr<shell::Plugin>> plugins_;
};
