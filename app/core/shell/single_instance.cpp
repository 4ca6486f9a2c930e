// The single-instance socket: client side with plain blocking calls (it runs
// once, before any window), listening side as GLib fd sources on the main loop
// so that no thread of its own is needed.
#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <glib-unix.h>
#include <glib.h>
#include <nlohmann/json.hpp>

#include "common/descriptor.h"

namespace shell::single_instance {
namespace fs = std::filesystem;
namespace {

// Counts accepted connections only. Taking the sixteenth makes `on_accept` remove its own watch,
// and `drop` sets it up again through `resume_accepting`.
constexpr std::size_t kMaxConnections = 16;

// Takes its cause from `errno` at the time of the call, so a caller that has run other code since
// the failure puts the saved code back first.
common::Error os_error(std::string what) { return common::Error(std::move(what), common::Error(std::strerror(errno))); }

// A folder we own with no access for others.
bool private_folder(const fs::path& folder) {
    struct stat info {};
    // `lstat` does not follow a symbolic link, so a link put in the folder's place fails the
    // directory test even if its target would pass.
    if (::lstat(folder.c_str(), &info) != 0) return false;
    // The mask 077 covers every group and other bit: mode 0700 passes, while 0750 leaves 050 and
    // is refused.
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Used when XDG_RUNTIME_DIR does not qualify. Relative values of either variable are ignored,
// since the folder would then depend on the directory each launch starts in.
common::Result<fs::path> fallback_folder(std::string_view identifier) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    fs::path base;
    if (cache && cache[0] == '/') base = cache;
    else if (home && home[0] == '/') base = fs::path(home) / ".cache";
    else return common::fail("No runtime folder for the single-instance socket: neither XDG_RUNTIME_DIR nor HOME is set");
    std::error_code ec;
    // The error code is not looked at here; if the base is still absent, the `mkdir` below fails
    // and reports it.
    fs::create_directories(base, ec);
    fs::path folder = base / fmt::format("{}-run", identifier);
    // EEXIST is the normal case from the second launch on. As `mkdir` then says nothing about
    // owner or mode, the check after it applies to new and existing folders alike.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return common::fail(os_error(fmt::format("Could not create {}", folder.string())));
    if (!private_folder(folder))
        return common::fail(fmt::format("{} is not a private folder of this user", folder.string()));
    return folder;
}

bool fill_address(const fs::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The path must leave room for its terminating zero. With Linux's 108-byte `sun_path`, 107
    // bytes fit and 108 are refused, rather than cut to a different path.
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

common::Result<fs::path> socket_path(std::string_view identifier) {
    std::string name(identifier);
    // The identifier "org.demo.my-app" gives "org_demo_my_app_si.sock". Both sides must derive the
    // same name and folder, or a second launch would not find the first.
    for (char& c : name)
        if (c == '.' || c == '-') c = '_';
    name += "_si.sock";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    fs::path folder;
    if (runtime && runtime[0] == '/' && private_folder(runtime)) {
        folder = runtime;
    } else {
        QD_TRY_ASSIGN(folder, fallback_folder(identifier));
    }
    return folder / name;
}

// `NoInstance` means nobody listens at the path, `NotTaken` that a connection or delivery was not
// completed, and an error that the socket itself failed in some other way.
common::Result<Notified> notify(const fs::path& path, const Message& message) {
    sockaddr_un address;
    if (!fill_address(path, address)) return common::fail(fmt::format("Socket path is too long: {}", path.string()));
    const common::Descriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!client) return common::fail(os_error("Could not create a socket"));
    const int fd = client.get();
    // Fixed before connecting, so time spent connecting and sending is taken off the wait for the
    // answer. The send limit below splits the same span: 2500 ms would become 2 s and 500000 µs.
    auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    // Bounds the wait for a place in a busy instance's queue and the sending.
    timeval limit{static_cast<time_t>(kAnswerLimit.count() / 1000),
                  static_cast<suseconds_t>(kAnswerLimit.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int code = errno;
        if (code == ENOENT) return Notified::NoInstance;
        // The socket file exists but nothing listens on it. It has to go, because `bind` fails on
        // a path that already exists.
        if (code == ECONNREFUSED) {
            // Left behind by an instance that ended without cleaning up.
            ::unlink(path.c_str());
            return Notified::NoInstance;
        }
        // A Unix socket reports EAGAIN when the listener's queue stays full, so an instance is
        // there but busy.
        if (code == EAGAIN || code == ETIMEDOUT) return Notified::NotTaken;
        errno = code;
        return common::fail(os_error(fmt::format("Could not connect to {}", path.string())));
    }
    // Arguments may hold bytes that are not UTF-8; the replace handler substitutes them where
    // `dump` would otherwise throw. Line breaks inside an argument are escaped, so the raw newline
    // added below is the only one and can mark the end.
    std::string line = nlohmann::json{{"args", message.args}, {"cwd", message.cwd}}.dump(-1, ' ', true,
                                                                                           nlohmann::json::error_handler_t::replace);
    line += '\n';
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        // Without MSG_NOSIGNAL, a peer that has closed would end this process with SIGPIPE instead
        // of giving EPIPE. A partial send just moves `data` forward for the next round.
        ssize_t n = ::send(fd, data, left, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            int code = errno;
            // The instance closed the connection, or never read it in time.
            if (code == EPIPE || code == ECONNRESET || code == EAGAIN) return Notified::NotTaken;
            errno = code;
            return common::fail(os_error("Could not hand the arguments to the running instance"));
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    // The running instance answers "ok" once it has handed the message on;
    // anything else, an early close or no answer in time is not a delivery.
    std::string answer;
    while (answer.size() < 3) {
        // Worked out anew each round, so interruptions and answers arriving in pieces cannot
        // stretch the total wait.
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0) break;
        pollfd waiting{fd, POLLIN, 0};
        int ready = ::poll(&waiting, 1, static_cast<int>(remaining.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char chunk[3];
        // Asks only for the bytes still lacking from the three of "ok\n": after "o" has arrived,
        // at most two more are read.
        ssize_t n = ::recv(fd, chunk, sizeof chunk - answer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(chunk, static_cast<std::size_t>(n));
    }
    return answer == "ok\n" ? Notified::Delivered : Notified::NotTaken;
}

// Owned by `Listener::Impl` through a `unique_ptr`, so its address stays fixed when the vector
// grows; both GLib sources hold that address as their data. An id of 0 means there is no source to
// remove.
struct Connection {
    Listener::Impl* owner;
    common::Descriptor fd;
    guint source = 0;
    guint timer = 0;  // the read limit
    std::string buffer;
};

struct Listener::Impl {
    fs::path path;
    common::Descriptor fd;
    guint source = 0;  // 0 while every place is taken
    Callback on_message;
    std::vector<std::unique_ptr<Connection>> connections;

    // Removes the sources before freeing the connection they point to. A callback about to return
    // G_SOURCE_REMOVE must zero its own id first, or the source would be removed twice. The
    // pointer is dead afterwards.
    void drop(Connection* connection) {
        if (connection->source) g_source_remove(connection->source);
        if (connection->timer) g_source_remove(connection->timer);
        std::erase_if(connections, [&](const auto& c) { return c.get() == connection; });
        resume_accepting();
    }

    // Launches that arrive while every place is taken wait in the socket's
    // queue, to be accepted once one is free.
    void resume_accepting() {
        // The test on `source` prevents a second watch on the same socket, and the test on `fd`
        // keeps the destructor's drops from starting a new one.
        if (source == 0 && fd && connections.size() < kMaxConnections)
            source = g_unix_fd_add(fd.get(), G_IO_IN, on_accept, this);
    }

    static gboolean on_read_limit(gpointer data) {
        auto* connection = static_cast<Connection*>(data);
        connection->timer = 0;
        connection->owner->drop(connection);
        return G_SOURCE_REMOVE;
    }

    // Gathers bytes until a newline, the end of the stream or a receive error, then parses,
    // answers and drops the connection. One connection therefore carries at most one message.
    static gboolean on_readable(gint, GIOCondition, gpointer data) {
        auto* connection = static_cast<Connection*>(data);
        Impl* self = connection->owner;
        char chunk[4096];
        ssize_t n = ::recv(connection->fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
        if (n > 0) {
            connection->buffer.append(chunk, static_cast<std::size_t>(n));
            // The limit covers everything received so far, newline included. The connection is
            // dropped unanswered, which `notify` reports as `NotTaken`.
            if (connection->buffer.size() > kMaxMessageBytes) {
                connection->source = 0;
                self->drop(connection);
                return G_SOURCE_REMOVE;
            }
            if (connection->buffer.find('\n') == std::string::npos) return G_SOURCE_CONTINUE;
        }
        // A whole line, or the peer closed its side.
        connection->source = 0;
        // After an early close the buffer may lack its newline; it still counts if it holds a
        // complete JSON object, and an empty or broken one is dropped unanswered.
        auto message = parse(connection->buffer);
        if (message) {
            // Runs before "ok" is sent, so `Delivered` means the callback has returned. The
            // connection and its owner are used again below, so the callback must not destroy the
            // listener.
            self->on_message(std::move(*message));
            (void)!::send(connection->fd.get(), "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        self->drop(connection);
        return G_SOURCE_REMOVE;
    }

    static std::optional<Message> parse(const std::string& text) {
        auto end = text.find('\n');
        // With no newline, `end` is `npos` and the whole text is taken. Exceptions are turned off,
        // so malformed input gives a discarded value, which fails the object test below.
        auto json = nlohmann::json::parse(text.substr(0, end), nullptr, false);
        if (!json.is_object() || !json.contains("args") || !json["args"].is_array()) return std::nullopt;
        Message message;
        for (const auto& arg : json["args"]) {
            // One argument that is not a string rejects the whole message, so the callback is not
            // given a shortened list. A missing `cwd`, by contrast, is tolerated.
            if (!arg.is_string()) return std::nullopt;
            message.args.push_back(arg.get<std::string>());
        }
        if (json.contains("cwd") && json["cwd"].is_string()) message.cwd = json["cwd"].get<std::string>();
        return message;
    }

    static gboolean on_accept(gint, GIOCondition, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Takes one client per call; GLib calls again while more are queued. Non-blocking mode
        // keeps a slow client from stalling the main loop.
        common::Descriptor client(::accept4(self->fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!client) return G_SOURCE_CONTINUE;
        ucred peer{};
        socklen_t size = sizeof peer;
        // The kernel supplies the peer's user id, not the message. A client of another user is
        // closed without an answer and takes no place.
        if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid())
            return G_SOURCE_CONTINUE;
        auto connection = std::make_unique<Connection>(Connection{self, std::move(client)});
        connection->source = g_unix_fd_add(connection->fd.get(), G_IO_IN, on_readable, connection.get());
        // Launches hand over one short line at once; a silent peer loses its
        // place. Below the reading's priority, so bytes that have arrived are
        // always read before the limit is applied.
        connection->timer = g_timeout_add_full(G_PRIORITY_LOW, static_cast<guint>(kReadLimit.count()), on_read_limit,
                                               connection.get(), nullptr);
        self->connections.push_back(std::move(connection));
        // When the last place is filled the watch ends here. Left in place, it would fire
        // continually for queued clients that cannot be accepted.
        if (self->connections.size() < kMaxConnections) return G_SOURCE_CONTINUE;
        self->source = 0;
        return G_SOURCE_REMOVE;
    }
};

// On failure only `Impl` is destroyed, not a `Listener`, so the socket file is not unlinked: if
// another instance already holds the path, its file stays.
common::Result<std::unique_ptr<Listener>> Listener::bind(const fs::path& path, Callback on_message) {
    sockaddr_un address;
    if (!fill_address(path, address)) return common::fail(fmt::format("Socket path is too long: {}", path.string()));
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->on_message = std::move(on_message);
    impl->fd = common::Descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!impl->fd) return common::fail(os_error("Could not create a socket"));
    const int fd = impl->fd.get();
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0)
        return common::fail(os_error(fmt::format("Could not listen on {}", path.string())));
    ::chmod(path.c_str(), 0600);
    // GLib keeps the bare `Impl` pointer, which stays valid because moving the `unique_ptr` into
    // the `Listener` does not move the object.
    impl->source = g_unix_fd_add(fd, G_IO_IN, Impl::on_accept, impl.get());
    return std::unique_ptr<Listener>(new Listener(std::move(impl)));
}

Listener::Listener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Listener::~Listener() {
    if (impl_->source) g_source_remove(impl_->source);
    impl_->source = 0;
    // Must come before the connections are dropped: each `drop` calls `resume_accepting`, which
    // does nothing once the descriptor is empty. Otherwise a new watch would outlive `Impl`.
    impl_->fd.reset();
    while (!impl_->connections.empty()) impl_->drop(impl_->connections.back().get());
    ::unlink(impl_->path.c_str());
}

}  // namespace shell::single_instance
