/*
 * Checks how a second launch hands its arguments to the running instance: where the socket lives,
 * what `notify` reports, and which messages reach the listener's callback. The fixture gives each
 * test a private folder and a socket path, and nothing listens there until the test binds. Where a
 * real listener takes part, `notify` runs on a second thread or in a child process while the
 * test's own thread turns the default main context, so the listener can work in the same process.
 * Other tests play the running instance with plain sockets.
 */
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "fixtures/child_role.h"
#include "fixtures/temp_dir.h"
#include "shell/single_instance.h"

namespace fs = std::filesystem;
namespace si = shell::single_instance;
using namespace std::chrono_literals;

namespace single_instance_test {

// Sends a message to the socket as the user "nobody": exits 0 when it was
// delivered, 1 when not, 2 when the user could not be switched: args socket.
[[maybe_unused]] const bool intruder_role = test_support::add_child_role("notify-as-nobody", [](const auto& args) {
    // The group goes first: once the user is no longer root, changing the group would be refused.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
    auto sent = si::notify(args.at(0), {{"intruder"}, "/"});
    return sent && *sent == si::Notified::Delivered ? 0 : 1;
});

// Sets or unsets a variable for one scope and puts the earlier state back at its end, so a test
// cannot change the environment of the next one.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied, because the pointer from getenv need not survive the setenv
        // below.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        // A variable that was unset before is unset again, not left as an empty string.
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratch.path();
        ::chmod(dir.c_str(), 0700);
        socket = dir / "com_tessaline_app_si.sock";
    }

    // Runs the main context until `done` or the timeout.
    static bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        // The iteration does not block, so the short sleep keeps the loop from spinning. `done` is
        // asked once more after the loop, so a condition met by the last step still counts.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE), std::this_thread::sleep_for(1ms);
        return done();
    }

    test_support::TempDir scratch{"qd-si"};
    fs::path dir, socket;
};

TEST_F(SingleInstance, SocketLivesInThePrivateRuntimeFolder) {
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", dir.string());
        EXPECT_EQ(si::socket_path("com.tessaline.app").value(), dir / "com_tessaline_app_si.sock");
        // Dots and hyphens both turn into underscores before the suffix is added: "my-app.id"
        // gives "my_app_id_si.sock".
        EXPECT_EQ(si::socket_path("my-app.id").value().filename(), "my_app_id_si.sock");
    }
    // Unset, or a folder others may write to: a 0700 folder of ours instead, never /tmp itself.
    for (std::optional<std::string> runtime : {std::optional<std::string>(), std::optional<std::string>("/tmp")}) {
        ScopedEnv env("XDG_RUNTIME_DIR", runtime);
        // The cache folder is redirected into the scratch folder. The first pass has to create the
        // run folder; the second finds it already there and must accept it.
        ScopedEnv cache("XDG_CACHE_HOME", (dir / "cache").string());
        auto path = si::socket_path("com.tessaline.app");
        ASSERT_TRUE(path) << path.error().display();
        EXPECT_EQ(path->parent_path(), dir / "cache" / "com.tessaline.app-run");
        struct stat info {};
        ASSERT_EQ(::stat(path->parent_path().c_str(), &info), 0);
        // The mask drops the file type bits, leaving just the permissions to compare.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

TEST_F(SingleInstance, MissingOrStaleSocketMeansNoInstance) {
    // No socket file is an ordinary outcome, not an error: the caller gets a value that tells it
    // to become the instance.
    EXPECT_EQ(si::notify(socket, {{"app"}, "/"}).value(), si::Notified::NoInstance);

    // A socket file left by an instance that crashed.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    // Binding creates the file, and closing the descriptor leaves it behind. Nobody listens on it,
    // so a connection is refused as it would be after a crash.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(socket));
    EXPECT_EQ(si::notify(socket, {{"app"}, "/"}).value(), si::Notified::NoInstance);
    // `notify` itself clears the stale file away, which leaves the path free for the bind below.
    EXPECT_FALSE(fs::exists(socket));

    // The next launch becomes the listening instance there.
    auto listener = si::Listener::bind(socket, [](si::Message) {});
    EXPECT_TRUE(listener) << listener.error().display();
}

TEST_F(SingleInstance, TheRunningInstanceReceivesTheArguments) {
    std::optional<si::Message> received;
    auto listener = si::Listener::bind(socket, [&](si::Message m) { received = std::move(m); });
    ASSERT_TRUE(listener) << listener.error().display();
    struct stat info {};
    ASSERT_EQ(::stat(socket.c_str(), &info), 0);
    // Connecting needs write permission on the socket file, so this mode keeps other ordinary
    // users out.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    std::optional<common::Result<si::Notified>> sent;
    si::Message message{{"tessaline-app", "tessaline://auth-callback?code=é", "--test-auto-update"}, "/home/learner"};
    // `notify` waits for the listener's answer, which needs this thread to turn the main context;
    // calling it here directly would leave nobody to answer.
    std::thread second([&] { sent = si::notify(socket, message); });
    EXPECT_TRUE(iterate_until([&] { return received.has_value(); }, 5s));
    second.join();
    ASSERT_TRUE(sent && *sent);
    EXPECT_EQ(**sent, si::Notified::Delivered);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->args, message.args);
    EXPECT_EQ(received->cwd, "/home/learner");

    // Dropping the listener removes its socket file, so the next launch does not find a stale one.
    listener->reset();
    EXPECT_FALSE(fs::exists(socket));
}

// A connection to the socket that sends nothing.
int idle_connection(const fs::path& socket) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    // ASSERT macros need a function returning void, so a failed connection is recorded by hand and
    // the descriptor is returned anyway.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << std::strerror(errno);
    return fd;
}

TEST_F(SingleInstance, AHandOverBehindSixteenIdleConnectionsStillArrives) {
    std::optional<si::Message> received;
    auto listener = si::Listener::bind(socket, [&](si::Message m) { received = std::move(m); });
    ASSERT_TRUE(listener);
    std::vector<int> idle;
    for (int i = 0; i < 16; ++i) idle.push_back(idle_connection(socket));
    iterate_until([] { return false; }, 100ms);  // all of them accepted

    std::optional<common::Result<si::Notified>> sent;
    std::thread second([&] { sent = si::notify(socket, {{"tessaline-app", "tessaline://open?book=3"}, "/"}); });
    // The wait is long enough for the idle connections to reach their read limit and make room for
    // the real message.
    iterate_until([&] { return sent.has_value(); }, 15s);
    second.join();
    ASSERT_TRUE(sent && *sent) << (sent ? sent->error().display() : "no answer");
    // Reported delivered exactly when it arrived, and with idle peers timed out it does.
    EXPECT_EQ(**sent == si::Notified::Delivered, received.has_value());
    ASSERT_TRUE(received);
    EXPECT_EQ(received->args.back(), "tessaline://open?book=3");

    // The idle peers are closed by the running instance at their read limit.
    EXPECT_TRUE(iterate_until([&] {
        // A recv of 0 means the other side has closed. A connection that is still open but silent
        // gives -1 here, so it does not count as closed.
        return std::all_of(idle.begin(), idle.end(), [](int fd) {
            char byte;
            return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
        });
    }, 5s));
    for (int fd : idle) ::close(fd);
}

TEST_F(SingleInstance, WithoutItsOkAHandOverIsNotDelivered) {
    // The answers are a close without a word, a refusal and a cut-off reply; each must count as
    // not taken.
    for (std::string answer : {"", "no\n", "o"}) {
        SCOPED_TRACE(answer);
        int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket.c_str());
        ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Listening starts before `notify` is called, so its connection waits in the queue even if
        // the accepting thread has not started yet.
        ASSERT_EQ(::listen(server, 4), 0);
        // Reads the whole message, answers, and closes.
        std::thread instance([&] {
            int client = ::accept(server, nullptr, nullptr);
            char chunk[4096];
            while (::recv(client, chunk, sizeof chunk, 0) > 0) {
            }
            (void)!::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(client);
        });
        // The server thread reads until the end of the stream before it answers, so `notify` has
        // to close its sending side first and then wait for the reply.
        auto sent = si::notify(socket, {{"tessaline-app"}, "/"});
        instance.join();
        ::close(server);
        ::unlink(socket.c_str());
        ASSERT_TRUE(sent) << sent.error().display();
        EXPECT_EQ(*sent, si::Notified::NotTaken);
    }
}

TEST_F(SingleInstance, PeersOfAnotherUserAndOversizedMessagesAreRefused) {
    int calls = 0;
    auto listener = si::Listener::bind(socket, [&](si::Message) { ++calls; });
    ASSERT_TRUE(listener);

    // Only root can switch to another user, so an ordinary run skips this half of the test.
    if (::geteuid() == 0) {
        // Let another user reach the socket at all, so that only the peer check stands in the way.
        ::chmod(dir.c_str(), 0711);
        ::chmod(socket.c_str(), 0666);
        test_support::RoleProcess intruder("notify-as-nobody", {socket.string()});
        std::optional<int> ended;
        while (!(ended = intruder.poll())) g_main_context_iteration(nullptr, FALSE);
        const int status = *ended;
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 2) << "could not switch user";
        // Keeps the context turning a little longer, so a message accepted by mistake would still
        // reach the callback and be counted.
        iterate_until([] { return false; }, 200ms);
    }

    std::optional<common::Result<si::Notified>> sent;
    // A single argument ten bytes over the limit. What the sender is told is not checked, only
    // that the callback never runs.
    std::thread big([&] { sent = si::notify(socket, {{std::string(si::kMaxMessageBytes + 10, 'x')}, "/"}); });
    while (!sent) g_main_context_iteration(nullptr, FALSE);
    big.join();
    iterate_until([] { return false; }, 200ms);
    EXPECT_EQ(calls, 0);
}

}  // namespace single_instance_test
