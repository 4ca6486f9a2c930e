// Building and running the application.
#include "shell/internal/gtk_app.h"

#include <cstdio>
#include <cstdlib>

namespace shell {
Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

// Values are stored without their type, so the type index is the only key to them. A second value
// of the same type ends the process instead of replacing the first.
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

// Plugins are built before GTK starts, and windows exist before the setup hook is handed over. The
// states and handlers are moved out of the builder, so it is good for one run.
common::Result<int> Builder::run(Context context, std::vector<std::string> args) {
    auto shared = std::make_shared<const Context>(std::move(context));
    auto app = std::make_unique<gtk::GtkApp>(shared, args, std::move(states_), plugins_, std::move(on_window_event_),
                                        std::move(invoke_handler_));
    // A value here is an exit status: the run ends with it before a display is needed.
    if (auto status = app->build_plugins()) return *status;

    int argc = 0;
    // Unlike gtk_init, this returns false without a display, so the caller gets an error and the
    // process goes on.
    if (!gtk_init_check(&argc, nullptr)) return common::fail("cannot open the display");
    QD_TRY(app->create_windows());

    std::optional<common::Error> setup_error;
    if (setup_) {
        auto hook = std::move(setup_);
        app->run_on_main([&, hook] {
            auto done = hook(*app);
            if (!done) {
                // The callback cannot return from `run`, so the error is kept until the main loop
                // has ended and the plugins have had `on_exit`.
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
    // A failed setup takes precedence over the exit status.
    if (setup_error) return common::fail(*setup_error);
    return status;
}

}  // namespace shell
