// Program start and the handlers the shell calls: the run routine, the
// second-launch callback, the window-event handler, the setup hook with the
// tray, and the command dispatcher.
#pragma once

#include <string>
#include <vector>

#include "shell/shell.h"

// Assembles the application and runs its event loop; the result is the
// process exit status (101 when start-up fails).
int run(std::vector<std::string> args);

void on_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string& cwd);
void on_main_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event);
common::Status setup_app(shell::App& app);
void on_tray_menu_event(shell::App& app, const std::string& item_id);
void invoke_handler(shell::App& app, const shell::Call& call, shell::Reply reply);

bool has_test_auto_update_flag(const std::vector<std::string>& args);
bool has_test_report_version_flag(const std::vector<std::string>& args);
// "--automation" lets a WebDriver drive window "main"; a Release build never
// honours it.
bool has_automation_flag(const std::vector<std::string>& args);
void auto_test_log_task(shell::App& app);
void auto_test_version_task(shell::App& app);

// Shows, restores and focuses window "main" when it exists.
void reveal_main_window(shell::App& app);
