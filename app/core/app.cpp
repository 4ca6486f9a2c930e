/*
 * Starts the program and answers the shell's callbacks. The run routine registers plugins, state
 * and handlers with a builder, gets the settings from a short-lived thread and hands them to the
 * event loop with the arguments. From there the shell calls back: setup makes the tray and
 * schedules requested self-tests, page calls go to the command dispatcher, and closing the main
 * window pauses the session and hides the window, leaving the program running for the tray to
 * reopen or quit.
 */
#include "app.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>

#include <fmt/format.h>

#include "app_context.h"
#include "app_state.h"
#include "auth_storage_plugin.h"
#include "common/text_replace.h"
#include "commands/common/dispatcher.h"
#include "commands/common/runtime_access.h"
#include "front_end/page_scripts.h"
#include "hold_shortcut.h"
#include "ingest/bundled_ocr.h"
#include "ocr_folder.h"
#include "shell/dialogs.h"
#include "shell/global_shortcut.h"
#include "shell/plugins.h"
#include "storage_host.h"

namespace {

// The failure message in build_context_on_thread spells out 8MiB, so change both together.
constexpr std::size_t kConfigStackBytes = 8 * 1024 * 1024;

struct ConfigJob {
    std::optional<AppContext> context;
    std::string failure;
};

// Thread entry point. An exception leaving a pthread start routine would terminate the program, so
// a failure is turned into text in the job and the context stays empty.
void* build_config(void* data) {
    auto* job = static_cast<ConfigJob*>(data);
    pthread_setname_np(pthread_self(), "app-context");
    try {
        job->context = build_app_context(program_front_end());
    } catch (const std::exception& e) {
        job->failure = e.what();
    } catch (...) {
        job->failure = "unknown error";
    }
    return nullptr;
}

// The configuration is built on a thread of its own with a large stack, and joined.
std::optional<AppContext> build_context_on_thread() {
    // Lives on this stack while the other thread writes to it, which works because the join comes
    // before any return once the thread exists. The join also makes the writes visible here
    // without a lock.
    ConfigJob job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kConfigStackBytes);
    pthread_t thread;
    int created = pthread_create(&thread, &attributes, build_config, &job);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        return std::nullopt;
    }
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::fprintf(stderr, "the generated application context failed during its creation: %s\n", job.failure.c_str());
        return std::nullopt;
    }
    // A member of a local is not moved implicitly on return, so without std::move the context
    // would be copied.
    return std::move(job.context);
}

}  // namespace

void reveal_main_window(shell::App& app) {
    if (auto* window = app.window("main")) {
        window->show();
        window->unminimize();
        window->set_focus();
    }
}

void on_second_instance(shell::App& app, const std::vector<std::string>&, const std::string&) {
    if (auto* window = app.window("main")) {
        window->unminimize();
        window->show();
        window->set_focus();
    }
}

void on_main_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
    if (event.kind != shell::WindowEventKind::CloseRequested || window.label() != "main") return;
    event.prevent_close = true;
    {
        // The inner block ends the hold on the runtime before the event goes out and the window is
        // hidden. The result of the pause is ignored, so a failed pause does not keep the window
        // open.
        auto runtime = commands::lock_runtime(app.state<AppState>());
        if (runtime) (void)runtime->pause();
    }
    app.emit("study:window-closing", shell::Json(nullptr));
    window.hide();
}

// The ids are the ones setup_app gives the tray items; any other id does nothing.
void on_tray_menu_event(shell::App& app, const std::string& item_id) {
    if (item_id == "open") reveal_main_window(app);
    else if (item_id == "quit") app.exit(0);
}

bool has_test_auto_update_flag(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--test-auto-update") != args.end();
}

bool has_test_report_version_flag(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--test-report-version") != args.end();
}

bool has_automation_flag(const std::vector<std::string>& args) {
#ifdef QUORINDEL_AUTOMATION
    return std::find(args.begin(), args.end(), "--automation") != args.end();
#else
    (void)args;
    return false;
#endif
}

namespace {

// The page's scripts of the self-tests, around the one that reads the version.
std::string self_test_script(std::string_view name) {
    return common::replace_all(front_end::page_script(name), "@VERSION_OF@", front_end::page_script("version_of.js"));
}

// The window is looked up when the delay ends, not when the script is scheduled, so a window that
// is gone by then is skipped. The app is captured by reference and must outlive the delay.
void evaluate_later(shell::App& app, std::chrono::milliseconds delay, std::string script) {
    app.run_after(delay, [&app, script = std::move(script)] {
        if (auto* window = app.window("main")) window->evaluate_script(script);
    });
}

}  // namespace

// With both flags given, this script is due half a second after the version report, although
// setup_app schedules it first.
void auto_test_log_task(shell::App& app) { evaluate_later(app, std::chrono::milliseconds(2500), self_test_script("update_self_test.js")); }
void auto_test_version_task(shell::App& app) { evaluate_later(app, std::chrono::milliseconds(2000), self_test_script("version_report.js")); }

common::Status setup_app(shell::App& app) {
    ingest::bundled_ocr::set_ocr_resource_dir(
        choose_ocr_resource_dir(app.resource_dir() / "resources/ocr", app.program_dir()));

    shell::TrayOptions tray;
    tray.tooltip = "Quorindel · running in background";
    tray.items = {{"open", "Open Quorindel", true}, {"quit", "Quit Quorindel", true}};
    tray.icon = app.context().default_icon;
    tray.on_menu = on_tray_menu_event;
    // Failure ends setup here, before the updater is registered or a self-test is scheduled.
    QD_TRY(app.create_tray(std::move(tray)));

    app.register_plugin(shell::plugins::updater());

    if (has_test_auto_update_flag(app.args())) auto_test_log_task(app);
    if (has_test_report_version_flag(app.args())) auto_test_version_task(app);
    return common::ok();
}

void invoke_handler(shell::App& app, const shell::Call& call, shell::Reply reply) {
    commands::Env env{&app, &app.state<AppState>(), &app.state<ModelsState>()};
    if (!commands::dispatch(env, call, reply)) reply.error(fmt::format("Command {} not found", call.name));
}

int run(std::vector<std::string> args) {
    shell::Builder builder;
    builder.plugin(shell::plugins::global_shortcut(on_hold_shortcut))
        .plugin(shell::plugins::single_instance(on_second_instance))
        .plugin(shell::plugins::deep_link())
        .plugin(shell::plugins::opener())
        .plugin(secure_storage_plugin())
        .plugin(shell::dialogs::plugin())
        .plugin(shell::plugins::process());
    // invoke_handler fetches ModelsState and AppState by type, so both are handed over before the
    // event loop starts.
    builder.manage(std::make_unique<ModelsState>());
    builder.setup(setup_app);
    builder.on_window_event(on_main_window_event);
    builder.manage(std::make_unique<AppState>());
    manage_storage(builder);
    builder.invoke_handler(invoke_handler);

    auto context = build_context_on_thread();
    if (!context) return 101;
    // The flag has to be read before the next line moves the arguments away.
    context->shell.automation = has_automation_flag(args);
    auto ran = builder.run(std::move(context->shell), std::move(args));
    if (!ran) {
        std::fprintf(stderr, "failed to run Tessaline: %s\n", ran.error().display().c_str());
        return 101;
    }
    return *ran;
}
