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
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <glib-unix.h>
#include <glib.h>
#include <nlohmann/json.hpp>

namespace shell::single_instance {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxConnections = 16;

common::Error os_error(std::string what) { return common::Error(std::move(what), common::Error(std::strerror(errno))); }

// A folder we own with no access for others.
bool private_folder(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

common::Result<fs::path> fallback_folder(std::string_view identifier) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    fs::path base;
    if (cache && cache[0] == '/') base = cache;
    else if (home && home[0] == '/') base = fs::path(home) / ".cache";
    else return common::fail("No runtime folder for the single-instance socket: neither XDG_RUNTIME_DIR nor HOME is set");
    std::error_code ec;
    fs::create_directories(base, ec);
    fs::path folder = base / fmt::format("{}-run", identifier);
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
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

common::Result<fs::path> socket_path(std::string_view identifier) {
    std::string name(identifier);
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

common::Result<Notified> notify(const fs::path& path, const Message& message) {
    sockaddr_un address;
    if (!fill_address(path, address)) return common::fail(fmt::format("Socket path is too long: {}", path.string()));
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return common::fail(os_error("Could not create a socket"));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int code = errno;
        ::close(fd);
        if (code == ENOENT) return Notified::NoInstance;
        if (code == ECONNREFUSED) {
            // Left behind by an instance that ended without cleaning up.
            ::unlink(path.c_str());
            return Notified::NoInstance;
        }
        errno = code;
        return common::fail(os_error(fmt::format("Could not connect to {}", path.string())));
    }
    std::string line = nlohmann::json{{"args", message.args}, {"cwd", message.cwd}}.dump(-1, ' ', true,
                                                                                           nlohmann::json::error_handler_t::replace);
    line += '\n';
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::send(fd, data, left, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto error = os_error("Could not hand the arguments to the running instance");
            ::close(fd);
            return common::fail(error);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    // The running instance answers once it has acted; don't hang on a busy one.
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 3000) > 0) {
        char ack[8];
        (void)!::recv(fd, ack, sizeof ack, 0);
    }
    ::close(fd);
    return Notified::Delivered;
}

struct Connection {
    Listener::Impl* owner;
    int fd;
    guint source = 0;
    std::string buffer;
};

struct Listener::Impl {
    fs::path path;
    int fd = -1;
    guint source = 0;
    Callback on_message;
    std::vector<std::unique_ptr<Connection>> connections;

    void drop(Connection* connection) {
        if (connection->source) g_source_remove(connection->source);
        ::close(connection->fd);
        std::erase_if(connections, [&](const auto& c) { return c.get() == connection; });
    }

    static gboolean on_readable(gint, GIOCondition, gpointer data) {
        auto* connection = static_cast<Connection*>(data);
        Impl* self = connection->owner;
        char chunk[4096];
        ssize_t n = ::recv(connection->fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
        if (n > 0) {
            connection->buffer.append(chunk, static_cast<std::size_t>(n));
            if (connection->buffer.size() > kMaxMessageBytes) {
                connection->source = 0;
                self->drop(connection);
                return G_SOURCE_REMOVE;
            }
            if (connection->buffer.find('\n') == std::string::npos) return G_SOURCE_CONTINUE;
        }
        // A whole line, or the peer closed its side.
        connection->source = 0;
        auto message = parse(connection->buffer);
        if (message) {
            self->on_message(std::move(*message));
            (void)!::send(connection->fd, "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        self->drop(connection);
        return G_SOURCE_REMOVE;
    }

    static std::optional<Message> parse(const std::string& text) {
        auto end = text.find('\n');
        auto json = nlohmann::json::parse(text.substr(0, end), nullptr, false);
        if (!json.is_object() || !json.contains("args") || !json["args"].is_array()) return std::nullopt;
        Message message;
        for (const auto& arg : json["args"]) {
            if (!arg.is_string()) return std::nullopt;
            message.args.push_back(arg.get<std::string>());
        }
        if (json.contains("cwd") && json["cwd"].is_string()) message.cwd = json["cwd"].get<std::string>();
        return message;
    }

    static gboolean on_accept(gint, GIOCondition, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        int client = ::accept4(self->fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) return G_SOURCE_CONTINUE;
        // Launches hand over one short line each; a crowd of silent peers is not one.
        if (self->connections.size() >= kMaxConnections) {
            ::close(client);
            return G_SOURCE_CONTINUE;
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
            ::close(client);
            return G_SOURCE_CONTINUE;
        }
        auto connection = std::make_unique<Connection>(Connection{self, client});
        connection->source = g_unix_fd_add(client, G_IO_IN, on_readable, connection.get());
        self->connections.push_back(std::move(connection));
        return G_SOURCE_CONTINUE;
    }
};

common::Result<std::unique_ptr<Listener>> Listener::bind(const fs::path& path, Callback on_message) {
    sockaddr_un address;
    if (!fill_address(path, address)) return common::fail(fmt::format("Socket path is too long: {}", path.string()));
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->on_message = std::move(on_message);
    impl->fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (impl->fd < 0) return common::fail(os_error("Could not create a socket"));
    if (::bind(impl->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(impl->fd, 16) != 0) {
        auto error = os_error(fmt::format("Could not listen on {}", path.string()));
        ::close(impl->fd);
        return common::fail(error);
    }
    ::chmod(path.c_str(), 0600);
    impl->source = g_unix_fd_add(impl->fd, G_IO_IN, Impl::on_accept, impl.get());
    return std::unique_ptr<Listener>(new Listener(std::move(impl)));
}

Listener::Listener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Listener::~Listener() {
    while (!impl_->connections.empty()) impl_->drop(impl_->connections.back().get());
    if (impl_->source) g_source_remove(impl_->source);
    ::close(impl_->fd);
    ::unlink(impl_->path.c_str());
}

}  // namespace shell::single_instance
