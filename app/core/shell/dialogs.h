// Native dialogs over a window: message boxes and the file chooser. Main
// thread only; each answers once through its callback, after the learner
// has chosen.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace shell::dialogs {

struct FileFilter {
    std::string name;                     // "PDF documents (*.pdf)"
    std::vector<std::string> extensions;  // "pdf"; "*" for every file
};

struct FileOptions {
    std::string title;
    std::vector<FileFilter> filters;
    bool save = false;
    bool multiple = false;
    bool directory = false;
    std::string default_path;
};

// `done` receives the chosen paths; none when the learner cancelled.
void choose_files(Window* parent, const FileOptions& options, std::function<void(std::vector<std::string>)> done);

enum class Buttons { Ok, OkCancel, YesNo };

// `done` receives true for OK or Yes.
void message(Window* parent, const std::string& title, const std::string& text, const std::string& kind, Buttons buttons,
             std::function<void(bool)> done);

// The dialog plugin: "message", "open" and "save" for the page, which also
// gets native alert and confirm (confirm answers asynchronously).
std::unique_ptr<Plugin> plugin();

}  // namespace shell::dialogs
