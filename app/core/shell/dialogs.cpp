/*
 * Shows GTK file choosers and message boxes without waiting for them. Each function opens its
 * dialog and returns; the answer arrives later through the "response" signal on GTK's main loop. A
 * small job on the heap carries the caller's callback to the signal handler, which frees job and
 * dialog before it calls back. `DialogPlugin` turns the page's commands into these calls and the
 * callbacks into replies. As with GTK in general, this belongs on the main thread.
 */
#include "shell/dialogs.h"

#include <gtk/gtk.h>

#include <cctype>

#include "front_end/page_scripts.h"

namespace shell::dialogs {
namespace {

// Without a parent the dialog is simply not tied to a window.
GtkWindow* gtk_parent(Window* parent) { return parent ? GTK_WINDOW(parent->native_window()) : nullptr; }

std::string upper(std::string text) {
    // The cast to unsigned char matters: toupper is undefined for negative values, which bytes
    // above 127 can be.
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Holds the reference that creating the native chooser returned; `on_chosen` gives it up.
struct ChooserJob {
    GtkFileChooserNative* chooser;
    std::function<void(std::vector<std::string>)> done;
};

// Anything but an accept, such as cancel or closing the dialog, leaves the list empty. The
// callback still runs, so the caller always learns that the dialog is over.
void on_chosen(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* job = static_cast<ChooserJob*>(data);
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        // GTK hands over the list and each name in it. A name is copied before it is freed, and
        // the list's own nodes are freed after the loop.
        for (GSList* f = files; f; f = f->next) {
            paths.emplace_back(static_cast<char*>(f->data));
            g_free(f->data);
        }
        g_slist_free(files);
    }
    // The callback is moved out first because it lives in the job. It runs last, when job and
    // chooser are already released, so it may open another dialog.
    auto done = std::move(job->done);
    g_object_unref(job->chooser);
    delete job;
    done(std::move(paths));
}

// Needs no dialog pointer: the signal passes the dialog, and destroying that widget releases it.
struct MessageJob {
    std::function<void(bool)> done;
};

void on_answer(GtkDialog* dialog, gint response, gpointer data) {
    auto* job = static_cast<MessageJob*>(data);
    auto done = std::move(job->done);
    delete job;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Only OK and Yes count as true. Cancel, No and closing the box give false, even when OK is
    // its only button.
    done(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
}

// A missing key and a value that is not a string both read as empty text, which the callers treat
// as not given.
std::string text_arg(const Json& args, const char* key) {
    return args.contains(key) && args[key].is_string() ? args[key].get<std::string>() : "";
}

class DialogPlugin : public Plugin {
public:
    std::string name() const override { return "dialog"; }

    std::string page_script() const override {
        return front_end::page_script("dialog.js");
    }

    void handle(App& app, const std::string& command, const Call& call, Reply reply) override {
        Window* parent = app.window(call.window);
        if (command == "message") {
            auto buttons_text = text_arg(call.args, "buttons");
            // An unknown or missing name falls back to a single OK button.
            Buttons buttons = buttons_text == "OkCancel" ? Buttons::OkCancel
                              : buttons_text == "YesNo"  ? Buttons::YesNo
                                                         : Buttons::Ok;
            // The reply is captured by copy, since `handle` has long returned when the user
            // answers.
            return message(parent, text_arg(call.args, "title"), text_arg(call.args, "message"),
                           text_arg(call.args, "kind"), buttons, [reply](bool yes) { reply.ok(yes); });
        }
        if (command == "open" || command == "save") {
            FileOptions options;
            options.save = command == "save";
            options.title = text_arg(call.args, "title");
            options.default_path = text_arg(call.args, "defaultPath");
            options.multiple = call.args.value("multiple", Json(false)).is_boolean() && call.args["multiple"].get<bool>();
            options.directory = call.args.value("directory", Json(false)).is_boolean() && call.args["directory"].get<bool>();
            if (call.args.contains("filters") && call.args["filters"].is_array()) {
                for (const auto& filter : call.args["filters"]) {
                    // Malformed entries are left out instead of failing the call: a filter that is
                    // no object here, an extension that is no string below.
                    if (!filter.is_object()) continue;
                    FileFilter f{text_arg(filter, "name"), {}};
                    if (filter.contains("extensions") && filter["extensions"].is_array())
                        for (const auto& ext : filter["extensions"])
                            if (ext.is_string()) f.extensions.push_back(ext.get<std::string>());
                    options.filters.push_back(std::move(f));
                }
            }
            // Worked out now and captured by value, because `options` is gone when the answer
            // comes.
            bool many = options.multiple && !options.save;
            return choose_files(parent, options, [reply, many](std::vector<std::string> paths) {
                // The answer has three shapes: null when nothing was chosen, a list when several
                // files were allowed, and otherwise a single path. With several allowed, one
                // chosen file still comes as a list of one.
                if (paths.empty()) return reply.ok(nullptr);
                if (many) return reply.ok(paths);
                reply.ok(paths.front());
            });
        }
        // Other commands go to the base class, which answers that the command was not found.
        Plugin::handle(app, command, call, reply);
    }
};

}  // namespace

void choose_files(Window* parent, const FileOptions& options, std::function<void(std::vector<std::string>)> done) {
    // Saving comes before `directory`, so with both set a save dialog opens.
    GtkFileChooserAction action = options.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
    auto* chooser = gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(),
                                                gtk_parent(parent), action, nullptr, nullptr);
    auto* as_chooser = GTK_FILE_CHOOSER(chooser);
    // Choosing several files makes no sense for a save, so the option is ignored there.
    gtk_file_chooser_set_select_multiple(as_chooser, options.multiple && !options.save);
    if (options.save) gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
    // The default has two meanings: for a save it fills in the file name, otherwise it is the
    // folder the dialog starts in.
    if (!options.default_path.empty()) {
        if (options.save) gtk_file_chooser_set_current_name(as_chooser, options.default_path.c_str());
        else gtk_file_chooser_set_current_folder(as_chooser, options.default_path.c_str());
    }
    for (const auto& filter : options.filters) {
        auto* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, filter.name.c_str());
        for (const auto& ext : filter.extensions) {
            // Needs its own branch: the general rule would build "*.*", which misses names without
            // a dot.
            if (ext == "*") {
                gtk_file_filter_add_pattern(f, "*");
                continue;
            }
            gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
            // Patterns are case-sensitive, so "pdf" adds both "*.pdf" and "*.PDF". A mixed
            // spelling such as "Pdf" on disk matches neither.
            gtk_file_filter_add_pattern(f, ("*." + upper(ext)).c_str());
        }
        // The chooser takes over the new filter, so it is not released here.
        gtk_file_chooser_add_filter(as_chooser, f);
    }
    // Passes from here to `on_chosen`, which deletes it; it must not be touched after the dialog
    // has answered.
    auto* job = new ChooserJob{chooser, std::move(done)};
    g_signal_connect(chooser, "response", G_CALLBACK(on_chosen), job);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // Returns at once, without a nested main loop.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void message(Window* parent, const std::string& title, const std::string& text, const std::string& kind, Buttons buttons,
             std::function<void(bool)> done) {
    // An unknown or empty kind is shown as information.
    GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                          : kind == "error" ? GTK_MESSAGE_ERROR
                                            : GTK_MESSAGE_INFO;
    GtkButtonsType set = buttons == Buttons::OkCancel ? GTK_BUTTONS_OK_CANCEL
                         : buttons == Buttons::YesNo  ? GTK_BUTTONS_YES_NO
                                                      : GTK_BUTTONS_OK;
    // The text goes in through "%s", so a percent sign in it, as in "50% done", is shown and not
    // read as a format.
    auto* dialog = gtk_message_dialog_new(gtk_parent(parent), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                          set, "%s", text.c_str());
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // The job is freed by `on_answer`, together with the dialog.
    g_signal_connect(dialog, "response", G_CALLBACK(on_answer), new MessageJob{std::move(done)});
    gtk_widget_show(dialog);
}

std::unique_ptr<Plugin> plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace shell::dialogs
