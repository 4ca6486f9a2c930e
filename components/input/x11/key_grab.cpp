/*
 * Turns key events grabbed on the root window into named press and release callbacks. open()
 * connects, finds the Num Lock bit, makes a wake pipe and starts a thread in run(), which empties
 * Xlib's queue under State::mutex, calls the handler unlocked, then polls the connection and the
 * pipe. Registering and releasing happen on the caller's thread through checked(), which turns X's
 * asynchronous errors into a return value. Where both locks are needed, State::mutex is taken
 * before trap_mutex.
 */
#include "input/x11/key_grab.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
// Xlib's macro would hide common::Status.
#undef Status

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/descriptor.h"
#include "common/mutex.h"

namespace input::x11 {

namespace {

// Xlib reports request errors through one process-wide handler. While a
// grab request is checked, this handler records errors of that display and
// hands everything else to the handler that was installed before.
common::Mutex trap_mutex;
Display* trap_display QD_GUARDED_BY(trap_mutex) = nullptr;
int trap_error QD_GUARDED_BY(trap_mutex) = 0;
XErrorHandler previous_handler QD_GUARDED_BY(trap_mutex) = nullptr;

// Installed only while checked() holds the lock. Xlib may also call it on
// another thread, for another display's error; that call only reads what
// checked() wrote before installing it.
int trap_handler(Display* display, XErrorEvent* event) QD_NO_THREAD_SAFETY_ANALYSIS {
    if (display == trap_display) {
        // One refused key can raise up to four errors, one per modifier set. The first is kept and
        // the rest are swallowed.
        if (trap_error == 0) trap_error = event->error_code;
        return 0;
    }
    return previous_handler != nullptr ? previous_handler(display, event) : 0;
}

// Runs `requests` and waits for the server's verdict; the first error code
// the display got, or 0.
template <class Requests>
int checked(Display* display, Requests requests) {
    common::MutexLock lock(trap_mutex);
    trap_display = display;
    trap_error = 0;
    previous_handler = XSetErrorHandler(trap_handler);
    requests();
    // Grab and ungrab requests have no reply, so their errors arrive later. The round trip brings
    // them in while trap_handler is still installed; False keeps queued key events instead of
    // discarding them.
    XSync(display, False);
    XSetErrorHandler(previous_handler);
    trap_display = nullptr;
    return trap_error;
}

std::string error_text(Display* display, int code) {
    char buf[256] = {0};
    XGetErrorText(display, code, buf, sizeof buf);
    return buf;
}

// Matching is exact and case-sensitive. Letters map to the unshifted keysym by offset: "KeyC"
// gives XK_a + 2, which is XK_c.
std::optional<KeySym> keysym_for(std::string_view name) {
    if (name == "Space") return XK_space;
    if (name.size() == 6 && name.substr(0, 5) == "Digit" && name[5] >= '0' && name[5] <= '9')
        return XK_0 + (name[5] - '0');
    if (name.size() == 4 && name.substr(0, 3) == "Key" && name[3] >= 'A' && name[3] <= 'Z')
        return XK_a + (name[3] - 'A');
    // The first digit must be 1 to 9, so "F0" and "F01" are refused. "F12" gives n = 1 * 10 + 2 =
    // 12 and so XK_F1 + 11.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F' && name[1] >= '1' && name[1] <= '9') {
        int n = name[1] - '0';
        if (name.size() == 3) {
            if (name[2] < '0' || name[2] > '9') return std::nullopt;
            n = n * 10 + (name[2] - '0');
        }
        // "F21" to "F99" get through the parsing above and are turned away here.
        if (n >= 1 && n <= 20) return XK_F1 + (n - 1);
    }
    return std::nullopt;
}

}  // namespace

// Closing the display is the destructor's job, so the event thread must have been joined before a
// State is destroyed.
struct KeyGrab::State {
    Display* display = nullptr;
    Window root = 0;
    // Set in open() before the thread starts and not changed later, so it is read without the
    // lock. It stays 0 when no modifier carries Num Lock.
    unsigned numlock_mask = 0;
    // The pipe that wakes the event thread: it polls the read end.
    common::Descriptor wake_read;
    common::Descriptor wake_write;
    std::atomic<bool> stop{false};
    ShortcutHandler handler;
    std::thread thread;

    // Guards the display's requests and `registered`.
    mutable common::Mutex mutex;
    // Keeps the key code found at registration, so a release names the same key that was grabbed
    // even if the keyboard mapping has changed since. std::less<> allows lookup by string_view.
    std::map<std::string, KeyCode, std::less<>> registered QD_GUARDED_BY(mutex);

    // Caps Lock and Num Lock must not stop the shortcut, so each key is
    // grabbed under every combination of the two.
    std::vector<unsigned> modifier_sets() const {
        // X matches a grab's modifiers exactly. With Num Lock on bit 4 (mask 16) and LockMask 2,
        // the sets are 0, 2, 16 and 18.
        std::vector<unsigned> sets = {0, LockMask};
        if (numlock_mask != 0 && numlock_mask != LockMask) {
            sets.push_back(numlock_mask);
            sets.push_back(numlock_mask | LockMask);
        }
        return sets;
    }

    // Requests read by Xlib on a caller's thread may leave events in its
    // queue; waking the event thread makes it look there.
    void wake_thread() const {
        char byte = 1;
        // The pipe does not block. If it is full the write fails harmlessly, because the bytes
        // already waiting will wake the thread.
        [[maybe_unused]] ssize_t n = write(wake_write.get(), &byte, 1);
    }

    // The caller holds `mutex`. Errors are not looked at here and nothing is flushed; that is left
    // to checked() or XSync.
    void ungrab_locked(KeyCode code) {
        for (unsigned mods : modifier_sets()) XUngrabKey(display, code, mods, root);
    }

    ~State() {
        if (display != nullptr) XCloseDisplay(display);
    }
};

KeyGrab::KeyGrab(std::unique_ptr<State> state) : state_(std::move(state)) {}

common::Result<std::unique_ptr<KeyGrab>> KeyGrab::open(ShortcutHandler handler) {
    auto state = std::make_unique<State>();
    state->handler = std::move(handler);
    state->display = XOpenDisplay(nullptr);
    if (state->display == nullptr) {
        const char* name = getenv("DISPLAY");
        return common::fail(fmt::format("cannot open the X display \"{}\"", name != nullptr ? name : ""));
    }
    int xkb_opcode = 0, xkb_event = 0, xkb_error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(state->display, &xkb_opcode, &xkb_event, &xkb_error, &major, &minor))
        return common::fail("the X server has no keyboard extension");
    Bool supported = False;
    // Without this, each repeat of a held key would arrive as a release and a press, which looks
    // the same as really letting go.
    XkbSetDetectableAutoRepeat(state->display, True, &supported);
    if (!supported) return common::fail("the X server cannot report held keys without repeats");
    state->root = DefaultRootWindow(state->display);

    KeyCode numlock = XKeysymToKeycode(state->display, XK_Num_Lock);
    if (XModifierKeymap* map = XGetModifierMapping(state->display)) {
        // The map has eight rows of max_keypermod codes, with 0 in unused slots. A keyboard
        // without Num Lock has numlock == 0, which would match those slots, hence the guard. A
        // match in row 4 gives 1 << 4 = 16.
        for (int mod = 0; mod < 8 && numlock != 0; ++mod)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (map->modifiermap[mod * map->max_keypermod + k] == numlock) state->numlock_mask = 1u << mod;
        XFreeModifiermap(map);
    }

    int wake[2];
    // O_NONBLOCK also lets the draining loop in run() end once the pipe is empty.
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return common::fail("cannot create the shortcut thread's pipe", common::Error(std::strerror(errno)));
    state->wake_read = common::Descriptor(wake[0]);
    state->wake_write = common::Descriptor(wake[1]);

    std::unique_ptr<KeyGrab> grab(new KeyGrab(std::move(state)));
    KeyGrab* self = grab.get();
    try {
        // Started last, because run() reads the display, pipe and handler without a lock. The raw
        // pointer stays valid: moving the unique_ptr leaves the object in place, and the
        // destructor joins the thread.
        grab->state_->thread = std::thread([self] { self->run(); });
    } catch (const std::system_error& e) {
        return common::fail("cannot start the shortcut thread", common::Error(e.what()));
    }
    return grab;
}

KeyGrab::~KeyGrab() {
    // The flag is set before the wake, so the woken thread sees it. The join comes before the
    // lock, because the thread may need that lock to finish its pass. The handler must not destroy
    // the grab, as the thread would be joining itself.
    state_->stop = true;
    state_->wake_thread();
    if (state_->thread.joinable()) state_->thread.join();
    common::MutexLock lock(state_->mutex);
    for (auto& [name, code] : state_->registered) state_->ungrab_locked(code);
    XSync(state_->display, False);
}

void KeyGrab::run() {
    pthread_setname_np(pthread_self(), "hotkey-x11");
    State& s = *state_;
    int fd = ConnectionNumber(s.display);
    while (!s.stop) {
        std::vector<std::pair<std::string, bool>> events;
        {
            common::MutexLock lock(s.mutex);
            // Xlib may already have read events off the socket, and poll would not report those,
            // so the queue is emptied before each poll. XPending also ensures that XNextEvent does
            // not block.
            while (XPending(s.display) > 0) {
                XEvent event;
                XNextEvent(s.display, &event);
                if (event.type != KeyPress && event.type != KeyRelease) continue;
                // Events of a key unregistered in the meantime match nothing and are dropped.
                for (const auto& [name, code] : s.registered)
                    if (code == event.xkey.keycode) events.emplace_back(name, event.type == KeyPress);
            }
        }
        // The names are copies, so the handler may change the registrations. Events already
        // collected are still delivered, even if it has just released their key.
        if (s.handler)
            for (const auto& [name, pressed] : events) s.handler(name, pressed);
        pollfd fds[2] = {{fd, POLLIN, 0}, {s.wake_read.get(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            char buf[64];
            // Several wakes may have piled up; the next pass over the queue answers them all.
            while (read(s.wake_read.get(), buf, sizeof buf) > 0) {
            }
        }
    }
}

common::Status KeyGrab::register_shortcut(std::string_view name) {
    auto keysym = keysym_for(name);
    if (!keysym) return common::fail(fmt::format("\"{}\" is not a key name", name));
    State& s = *state_;
    common::MutexLock lock(s.mutex);
    if (s.registered.contains(name)) return common::ok();
    KeyCode code = XKeysymToKeycode(s.display, *keysym);
    if (code == 0) return common::fail(fmt::format("the keyboard has no {} key", name));
    int error = checked(s.display, [&] {
        // The asynchronous modes keep keyboard and pointer events flowing while the grabbed key is
        // down.
        for (unsigned mods : s.modifier_sets()) XGrabKey(s.display, code, mods, s.root, True, GrabModeAsync, GrabModeAsync);
    });
    // Done on failure too, since the round trip may have queued events either way. The event
    // thread cannot look until this lock is released, so one wake also covers the clean-up below.
    s.wake_thread();
    if (error != 0) {
        // Release the combinations that were ours; the server ignores the rest.
        checked(s.display, [&] { s.ungrab_locked(code); });
        if (error == BadAccess) return common::fail(fmt::format("{} is already taken by another program", name));
        return common::fail(fmt::format("cannot grab {}", name), common::Error(error_text(s.display, error)));
    }
    s.registered.emplace(std::string(name), code);
    return common::ok();
}

common::Status KeyGrab::unregister_shortcut(std::string_view name) {
    State& s = *state_;
    common::MutexLock lock(s.mutex);
    auto it = s.registered.find(name);
    if (it == s.registered.end()) return common::ok();
    // The entry is erased only after the server accepted the release. On an error the name stays
    // registered and the call can be repeated.
    int error = checked(s.display, [&] { s.ungrab_locked(it->second); });
    s.wake_thread();
    if (error != 0) return common::fail(fmt::format("cannot release {}", name), common::Error(error_text(s.display, error)));
    s.registered.erase(it);
    return common::ok();
}

common::Status KeyGrab::unregister_all() {
    State& s = *state_;
    common::MutexLock lock(s.mutex);
    if (s.registered.empty()) return common::ok();
    std::vector<KeyCode> codes;
    for (const auto& [name, code] : s.registered) codes.push_back(code);
    // One verdict covers all the keys. After any error every name stays in the map, and a repeated
    // call ungrabs them all again.
    int error = checked(s.display, [&] {
        for (KeyCode code : codes) s.ungrab_locked(code);
    });
    s.wake_thread();
    if (error != 0) return common::fail("cannot release the shortcuts", common::Error(error_text(s.display, error)));
    s.registered.clear();
    return common::ok();
}

bool KeyGrab::is_registered(std::string_view name) const {
    common::MutexLock lock(state_->mutex);
    return state_->registered.contains(name);
}

}  // namespace input::x11
