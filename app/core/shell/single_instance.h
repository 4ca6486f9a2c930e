// Single instance over an AF_UNIX stream socket in the user's runtime folder.
// A second launch connects, hands over its arguments and working folder as
// one JSON line and waits briefly for the running instance's "ok", which is
// sent only once the message was handed on. The running instance accepts
// only peers of its own user (SO_PEERCRED), serves a few connections at a
// time and closes one that has not sent its line within a short limit;
// launches beyond that wait in the socket's queue until a place is free.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace shell::single_instance {

struct Message {
    std::vector<std::string> args;
    std::string cwd;
};

// "$XDG_RUNTIME_DIR/{id}_si.sock" ('.' and '-' of the identifier as '_');
// without a usable runtime folder, a 0700 folder of ours under the cache folder.
common::Result<std::filesystem::path> socket_path(std::string_view identifier);

// Delivered: the running instance answered "ok". NotTaken: an instance is
// listening but did not answer "ok" in time (it closed the connection, is
// busy or hung); the message may not have reached it.
enum class Notified { Delivered, NoInstance, NotTaken };

// Hands the message to the instance listening at `path`. A missing socket, or
// a stale one (which is removed), gives NoInstance.
common::Result<Notified> notify(const std::filesystem::path& path, const Message& message);

// Listens on the GLib main context of the calling thread; `on_message` runs
// there for every accepted message. The socket file is removed on destruction.
class Listener {
public:
    using Callback = std::function<void(Message)>;
    static common::Result<std::unique_ptr<Listener>> bind(const std::filesystem::path& path, Callback on_message);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    struct Impl;

private:
    explicit Listener(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Largest accepted message; a longer one is dropped.
inline constexpr std::size_t kMaxMessageBytes = 1 << 20;
// How long the running instance waits for a connection's whole message.
inline constexpr std::chrono::milliseconds kReadLimit{1000};
// How long a launch waits to connect and for the answer: longer than the read
// limit, so a launch queued behind idle connections is still served.
inline constexpr std::chrono::milliseconds kAnswerLimit{5000};

}  // namespace shell::single_instance
