/*
 * Brings up a secret service on a private bus and returns only when it can be used or has failed.
 * The constructor starts the daemon, passes it a password through a pipe, waits until that very
 * process owns the secrets name, and then points this process at the bus. Each step that fails
 * records its reason and returns early, so callers must look at failure() before using the store.
 * The destructor ends the daemon by the process id kept from the start.
 */
#include "keyring_session.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr const char* kSecretsName = "org.freedesktop.secrets";

// The process id that owns `name` on the bus, or 0.
unsigned owner_pid(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "GetConnectionUnixProcessID", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    // No owner, a timeout and a bus error all end here. 0 never equals the daemon's id, so the
    // waiting loop simply asks again.
    if (reply == nullptr) return 0;
    unsigned pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return pid;
}

}  // namespace

KeyringSession::KeyringSession() {
    if (!desktop_.ok()) {
        failure_ = "could not start a D-Bus session";
        return;
    }
    int password[2];
    if (::pipe(password) != 0) {
        failure_ = "pipe failed";
        return;
    }
    std::vector<std::string> args{"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"};
    auto env = desktop_.environment();
    // These hold pointers into the strings of `args` and `env`, so neither may change before the
    // spawn. Both lists need a closing null.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    auto log = (desktop_.root() / "keyring.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, password[0], 0);
    // The child must not keep the writing end, or its standard input would never reach end of
    // file.
    posix_spawn_file_actions_addclose(&actions, password[1]);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Has to follow the opening of the log on descriptor 1, so that errors land in the same file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int spawned = posix_spawnp(&daemon_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(password[0]);
    if (spawned != 0) {
        ::close(password[1]);
        // A failed spawn leaves the id unspecified, and the destructor still passes it on.
        daemon_ = -1;
        failure_ = "cannot start gnome-keyring-daemon";
        return;
    }
    // The login keyring is made with this password and left unlocked.
    const char secret[] = "throw-away-test-password";
    // The string's closing zero byte is left out, as it is not part of the password.
    bool written = ::write(password[1], secret, sizeof secret - 1) == static_cast<ssize_t>(sizeof secret - 1);
    ::close(password[1]);
    if (!written) {
        failure_ = "cannot hand the keyring its password";
        return;
    }

    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        desktop_.bus_address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus == nullptr) {
        failure_ = "cannot reach the session bus";
        return;
    }
    // Only once our daemon owns the name may the program ask: the bus would
    // otherwise start a locked one of its own.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // Compares process ids, since another owner of the name would not do.
    while (owner_pid(bus, kSecretsName) != static_cast<unsigned>(daemon_) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    bool ready = owner_pid(bus, kSecretsName) == static_cast<unsigned>(daemon_);
    g_object_unref(bus);
    if (!ready) {
        failure_ = "gnome-keyring-daemon did not take the secrets name: " + read_file(log);
        return;
    }
    // Done last, so a failed start leaves this process's environment as it was.
    setenv("DBUS_SESSION_BUS_ADDRESS", desktop_.bus_address().c_str(), 1);
}

KeyringSession::~KeyringSession() { DesktopSession::end(daemon_); }
