// The tray icon and its menu.
#include "shell/internal/gtk_app.h"

#include <system_error>

namespace shell {
namespace gtk {

namespace fs = std::filesystem;

common::Status GtkApp::create_tray(TrayOptions options) {
    auto* menu = gtk_menu_new();
    // Pointers left from an earlier call would belong to that call's menu, so the list starts
    // empty before the new entries go in.
    tray_items_.clear();
    on_tray_menu_ = std::move(options.on_menu);
    for (const auto& item : options.items) {
        auto* entry = gtk_menu_item_new_with_label(item.text.c_str());
        if (!entry) return common::fail(fmt::format("Could not create the menu item {}", item.id));
        gtk_widget_set_sensitive(entry, item.enabled);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
        // The activate handler is given only the widget, so the id is stored beside its entry and
        // found again by comparing pointers; two items with the same text still give their own
        // ids.
        tray_items_.emplace_back(entry, item.id);
        g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* activated, gpointer data) {
                             auto* self = static_cast<GtkApp*>(data);
                             for (auto& [widget, id] : self->tray_items_)
                                 if (widget == GTK_WIDGET(activated) && self->on_tray_menu_) {
                                     // The callback gets a copy of the id, and the loop ends right
                                     // after it, so a callback that changes tray_items_ disturbs
                                     // neither.
                                     std::string chosen = id;
                                     self->on_tray_menu_(*self, chosen);
                                     return;
                                 }
                         }),
                         this);
    }
    gtk_widget_show_all(menu);

    // The indicator takes its icon as a file; keep it in a folder of ours. (Its
    // icon-theme-path road reads past the search path in the fallback icon.)
    std::string icon = "application-x-executable";
    if (options.icon) {
        auto folder = data_dir() / "tray";
        std::error_code ec;
        // A failure here is not reported: if the folder is missing, the save below fails too and
        // the icon keeps its themed name.
        fs::create_directories(folder, ec);
        auto* pixbuf = pixbuf_from(*options.icon);
        auto file = folder / (context_->package_name + "-tray.png");
        GError* error = nullptr;
        // Only a file that was really written replaces the themed name; app_indicator_new takes
        // either a name or a full path.
        if (gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr)) icon = file.string();
        else g_error_free(error);
        g_object_unref(pixbuf);
    }
    tray_ = app_indicator_new(context_->identifier.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!tray_) return common::fail("Could not create the tray icon");
    app_indicator_set_title(tray_, options.tooltip.c_str());
    app_indicator_set_menu(tray_, GTK_MENU(menu));
    app_indicator_set_status(tray_, APP_INDICATOR_STATUS_ACTIVE);
    return common::ok();
}

}  // namespace gtk
}  // namespace shell
