// The application object: helpers, the program's folders and restarting.
#include "shell/internal/gtk_app.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern char** environ;

namespace shell {
namespace gtk {

namespace fs = std::filesystem;

// The task outlives this call, so it moves to the heap; GLib calls the deleter when the source is
// removed after its single run. Default priority ranks above GTK's redraws, so tasks do not wait
// for an idle loop.
void run_idle(std::function<void()> task) {
    auto* heap = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

fs::path executable_dir() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

// An unset, empty or relative variable is ignored: XDG_DATA_HOME=data with HOME=/home/u gives
// /home/u/.local/share. Without HOME the fallback is placed under the root folder.
fs::path user_folder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/") / fallback;
}

std::string random_token() {
    std::string token;
    std::ifstream random("/dev/urandom", std::ios::binary);
    unsigned char bytes[24] = {};
    random.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    for (unsigned char b : bytes) token += fmt::format("{:02x}", b);
    return token;
}

// g_bytes_new copies the pixels and the pixbuf holds its own reference to that copy, so the image
// need not outlive the call. Rows are unpadded RGBA: a width of 16 gives a stride of 64 bytes.
GdkPixbuf* pixbuf_from(const Image& image) {
    auto* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    auto* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

common::Status GtkApp::restart() {
    // The new copy must become the listening instance: stop listening first.
    for (auto& plugin : plugins_) plugin->on_exit(*this);
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return common::fail("Could not find the running program", common::Error(ec.message()));
    // These pointers lead into exe_text and args_, so neither may change before posix_spawn
    // returns. The resolved path takes the place of the first argument; the others pass on
    // unchanged.
    std::vector<char*> argv;
    std::string exe_text = exe.string();
    argv.push_back(exe_text.data());
    for (std::size_t i = 1; i < args_.size(); ++i) argv.push_back(args_[i].data());
    argv.push_back(nullptr);
    pid_t pid;
    if (int code = ::posix_spawn(&pid, exe_text.c_str(), nullptr, nullptr, argv.data(), environ); code != 0)
        return common::fail("Could not restart the program", common::Error(std::strerror(code)));
    // This is the App's own exit, which only queues the end of the main loop, so the success below
    // does reach the caller.
    exit(0);
    return common::ok();
}

}  // namespace gtk

// A program in /opt/x/bin looks in /opt/x/share, in the folder named after the package.
std::filesystem::path App::resource_dir() const {
    return gtk::executable_dir().parent_path() / "share" / context_->package_name;
}
std::filesystem::path App::program_dir() const { return gtk::executable_dir(); }
std::filesystem::path App::data_dir() const { return gtk::user_folder("XDG_DATA_HOME", ".local/share") / context_->identifier; }
std::filesystem::path App::config_dir() const { return gtk::user_folder("XDG_CONFIG_HOME", ".config") / context_->identifier; }

void App::missing_state(const char* type) {
    std::fprintf(stderr, "state not managed for type '%s'\n", type);
    std::abort();
}

}  // namespace shell
