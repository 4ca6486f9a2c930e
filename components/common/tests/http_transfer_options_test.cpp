// The agent's options for transfers of large files to checked addresses,
// against loopback servers: a request body streamed piece by piece, the
// cancel flag in every phase, the path sent as given, and https only.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "common/http_client.h"
#include "fixtures/loopback_server.h"

namespace http_transfer_options_test {

using namespace std::chrono_literals;
namespace http = common::http;
using test_support::LoopbackServer;

TEST(HttpTransferOptions, AStreamedBodyArrivesWholeAndEachPieceIsReported) {
    httplib::Server server;
    std::mutex mutex;
    std::string received;
    std::size_t lengths = 0;
    server.Put("/put", [&](const httplib::Request& req, httplib::Response& res) {
        // The handler runs on a server thread, so it and the checks below share this mutex.
        std::lock_guard lock(mutex);
        received = req.body;
        // Headers are a multimap, so a count of 1 means the length was sent exactly once.
        lengths = req.headers.count("Content-Length");
        res.status = 201;
    });
    LoopbackServer running(server);

    // The body is 600003 bytes. Pieces of at most 262144 give 262144, 262144 and the last 75715,
    // which is the list checked below.
    const std::string body = std::string(300000, 'a') + std::string(300000, 'b') + "end";
    std::size_t offset = 0;
    std::vector<std::size_t> reported;
    http::Request request;
    request.method = "PUT";
    request.url = running.url("/put");
    request.body_source = http::BodySource{
        body.size(),
        [&]() -> common::Result<std::string_view> {
            // At the end, offset equals the body size, where substr gives an empty piece instead
            // of throwing.
            std::string_view piece = std::string_view(body).substr(offset, 262144);
            offset += piece.size();
            return piece;
        },
        [&](std::size_t n) { reported.push_back(n); }};
    auto response = http::Agent().send(request);
    ASSERT_TRUE(response) << response.error().display();
    EXPECT_EQ(response->status(), 201);
    std::lock_guard lock(mutex);
    EXPECT_TRUE(received == body);
    EXPECT_EQ(lengths, 1u);
    EXPECT_EQ(reported, (std::vector<std::size_t>{262144, 262144, 75715}));

    // A source that fails ends the exchange with its error.
    request.body_source->next = []() -> common::Result<std::string_view> { return common::fail("the part is gone"); };
    // The same request is sent again with its declared size unchanged. Only the source differs,
    // and its error text must come back as it was given.
    auto failed = http::Agent().send(request);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "the part is gone");
}

TEST(HttpTransferOptions, TheCancelFlagEndsAnExchangeInAnyPhase) {
    // The server stalls until the test ends, or 5 seconds at most.
    std::atomic<bool> ended{false};
    // 100 sleeps of 50 ms make the 5 seconds. Polling the flag lets a stalled handler go within
    // about one sleep once the test is over.
    auto stall = [&ended] {
        for (int i = 0; i < 100 && !ended; ++i) std::this_thread::sleep_for(50ms);
    };
    httplib::Server server;
    server.Get("/slow-head", [&](const httplib::Request&, httplib::Response& res) {
        stall();
        res.set_content("late", "text/plain");
    });
    server.Get("/slow-body", [&](const httplib::Request&, httplib::Response& res) {
        // The call at offset 0 sends "part" at once. The next has offset 4 and stalls, so the
        // client holds a head and four bytes while the body stays open.
        res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
            if (offset > 0) stall();
            sink.write("part", 4);
            return true;
        });
    });
    LoopbackServer running(server);
    // Declared after the server, so it is destroyed first, also when an ASSERT returns early.
    // Handlers are then released before the server goes down.
    struct EndStall {
        std::atomic<bool>& ended;
        ~EndStall() { ended = true; }
    } end_stall{ended};
    http::Agent agent;

    std::atomic<bool> cancel{false};
    http::Request request;
    request.url = running.url("/slow-head");
    request.cancel = &cancel;
    // The 200 ms delay gives send time to reach the wait for the response head.
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    auto head = agent.send(request);
    // Join before the ASSERT, which may return from the test: destroying a joinable thread ends
    // the whole program.
    canceller.join();
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().message(), "the request was cancelled");
    // The limit is well under the 5 second stall, so a pass means the flag ended the wait and not
    // the late answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);

    // The request still points at this flag, so it must be cleared before the second send.
    cancel = false;
    request.url = running.url("/slow-body");
    auto body = agent.send(request);
    ASSERT_TRUE(body) << body.error().display();
    char buffer[16];
    EXPECT_EQ(body->read(buffer, sizeof buffer).value(), 4u);
    // Here the flag is set after send has returned, so it has to reach reads of the body too.
    cancel = true;
    const auto reading = std::chrono::steady_clock::now();
    EXPECT_FALSE(body->read(buffer, sizeof buffer));
    EXPECT_LT(std::chrono::steady_clock::now() - reading, 2500ms);
}

TEST(HttpTransferOptions, ThePathAsGivenAndHttpsOnly) {
    httplib::Server server;
    std::mutex mutex;
    std::string target;
    // The pattern takes any path, so the handler sees whatever form the client sent.
    server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex);
            target = req.target;
        }
        res.set_content("ok", "text/plain");
    });
    LoopbackServer running(server);
    auto target_of = [&](const http::Agent& agent, const std::string& path) {
        http::Request request;
        request.url = running.url(path);
        auto response = agent.send(request);
        // A failure comes back as text with a prefix. A recorded target starts with a slash, so
        // the two can't be confused.
        if (!response) return "failed: " + response.error().display();
        (void)response->discard();
        std::lock_guard lock(mutex);
        return target;
    };

    http::AgentConfig as_is;
    as_is.path_as_is = true;
    // By default dot segments are resolved first: "/a/.." cancels out and "/." drops away, which
    // leaves "/b/c".
    EXPECT_EQ(target_of(http::Agent(), "/a/../b/./c"), "/b/c");
    EXPECT_EQ(target_of(http::Agent(as_is), "/a/../b/./c"), "/a/../b/./c");

    http::AgentConfig https_only;
    https_only.https_only = true;
    // The server speaks plain HTTP. Without a refusal this would return a target such as "/x",
    // which fails the check.
    EXPECT_TRUE(target_of(http::Agent(https_only), "/x").starts_with("failed: "));
}

}  // namespace http_transfer_options_test
