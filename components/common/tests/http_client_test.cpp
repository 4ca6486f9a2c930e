// The HTTP agent against loopback servers on 127.0.0.1: streamed reads,
// line splitting, the time limits, header checks, connection reuse and TLS.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/http_client.h"
#include "fixtures/loopback_server.h"

namespace http_client_test {

using namespace std::chrono_literals;
namespace http = common::http;
using test_support::LoopbackServer;
using test_support::TlsFiles;

// Leaves the method and the other fields at their defaults; a test that needs more changes the
// returned request.
http::Request get(std::string url) {
    http::Request r;
    r.url = std::move(url);
    return r;
}

TEST(HttpAgent, ErrorStatusesAreOrdinaryResponses) {
    httplib::Server server;
    // Starts as "unset" so that the empty string expected later proves that the handler ran and
    // found no content type.
    std::string seen_type = "unset";
    std::string seen_body;
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_header("X-Reason", "  gone  ");
        res.set_content("not here", "text/plain");
    });
    server.Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
        seen_type = req.get_header_value("Content-Type");
        seen_body = req.body;
        res.set_content("ok", "text/plain");
    });
    LoopbackServer running(server);
    http::Agent agent;

    auto missing = agent.send(get(running.url("/missing")));
    ASSERT_TRUE(missing) << missing.error().display();
    EXPECT_EQ(missing->status(), 404);
    // The name is looked up in lower case, and the blanks the server put around the value are
    // gone.
    EXPECT_EQ(missing->header("x-reason"), "gone");
    EXPECT_EQ(missing->read_all().value(), "not here");

    http::Request post;
    post.method = "POST";
    post.url = running.url("/echo");
    post.body = std::string(5000, 'x');  // large enough that curl would ask "Expect: 100-continue"
    auto echoed = agent.send(post);
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->status(), 200);
    EXPECT_EQ(seen_body, post.body);
    // curl adds a form content type to a POST by itself unless told otherwise, so the agent has to
    // suppress it.
    EXPECT_EQ(seen_type, "");  // no made-up form content type
}

TEST(HttpAgent, ReadsTheBodyWhileItArrives) {
    httplib::Server server;
    std::atomic<bool> release{false};
    server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
            sink.write("first\n", 6);
            // Gives up after 5000 x 1 ms, about 5 s, so an agent that waited for the whole body
            // would fail the check below instead of hanging the test.
            for (int i = 0; i < 5000 && !release; ++i) std::this_thread::sleep_for(1ms);
            sink.write("second\n", 7);
            sink.done();
            return true;
        });
    });
    LoopbackServer running(server);
    http::Agent agent;
    auto response = agent.send(get(running.url("/slow")));
    ASSERT_TRUE(response);
    char buf[64];
    auto n = response->read(buf, sizeof buf);
    ASSERT_TRUE(n);
    // The server is still holding "second" back.
    EXPECT_EQ(std::string_view(buf, *n), "first\n");
    release = true;
    // read_all returns what is still unread, so "first" does not come again.
    EXPECT_EQ(response->read_all().value(), "second\n");
    // At the end of the body a read gives 0 bytes and is not an error.
    EXPECT_EQ(response->read(buf, sizeof buf).value(), 0u);
}

TEST(HttpAgent, LineReaderSplitsAcrossReads) {
    httplib::Server server;
    server.Get("/lines", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
            // The parts break at awkward places: between a carriage return and its line feed,
            // inside the word "line", and inside a last line that has no line feed.
            for (std::string_view part : {"a\r", "\nbb\n\nlong l", "ine\r\r\n", "las", "t"}) sink.write(part.data(), part.size());
            sink.done();
            return true;
        });
    });
    server.Get("/ends-with-lf", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("one\ntwo\n", "text/plain");
    });
    LoopbackServer running(server);
    http::Agent agent;
    // A buffer of 3 bytes makes lines span several reads; 8192 has room for the whole body at
    // once. The lines must come out the same.
    for (size_t buffer : {3u, 8192u}) {
        auto response = agent.send(get(running.url("/lines")));
        ASSERT_TRUE(response);
        http::LineReader reader(*response, buffer);
        std::vector<std::string> lines;
        while (true) {
            auto line = reader.next();
            ASSERT_TRUE(line);
            // The result has two layers: an outer failure is a transport error, and an empty
            // optional inside a success is the end of the body.
            if (!*line) break;
            lines.emplace_back(**line);
        }
        // One carriage return before the line feed is dropped and a second one stays, as in "long
        // line\r". Empty lines are kept, and "last" counts although nothing ends it.
        EXPECT_EQ(lines, (std::vector<std::string>{"a", "bb", "", "long line\r", "last"})) << buffer;
    }
    auto response = agent.send(get(running.url("/ends-with-lf")));
    http::LineReader reader(*response, 4);
    EXPECT_EQ(reader.next().value(), "one");
    EXPECT_EQ(reader.next().value(), "two");
    // The final line feed closes "two" and does not open an empty third line.
    EXPECT_EQ(reader.next().value(), std::nullopt);
}

// Peak resident memory of this process so far.
size_t peak_memory_bytes() {
    // Linux gives the peak in the VmHWM line in kB, hence the factor 1024; without such a line the
    // result is 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

TEST(HttpAgent, LineReaderRefusesALineWithoutEnd) {
    constexpr size_t kServed = size_t{128} << 20;
    httplib::Server server;
    std::atomic<size_t> sent{0};
    server.Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
            // 64 KiB without a line feed, so the full 128 MiB would take 2048 of these chunks.
            static const std::string chunk(64 << 10, 'x');
            if (sent >= kServed) {
                sink.done();
                return true;
            }
            sent += chunk.size();
            // A failed write is passed on, so the provider stops once the client has gone.
            return sink.write(chunk.data(), chunk.size());
        });
    });
    server.Get("/limit", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("12345678\r\n1234567890\n", "text/plain");
    });
    LoopbackServer running(server);
    http::Agent agent;

    // The peak does not fall again, so the later difference is the rise since this point. Server
    // and client share the process, so the memory of both counts.
    size_t before = peak_memory_bytes();
    auto response = agent.send(get(running.url("/endless")));
    ASSERT_TRUE(response);
    http::LineReader reader(*response);
    auto line = reader.next();
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().display(), "the server sent a line longer than 4 MiB");
    EXPECT_FALSE(reader.next());  // and stays failed
    // 48 MiB leaves room for the 4 MiB line limit and for buffers, yet lies far below the 128 MiB
    // on offer; collecting the endless line would break it.
    EXPECT_LT(peak_memory_bytes() - before, size_t{48} << 20);
    // The server was held back before it had sent everything, so the agent does not take in a body
    // without bound ahead of its reader.
    EXPECT_LT(sent.load(), kServed);

    // The limit counts the carriage return, not the line feed.
    auto limited = agent.send(get(running.url("/limit")));
    ASSERT_TRUE(limited);
    // Buffer of 4 bytes, limit of 9: "12345678" with its carriage return is exactly 9 and passes,
    // while the ten digits of the next line are one too many.
    http::LineReader small(*limited, 4, 9);
    EXPECT_EQ(small.next().value(), "12345678");
    auto over = small.next();
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().display(), "the server sent a line longer than 9 bytes");
}

TEST(HttpAgent, BigBodiesArriveWhole) {
    httplib::Server server;
    std::string big(5 << 20, '\0');
    // The pattern repeats every 26 bytes, which does not divide a power-of-two block, so a single
    // lost or doubled block shifts the letters and shows up in the comparison.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    server.Get("/big", [&](const httplib::Request&, httplib::Response& res) { res.set_content(big, "text/plain"); });
    LoopbackServer running(server);
    http::Agent agent;
    auto response = agent.send(get(running.url("/big")));
    ASSERT_TRUE(response);
    std::this_thread::sleep_for(50ms);  // let the transfer run ahead of the reader
    auto body = response->read_all();
    ASSERT_TRUE(body);
    EXPECT_TRUE(*body == big);

    auto again = agent.send(get(running.url("/big")));
    // The argument caps the body: 5 MiB against 1000 bytes is an error, not a body cut to size.
    auto limited = again->read_all(1000);
    ASSERT_FALSE(limited);
}

TEST(HttpAgent, TimeLimits) {
    httplib::Server server;
    server.Get("/late-head", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(800ms);
        res.set_content("late", "text/plain");
    });
    server.Get("/late-body", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            // The first call sends "part" at once; the second stalls for 800 ms, well past the 200
            // ms body limit.
            if (offset > 0) {
                std::this_thread::sleep_for(800ms);
                sink.done();
                return true;
            }
            sink.write("part", 4);
            return true;
        });
    });
    LoopbackServer running(server);
    http::AgentConfig config;
    // The two limits are set alike, and the messages checked below tell which of them ran out.
    config.header_timeout = 200ms;
    config.body_timeout = 200ms;
    http::Agent agent(config);

    auto head = agent.send(get(running.url("/late-head")));
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().display(), "no response from the server within 0.2 seconds");

    auto body = agent.send(get(running.url("/late-body")));
    // The head came in time, so send succeeds and the first read still gets its 4 bytes; the body
    // limit strikes on the second read.
    ASSERT_TRUE(body);
    char buf[16];
    EXPECT_EQ(body->read(buf, sizeof buf).value(), 4u);
    auto rest = body->read(buf, sizeof buf);
    ASSERT_FALSE(rest);
    EXPECT_EQ(rest.error().display(), "the response body did not arrive within 0.2 seconds");
    EXPECT_FALSE(body->read(buf, sizeof buf));  // stays failed
}

TEST(HttpAgent, RefusesHeadersThatWouldBreakTheRequest) {
    httplib::Server server;
    std::atomic<int> hits{0};
    server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("ok", "text/plain");
    });
    LoopbackServer running(server);
    http::Agent agent;
    // Values with a line break, a NUL, an escape or a DEL, and names that are empty or hold a
    // blank or a colon. The NUL value needs its explicit length of 3.
    const http::Header bad[] = {{"X", "a\r\nInjected: 1"}, {"X", "a\nb"}, {"X", std::string("a\0b", 3)},
                                {"X", "a\x7f"},            {"X", "\x1b[0m"}, {"Bad Name", "v"},
                                {"", "v"},                 {"X:Y", "v"}};
    for (const auto& h : bad) {
        auto request = get(running.url("/"));
        request.headers.push_back(h);
        EXPECT_FALSE(agent.send(request)) << h.name;
    }
    // The refusal has to come before anything is sent: the handler saw none of these requests.
    EXPECT_EQ(hits, 0);
    auto request = get(running.url("/"));
    // Tabs, blanks and bytes above 0x7F are allowed in a value, and the next header shows that an
    // empty value is too.
    request.headers.push_back({"X", "tab\tand spaces and \xC3\xA9"});
    request.headers.push_back({"X-Empty", ""});
    EXPECT_TRUE(agent.send(request));
    EXPECT_EQ(hits, 1);
}

TEST(HttpAgent, ReusesIdleConnectionsAndOpensNewOnesForConcurrentRequests) {
    httplib::Server server;
    std::mutex mutex;
    std::vector<int> ports;
    server.Get("/", [&](const httplib::Request& req, httplib::Response& res) {
        // The server may run handlers on several threads at once, so the list needs the lock.
        std::lock_guard lock(mutex);
        ports.push_back(req.remote_port);
        res.set_content("ok", "text/plain");
    });
    LoopbackServer running(server);
    http::Agent agent;
    // Each response is finished before the next request, which leaves its connection free for
    // reuse. The client port seen by the server tells connections apart, so equal ports mean one
    // connection.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(agent.send(get(running.url("/")))->discard());
    {
        auto a = agent.send(get(running.url("/")));
        // The first response is still held open here, so this request cannot share its connection
        // and must come from another port.
        auto b = agent.send(get(running.url("/")));
        ASSERT_TRUE(a && b);
    }
    ASSERT_EQ(ports.size(), 5u);
    EXPECT_EQ(ports[0], ports[1]);
    EXPECT_EQ(ports[1], ports[2]);
    EXPECT_NE(ports[3], ports[4]);
}

TEST(HttpAgent, TransportFailuresAreErrors) {
    http::Agent agent;
    int port = 0;
    {
        httplib::Server server;
        LoopbackServer running(server);
        // Cuts the port number out of the base URL by skipping the fixed text before it. The
        // server stops at the end of this scope, so the port is then closed.
        port = std::stoi(running.url("").substr(std::string("http://127.0.0.1:").size()));
    }
    auto refused = agent.send(get("http://127.0.0.1:" + std::to_string(port) + "/"));
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().message().empty());
    EXPECT_FALSE(agent.send(get("ftp://127.0.0.1/file")));
}

TEST(HttpAgent, VerifiesTlsAgainstTheTrustStore) {
    TlsFiles files;
    ASSERT_TRUE(files.ok());
    httplib::SSLServer server(files.path("server.pem").c_str(), files.path("server.key").c_str());
    // Checked first because the next expectation is a failure: a server without a usable
    // certificate would make it pass for the wrong reason.
    ASSERT_TRUE(server.is_valid());
    server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
    LoopbackServer running(server);

    // The throw-away CA is not in the system store.
    http::Agent system_store;
    EXPECT_FALSE(system_store.send(get(running.https_url("/"))));

    http::AgentConfig config;
    // The same server is now accepted, so the refusal above came from missing trust and not from a
    // broken connection.
    config.ca_file = files.path("ca.pem");
    http::Agent trusting(config);
    auto response = trusting.send(get(running.https_url("/")));
    ASSERT_TRUE(response) << response.error().display();
    EXPECT_EQ(response->read_all().value(), "secret");
}

}  // namespace http_client_test
