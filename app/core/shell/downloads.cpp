// Files the page hands the learner (a notes export: a link with a download
// attribute over a blob the page made). WebKit starts a download; the shell
// asks where to keep it with the native save dialog, which starts at the name
// the page suggested and confirms an overwrite. A cancel writes nothing.
#include "shell/internal/gtk_app.h"

#include <string>

namespace shell {
namespace gtk {
namespace {

// The page suggests a bare name; anything that looks like a folder is dropped.
std::string bare_name(const char* suggested) {
    std::string name = suggested ? suggested : "";
    if (auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") name = "download";
    return name;
}

struct SaveJob {
    WebKitDownload* download;
    GtkFileChooserNative* chooser;
};

void on_save_chosen(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* job = static_cast<SaveJob*>(data);
    char* path = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
    if (path) {
        // The dialog asked before replacing a file.
        webkit_download_set_allow_overwrite(job->download, TRUE);
        webkit_download_set_destination(job->download, path);
        g_free(path);
    } else {
        webkit_download_cancel(job->download);
    }
    g_object_unref(job->chooser);
    g_object_unref(job->download);
    delete job;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    GtkWindow* parent = nullptr;
    if (auto* view = webkit_download_get_web_view(download)) {
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
        if (GTK_IS_WINDOW(top)) parent = GTK_WINDOW(top);
    }
    auto* chooser =
        gtk_file_chooser_native_new("Save file", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    auto* as_chooser = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
    gtk_file_chooser_set_current_name(as_chooser, bare_name(suggested).c_str());
    auto* job = new SaveJob{WEBKIT_DOWNLOAD(g_object_ref(download)), chooser};
    g_signal_connect(chooser, "response", G_CALLBACK(on_save_chosen), job);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    // The download waits until a destination is set or it is cancelled.
    return TRUE;
}

void on_download_failed(WebKitDownload*, GError* error, gpointer) {
    if (error && !g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        g_printerr("A download failed: %s\n", error->message);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
}

}  // namespace

void watch_downloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace gtk
}  // namespace shell
