// `choose_document`: the native dialog for opening one document, shown over
// window "main" on the main thread. The command's task waits for the answer
// on a one-shot channel; the dialog's sender goes away unanswered only when
// the dialog could not run.
#include <string>
#include <vector>

#include "commands/import/import_commands.h"
#include "common/channel.h"
#include "common/unicode.h"
#include "shell/dialogs.h"

namespace commands {
namespace {

shell::dialogs::FileOptions document_dialog() {
    shell::dialogs::FileOptions options;
    options.filters = {
        {"Study documents (*.pdf, *.txt, *.md)", {"pdf", "txt", "md", "markdown", "text"}},
        {"PDF documents (*.pdf)", {"pdf"}},
        {"Text and notes (*.txt, *.md)", {"txt", "md", "markdown", "text"}},
        {"All files (*.*)", {"*"}},
    };
    return options;
}

}  // namespace

common::Result<JsonText> handle_choose_document(const Env& env, const Args&) {
    if (!env.app) return common::fail("File dialog cancelled or closed: no window is running");
    auto [sender, receiver] = common::make_channel<std::vector<std::string>>();
    shell::App* app = env.app;
    app->run_on_main([app, sender = std::move(sender)] {
        shell::dialogs::choose_files(app->window("main"), document_dialog(),
                                     [sender](std::vector<std::string> paths) { sender.send(std::move(paths)); });
    });
    std::optional<std::vector<std::string>> chosen = receiver.recv();
    if (!chosen) return common::fail("File dialog cancelled or closed: the dialog ended without an answer");
    if (chosen->empty()) return Json(nullptr);
    // The path is handed back as text; bytes that are not UTF-8 would name
    // another file.
    if (!common::is_valid_utf8(chosen->front()))
        return common::fail("Cannot access the selected file: its path is not valid UTF-8");
    return Json(chosen->front());
}

}  // namespace commands
