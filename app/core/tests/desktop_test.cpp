// The desktop program run as the learner runs it, in a private X server and
// D-Bus session: window "main", the page and its bridge, closing to the tray,
// a second launch, the tray menu and quitting.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "desktop_session.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace desktop_test {

// Object path of the tray item. Properties are read at this path, while the menu calls go to the
// same path with "/Menu" added.
constexpr const char* kTrayPath = "/org/ayatana/NotificationItem/com_tessaline_app";

// The defaults double as the answer when a window's attributes cannot be read, so such a window
// counts as not mapped.
struct WindowState {
    int width = 0;
    int height = 0;
    bool mapped = false;
};

class X11 {
public:
    explicit X11(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
    ~X11() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

    // Looks only at direct children of the root window. That is enough here because the session
    // starts no window manager, which could wrap the program's window in a frame of its own. The
    // title must match exactly, and the first match ends the search.
    std::optional<Window> find(const std::string& title) {
        Window root = DefaultRootWindow(display_), parent, *children = nullptr;
        unsigned count = 0;
        std::optional<Window> found;
        if (XQueryTree(display_, root, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i) {
                char* name = nullptr;
                if (XFetchName(display_, children[i], &name) && name) {
                    if (title == name) found = children[i];
                    XFree(name);
                }
            }
            if (children) XFree(children);
        }
        return found;
    }

    WindowState state(Window window) {
        XWindowAttributes attributes{};
        XSync(display_, False);
        if (!XGetWindowAttributes(display_, window, &attributes)) return {};
        // IsViewable needs the window and all its ancestors to be mapped, so a hidden window gives
        // false although it still exists and keeps its size.
        return {attributes.width, attributes.height, attributes.map_state == IsViewable};
    }

    void resize(Window window, int width, int height) {
        XResizeWindow(display_, window, width, height);
        // Waits until the server has handled the resize, so a following state() does not read the
        // size from before it.
        XSync(display_, False);
    }

    // What a window manager sends when the learner clicks the close button.
    void request_close(Window window) {
        // This only asks: the program decides whether to hide, destroy or keep its window. With an
        // empty event mask the server delivers the message to the client that created the window.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XSync(display_, False);
    }

private:
    Display* display_;
};

// Whether ImageMagick's pixel text ("srgb(245,242,235)") is within 3 of `rgb` in each channel.
bool near_colour(const std::string& pixel, std::array<int, 3> rgb) {
    // Reading starts at the bracket, so the prefix before it does not matter. Against
    // {251,250,247}, "srgb(249,250,248)" passes with differences of 2, 0 and 1, while
    // "srgb(255,255,255)" fails on the first channel, which is off by 4. Text without three whole
    // numbers, such as the empty result of a failed capture, is never near.
    int r = -1, g = -1, b = -1;
    auto open = pixel.find('(');
    if (open == std::string::npos || std::sscanf(pixel.c_str() + open, "(%d,%d,%d", &r, &g, &b) != 3) return false;
    return std::abs(r - rgb[0]) <= 3 && std::abs(g - rgb[1]) <= 3 && std::abs(b - rgb[2]) <= 3;
}

// Calls `done` repeatedly, so it must bear being run many times. The time limit is checked only
// between calls, and a slow `done` can overrun it.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    // One last try, so that a condition met during the final sleep still counts.
    return done();
}

class Bus {
public:
    explicit Bus(const std::string& address) {
        // Connects to the address it is given rather than to the bus of the test's own
        // environment. The message-bus flag makes GDBus register with the bus and get a unique
        // name, which calls to other bus names depend on. A failure leaves a null connection for
        // ok() to report.
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }
    ~Bus() {
        if (connection_) g_object_unref(connection_);
    }
    bool ok() const { return connection_ != nullptr; }

    // Blocks for at most 5 seconds and returns null on any error, with the reason dropped. The
    // caller must unref a reply; floating `args` are consumed by the call.
    GVariant* call(const std::string& dest, const std::string& path, const char* interface, const char* method,
                   GVariant* args) {
        return g_dbus_connection_call_sync(connection_, dest.c_str(), path.c_str(), interface, method, args, nullptr,
                                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    }

    // The bus name that exports the program's tray item.
    std::optional<std::string> tray_owner() {
        GVariant* names = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                               nullptr);
        if (!names) return std::nullopt;
        GVariantIter* iter;
        const char* name;
        std::optional<std::string> owner;
        g_variant_get(names, "(as)", &iter);
        while (g_variant_iter_next(iter, "&s", &name)) {
            // Well-known names are skipped because each belongs to a connection that is also
            // listed under its unique name, which starts with a colon. Once an owner is found, the
            // remaining names are passed over without a call.
            if (name[0] != ':' || owner) continue;
            // The program is recognised by answering for a Title at the tray path, so its bus name
            // need not be known beforehand.
            if (auto title = tray_property(name, "Title")) owner = name;
        }
        g_variant_iter_free(iter);
        g_variant_unref(names);
        return owner;
    }

    // Gives nothing both when the call fails and when the property is not a string, so a
    // comparison with expected text fails in either case.
    std::optional<std::string> tray_property(const std::string& owner, const char* property) {
        GVariant* reply = call(owner, kTrayPath, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", property));
        if (!reply) return std::nullopt;
        GVariant* value;
        // Get wraps its answer in a variant. Unpacking it hands over a new reference, so the value
        // and the reply are each released below.
        g_variant_get(reply, "(v)", &value);
        std::optional<std::string> text;
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) text = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        g_variant_unref(reply);
        return text;
    }

    // The tray menu's items as (id, label), in order.
    std::vector<std::pair<int, std::string>> tray_menu(const std::string& owner) {
        std::vector<std::pair<int, std::string>> items;
        // Asks for the whole tree: parent 0 is the menu's root, depth -1 means every level, and an
        // empty name list requests all properties.
        GVariant* reply = call(owner, std::string(kTrayPath) + "/Menu", "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        if (!reply) return items;
        guint revision;
        GVariant* layout;
        g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
        GVariant* children = g_variant_get_child_value(layout, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            // The children arrive as an array of variants, so each has to be unboxed before its
            // (id, properties, children) structure can be read.
            GVariant* child = g_variant_get_variant(boxed);
            gint id;
            GVariant* props;
            GVariant* grand;
            g_variant_get(child, "(i@a{sv}@av)", &id, &props, &grand);
            const char* label = nullptr;
            g_variant_lookup(props, "label", "&s", &label);
            // The label is borrowed from `props`, so it has to be copied before `props` is
            // released. An item without a label, as a separator may be, stays in the list with
            // empty text and so still counts in its size.
            items.emplace_back(id, label ? label : "");
            g_variant_unref(props);
            g_variant_unref(grand);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(layout);
        g_variant_unref(reply);
        return items;
    }

    // What the panel sends when the learner picks a tray menu item.
    void click(const std::string& owner, int id) {
        // The reply only tells that the event was received, and its absence is not reported.
        // Callers check the effect by polling the window or the process.
        GVariant* reply = call(owner, std::string(kTrayPath) + "/Menu", "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
        if (reply) g_variant_unref(reply);
    }

private:
    GDBusConnection* connection_ = nullptr;
};

// One run of the program from start to quit, in which the steps build on each other: the window
// id, the tray owner and the menu ids found early on are used again later, so the order of the
// blocks matters.
TEST(Desktop, MainWindowSecondLaunchTrayAndQuit) {
    DesktopSession session;
    ASSERT_TRUE(session.ok()) << "could not start Xvfb and a D-Bus session";
    const fs::path log = session.root() / "app.log";
    pid_t app = session.spawn({TESSALINE_APP}, log);
    ASSERT_GT(app, 0);
    // A failed ASSERT returns from the test at once, so a destructor has to end the program. Being
    // declared after `session`, it runs before the X server and the bus go away.
    struct Ender {
        pid_t pid;
        ~Ender() { DesktopSession::end(pid); }
    } ender{app};

    // The page is served through the program's scheme, runs its scripts and
    // reaches the core through the bridge (the web-view tests in app/e2e look
    // inside the page).
    ASSERT_TRUE(wait_for_text(log, "[JS_LOG] main page script loaded", 60s)) << read_file(log);
    EXPECT_TRUE(wait_for_text(log, "[JS_LOG] Starting authGate()...", 5s)) << read_file(log);

    X11 x(session.display());
    ASSERT_TRUE(x.ok());
    // Looked up once, after the page script has logged. The id is kept to show later that the same
    // window comes back.
    auto window = x.find("Quorindel");
    ASSERT_TRUE(window);
    auto shown = x.state(*window);
    EXPECT_EQ(shown.width, 1080);
    EXPECT_EQ(shown.height, 760);
    EXPECT_TRUE(shown.mapped);

    // A screenshot shows the page: with no speech models yet, model setup
    // fills the window on the page colour (the page may paint a moment after
    // its script ran); the rest of the screen is black.
    auto shot = fs::path(QD_BINARY_DIR) / "app" / "core" / "tessaline-app-main.png";
    std::string inside, outside;
    EXPECT_TRUE(wait_until([&] {
        // The screenshot is taken anew on every try; sampling one early picture again would never
        // show a later paint.
        session.capture({"import", "-display", session.display(), "-window", "root", shot.string()});
        inside = session.capture({"convert", shot.string(), "-format", "%[pixel:p{100,100}]", "info:"});
        return near_colour(inside, {251, 250, 247});
    }, 15s)) << inside;
    // The screen is 1600x1000 and the window 1080x760. With the window at the top left, point
    // 100,100 lies inside it and 1300,900 beyond both its right and lower edges.
    outside = session.capture({"convert", shot.string(), "-format", "%[pixel:p{1300,900}]", "info:"});
    EXPECT_NE(outside.find("0,0,0"), std::string::npos) << outside;

    // It cannot be made smaller than its minimum size.
    x.resize(*window, 500, 400);
    // 500x400 is below the minimum both ways, so both sides have to grow back, to at least 820 and
    // 620.
    EXPECT_TRUE(wait_until([&] {
        auto s = x.state(*window);
        return s.width >= 820 && s.height >= 620;
    }, 5s)) << x.state(*window).width << "x" << x.state(*window).height;
    x.resize(*window, 1080, 760);

    // The tray item with its tooltip and two items.
    Bus bus(session.bus_address());
    ASSERT_TRUE(bus.ok());
    std::optional<std::string> owner;
    // The assignment inside the condition keeps the owner from the successful try for the calls
    // that follow.
    ASSERT_TRUE(wait_until([&] { return (owner = bus.tray_owner()).has_value(); }, 10s));
    EXPECT_EQ(bus.tray_property(*owner, "Title"), "Quorindel · running in background");
    auto menu = bus.tray_menu(*owner);
    // Has to be an ASSERT, since the lines below index the first two items.
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].second, "Open Quorindel");
    EXPECT_EQ(menu[1].second, "Quit Quorindel");

    // Closing the window hides it to the tray.
    x.request_close(*window);
    EXPECT_TRUE(wait_until([&] { return !x.state(*window).mapped; }, 10s));
    // No value after 500 ms means that the process is still running.
    EXPECT_FALSE(DesktopSession::wait_exit(app, 500ms).has_value()) << "closing the window ended the program";

    // A second launch hands its arguments over, brings the window back and exits 0.
    pid_t second = session.spawn({TESSALINE_APP, "tessaline://auth-callback?code=abc"}, session.root() / "second.log");
    ASSERT_GT(second, 0);
    auto second_status = DesktopSession::wait_exit(second, 30s);
    // A launch that hangs is ended here, and the comparison below then fails because an empty
    // optional is not equal to 0.
    if (!second_status) DesktopSession::end(second);
    EXPECT_EQ(second_status, 0) << read_file(session.root() / "second.log");
    EXPECT_TRUE(wait_until([&] { return x.state(*window).mapped; }, 5s));
    // Comparing ids proves that the old window was shown again; a new one with the same title
    // would have another id.
    EXPECT_EQ(x.find("Quorindel"), window) << "a second window was created";

    // "Open Quorindel" in the tray brings a closed window back.
    x.request_close(*window);
    ASSERT_TRUE(wait_until([&] { return !x.state(*window).mapped; }, 5s));
    bus.click(*owner, menu[0].first);
    EXPECT_TRUE(wait_until([&] { return x.state(*window).mapped; }, 5s));

    // "Quit Quorindel" ends the program with status 0.
    bus.click(*owner, menu[1].first);
    // Only a normal exit with status 0 passes: a crash reads as 128 or more, and a program still
    // running as no value.
    EXPECT_EQ(DesktopSession::wait_exit(app, 15s), 0) << read_file(log);

    // The next start shows the page again.
    const fs::path next_log = session.root() / "next.log";
    pid_t next = session.spawn({TESSALINE_APP}, next_log);
    ASSERT_GT(next, 0);
    struct Ender next_ender{next};
    EXPECT_TRUE(wait_for_text(next_log, "[JS_LOG] main page script loaded", 60s)) << read_file(next_log);
}

}  // namespace desktop_test

namespace desktop_test {

// The harness's test-log endpoint: records the request lines it receives.
// The port is fixed, so a test that runs beside another one holding it waits
// until that one lets it go.
class TestLogEndpoint {
public:
    TestLogEndpoint() {
        // Close-on-exec keeps the programs started by the test from inheriting the socket and
        // holding the port after the endpoint is gone.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Address reuse lets bind succeed while closed connections of an earlier endpoint still
        // linger on the port.
        int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(4567);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Only bind is retried; listen runs once, after it succeeds. The thread starts last, and
        // only if both worked, so serve() never polls a socket that is not listening.
        ok_ = wait_until(
            [&] { return ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0; }, 120s) &&
            ::listen(fd_, 16) == 0;
        if (ok_) thread_ = std::thread([this] { serve(); });
    }
    ~TestLogEndpoint() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        // The thread sees stop_ within about 100 ms, the length of its poll. If the port was never
        // won no thread exists, and joining would throw.
        if (thread_.joinable()) thread_.join();
    }
    bool ok() const { return ok_; }
    // Returns a copy made under the lock, because serve() may be appending from its own thread
    // while a test looks.
    std::vector<std::string> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    // Handles one connection at a time. Every client gets a 200 reply, but only requests to the
    // test-log path are recorded.
    void serve() {
        while (!stop_) {
            pollfd waiting{fd_, POLLIN, 0};
            // The short timeout is what brings the loop back to check stop_ when nobody connects.
            if (::poll(&waiting, 1, 100) <= 0) continue;
            int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) continue;
            std::string request;
            char buffer[2048];
            // The request line is all that is needed, so reading stops at the first line break, or
            // earlier if the client closes.
            while (request.find("\r\n") == std::string::npos) {
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            // The length sent leaves out the array's closing zero byte.
            const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!::send(client, reply, sizeof reply - 1, MSG_NOSIGNAL);
            ::close(client);
            auto start = request.find("/test-log?msg=");
            auto end = request.find(' ', start == std::string::npos ? 0 : start);
            if (start == std::string::npos) continue;
            std::lock_guard lock(mutex_);
            // The prefix is 14 characters long. In "GET /test-log?msg=CHECKING_UPDATE HTTP/1.1"
            // start is 4 and end is 33, so 15 characters are taken from position 18. The text
            // stays percent-encoded, as it was sent.
            messages_.push_back(request.substr(start + 14, end - start - 14));
        }
    }

    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> messages_;
};

TEST(Desktop, TestFlagsAndTheFirstLaunchUrl) {
    // Declared before the session and the program, so it is destroyed after them and keeps
    // listening for as long as the program can report.
    TestLogEndpoint endpoint;
    ASSERT_TRUE(endpoint.ok()) << "port 4567 on 127.0.0.1 stayed taken";
    DesktopSession session;
    ASSERT_TRUE(session.ok()) << "could not start Xvfb and a D-Bus session";
    const fs::path log = session.root() / "app.log";
    pid_t app = session.spawn({TESSALINE_APP, "--test-report-version", "tessaline://auth-callback?code=first",
                               "--test-auto-update"},
                              log);
    ASSERT_GT(app, 0);
    struct Ender {
        pid_t pid;
        ~Ender() { DesktopSession::end(pid); }
    } ender{app};
    ASSERT_TRUE(wait_for_text(log, "[JS_LOG] main page script loaded", 60s)) << read_file(log);

    // Waits for the fourth message only; the pause below gives a surplus fifth one time to arrive
    // and break the comparison.
    EXPECT_TRUE(wait_until([&] { return endpoint.messages().size() >= 4; }, 20s));
    std::this_thread::sleep_for(1500ms);  // nothing more may follow
    // The updater's own refusal, every reserved character of it encoded.
    std::vector<std::string> expected{"REPORTED_VERSION:0.1.77", "APP_READY%3A0.1.77", "CHECKING_UPDATE",
                                      "UPDATE_FAILED%3ASelf-update%20is%20not%20available%20on%20this%20system"};
    EXPECT_EQ(endpoint.messages(), expected);
}

TEST(Desktop, TheVersionReportSendsOneMessage) {
    TestLogEndpoint endpoint;
    ASSERT_TRUE(endpoint.ok()) << "port 4567 on 127.0.0.1 stayed taken";
    DesktopSession session;
    ASSERT_TRUE(session.ok()) << "could not start Xvfb and a D-Bus session";
    const fs::path log = session.root() / "app.log";
    pid_t app = session.spawn({TESSALINE_APP, "--test-report-version"}, log);
    ASSERT_GT(app, 0);
    struct Ender {
        pid_t pid;
        ~Ender() { DesktopSession::end(pid); }
    } ender{app};
    ASSERT_TRUE(wait_for_text(log, "[JS_LOG] main page script loaded", 60s)) << read_file(log);

    EXPECT_TRUE(wait_until([&] { return !endpoint.messages().empty(); }, 20s));
    // Past the update self-test's delay too: no other script runs without its flag.
    std::this_thread::sleep_for(2000ms);
    // Comparing the whole list catches a repeated report as well as a message of another kind.
    EXPECT_EQ(endpoint.messages(), std::vector<std::string>{"REPORTED_VERSION:0.1.77"});
}

}  // namespace desktop_test
