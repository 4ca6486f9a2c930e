// The agent's opt-in redirect limit (https only), its read and total
// time-outs and the kinds its transport failures carry, against loopback
// servers.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "common/http_client.h"
#include "fixtures/loopback_server.h"

namespace http_agent_options_test {

using namespace std::chrono_literals;
namespace http = common::http;
using test_support::LoopbackServer;

http::Request get(std::string url, std::vector<http::Header> headers = {}) {
    http::Request r;
    r.url = std::move(url);
    r.headers = std::move(headers);
    return r;
}

// One set of certificate files serves the whole suite, and SetUp stops a test when they could not
// be made. server() presents the server certificate and trusting() builds a configuration that
// accepts the CA behind it, so each test chooses whether its agent trusts the server.
class HttpsAgent : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tls_ = new test_support::TlsFiles(); }
    static void TearDownTestSuite() {
        delete tls_;
        tls_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(tls_->ok()); }

    // The server is not yet listening: a test adds its handlers first and then wraps it in a
    // LoopbackServer, which must be destroyed before it.
    static std::unique_ptr<httplib::SSLServer> server() {
        return std::make_unique<httplib::SSLServer>(tls_->path("server.pem").c_str(), tls_->path("server.key").c_str());
    }
    static http::AgentConfig trusting(long max_redirects) {
        http::AgentConfig config;
        config.ca_file = tls_->path("ca.pem");
        config.max_redirects = max_redirects;
        return config;
    }

    static test_support::TlsFiles* tls_;
};
test_support::TlsFiles* HttpsAgent::tls_ = nullptr;

TEST_F(HttpsAgent, FollowsRedirectsOnlyWhenAskedAndOnlyToHttps) {
    httplib::Server plain;
    // Counts the requests that reach the plain server; the test ends by requiring 0.
    std::atomic<int> plain_hits{0};
    plain.Get("/end", [&](const httplib::Request&, httplib::Response& res) {
        ++plain_hits;
        res.set_content("plain", "text/plain");
    });
    LoopbackServer plain_running(plain);

    auto secure = server();
    std::string seen_range;
    // Can be filled in only once the server runs and its port is known. The handler holds it by
    // reference and reads it when a request comes, so the late assignment is seen.
    std::string https_base;
    // /hop/N takes N + 1 redirects to arrive: /hop/2 leads to /hop/1, then /hop/0, then /end,
    // three in all.
    secure->Get(R"(/hop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        int left = std::stoi(req.matches[1]);
        res.status = 302;
        res.set_header("Location", left == 0 ? https_base + "/end" : https_base + "/hop/" + std::to_string(left - 1));
    });
    secure->Get("/end", [&](const httplib::Request& req, httplib::Response& res) {
        seen_range = req.get_header_value("Range");
        res.set_content("arrived at the end", "text/plain");  // the server answers the range itself
    });
    secure->Get("/to-plain", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 301;
        res.set_header("Location", plain_running.url("/end"));
    });
    LoopbackServer running(*secure);
    https_base = running.https_url("");

    // Off by default: the redirect is the answer.
    http::Agent not_following(trusting(0));
    auto moved = not_following.send(get(running.https_url("/hop/0")));
    ASSERT_TRUE(moved) << moved.error().display();
    EXPECT_EQ(moved->status(), 302);
    // The server sent "Location" and the test asks for "location": header names match in any case.
    EXPECT_EQ(moved->header("location"), https_base + "/end");
    EXPECT_TRUE(moved->discard());

    http::Agent following(trusting(3));
    // Three hops are within the limit; the request's own headers go along.
    auto arrived = following.send(get(running.https_url("/hop/2"), {{"Range", "bytes=5-"}}));
    ASSERT_TRUE(arrived) << arrived.error().display();
    // The server cuts "arrived at the end" (18 bytes) at offset 5, which leaves the 13 bytes "ed
    // at the end" and turns the status into 206.
    EXPECT_EQ(arrived->status(), 206);
    EXPECT_EQ(arrived->read_all().value(), "ed at the end");
    EXPECT_EQ(seen_range, "bytes=5-");

    // Four are not.
    auto too_many = following.send(get(running.https_url("/hop/3")));
    // /hop/3 needs four redirects against a limit of three. The send as a whole fails; the caller
    // does not get the last 302 as an answer.
    ASSERT_FALSE(too_many);
    EXPECT_EQ(http::failure_kind(too_many.error()), http::FailureKind::Other) << too_many.error().display();

    // Never from https to plain http.
    auto downgraded = following.send(get(running.https_url("/to-plain")));
    ASSERT_FALSE(downgraded);
    EXPECT_EQ(http::failure_kind(downgraded.error()), http::FailureKind::Other) << downgraded.error().display();
    // The handler did not run, so the redirect was turned down before a plain request went out,
    // not after its answer came back.
    EXPECT_EQ(plain_hits, 0);
}

TEST(HttpAgentReadTimeout, BoundsEachWaitForDataNotTheWholeTransfer) {
    httplib::Server server;
    server.Get("/drip", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            // offset is the number of bytes sent so far, so this ends after ten calls of 60 ms and
            // one byte each.
            if (offset >= 10) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(60ms);
            sink.write("x", 1);
            return true;
        });
    });
    server.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            // The first call sends its four bytes at once; the second stays silent for 900 ms,
            // three times the read limit.
            if (offset > 0) std::this_thread::sleep_for(900ms);
            sink.write("part", 4);
            if (offset > 0) sink.done();
            return true;
        });
    });
    server.Get("/late-head", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(900ms);
        res.set_content("late", "text/plain");
    });
    LoopbackServer running(server);
    http::AgentConfig config;
    config.read_timeout = 300ms;
    http::Agent agent(config);

    // 600 ms in all, but never 300 ms without a byte.
    auto drip = agent.send(get(running.url("/drip")));
    ASSERT_TRUE(drip) << drip.error().display();
    EXPECT_EQ(drip->read_all().value(), std::string(10, 'x'));

    auto stall = agent.send(get(running.url("/stall")));
    ASSERT_TRUE(stall);
    char buf[16];
    // A read returns what has arrived, here 4 bytes, and does not wait to fill all 16.
    EXPECT_EQ(stall->read(buf, sizeof buf).value(), 4u);
    auto rest = stall->read(buf, sizeof buf);
    ASSERT_FALSE(rest);
    EXPECT_EQ(rest.error().display(), "no data from the server for 0.3 seconds");
    EXPECT_EQ(http::failure_kind(rest.error()), http::FailureKind::Timeout);

    // The same limit covers the wait for the response head: nothing comes for 900 ms, and the
    // message is that of the read time-out.
    auto head = agent.send(get(running.url("/late-head")));
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().display(), "no data from the server for 0.3 seconds");
}

// A long wait allowed for the first bytes (a request's own limit), then a
// short one between the later bytes (set on the response).
TEST(HttpAgentReadTimeout, ARequestsOwnLimitAndTheResponsesLaterOne) {
    httplib::Server server;
    server.Get("/slow-start", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            // Three bytes in all: the first after 500 ms, the second at once, the third after
            // another 500 ms.
            if (offset == 0) std::this_thread::sleep_for(500ms);
            if (offset == 2) std::this_thread::sleep_for(500ms);
            sink.write("x", 1);
            if (offset >= 2) sink.done();
            return true;
        });
    });
    LoopbackServer running(server);
    http::AgentConfig config;
    config.read_timeout = 200ms;
    http::Agent agent(config);

    http::Request patient = get(running.url("/slow-start"));
    // Overrides the agent's 200 ms for this request. Under the agent's own limit the 500 ms before
    // the first byte would already be too long, as the last request of this test shows.
    patient.read_timeout = 2s;
    auto response = agent.send(patient);
    ASSERT_TRUE(response) << response.error().display();
    char buf[1];
    ASSERT_EQ(response->read(buf, 1).value(), 1u);  // after 500 ms: within the request's 2 s
    // Takes effect on a response that is already being read: the second byte comes at once and
    // passes, the third is 500 ms away and fails.
    response->set_read_timeout(200ms);
    ASSERT_EQ(response->read(buf, 1).value(), 1u);
    auto late = response->read(buf, 1);  // another 500 ms of silence
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().display(), "no data from the server for 0.2 seconds");

    // Without its own limit the request has the agent's.
    auto impatient = agent.send(get(running.url("/slow-start")));
    // The head goes out before the first body byte, so send succeeds and the time-out shows up
    // while reading the body.
    ASSERT_TRUE(impatient) << impatient.error().display();
    EXPECT_FALSE(impatient->read_all());
}

TEST(HttpAgentTotalTimeout, BoundsTheWholeExchange) {
    httplib::Server server;
    server.Get("/drip", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            // Twenty bytes at 50 ms each make a second, against a total limit of 400 ms.
            if (offset >= 20) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(50ms);
            sink.write("x", 1);
            return true;
        });
    });
    server.Get("/late-head", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(900ms);
        res.set_content("late", "text/plain");
    });
    server.Get("/quick", [](const httplib::Request&, httplib::Response& res) { res.set_content("quick", "text/plain"); });
    LoopbackServer running(server);
    http::AgentConfig config;
    config.total_timeout = 400ms;
    http::Agent agent(config);

    EXPECT_EQ(agent.send(get(running.url("/quick"))).value().read_all().value(), "quick");

    // A byte every 50 ms keeps every wait short, yet a second in all is too long.
    auto drip = agent.send(get(running.url("/drip")));
    // The head arrives early, so send succeeds. The clock started with the exchange and runs on
    // through the body, which is why the failure comes from read_all.
    ASSERT_TRUE(drip) << drip.error().display();
    auto body = drip->read_all();
    ASSERT_FALSE(body);
    EXPECT_EQ(http::failure_kind(body.error()), http::FailureKind::Timeout) << body.error().display();

    // The total limit also ends a wait for the head: 900 ms of silence against 400 ms.
    auto head = agent.send(get(running.url("/late-head")));
    ASSERT_FALSE(head);
    EXPECT_EQ(http::failure_kind(head.error()), http::FailureKind::Timeout) << head.error().display();
}

TEST(HttpAgentFailures, CarryTheirKind) {
    httplib::Server server;
    server.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(100, "application/octet-stream", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write("only ten b", 10);
            return false;  // the connection drops with 90 bytes announced but unsent
        });
    });
    LoopbackServer running(server);
    http::AgentConfig config;
    config.header_timeout = 200ms;
    http::Agent agent(config);

    auto cut = agent.send(get(running.url("/cut")));
    ASSERT_TRUE(cut);
    auto body = cut->read_all();
    // A body that stops at 10 of 100 announced bytes is an error, not an early end, so a caller
    // cannot take the part for the whole.
    ASSERT_FALSE(body);
    EXPECT_EQ(http::failure_kind(body.error()), http::FailureKind::Receive) << body.error().display();

    // Taken from a server that stops at the end of the inner scope, so the request below meets a
    // port where nothing listens any more.
    int closed_port = 0;
    {
        httplib::Server gone;
        LoopbackServer briefly(gone);
        closed_port = briefly.port();
    }
    auto refused = agent.send(get("http://127.0.0.1:" + std::to_string(closed_port) + "/"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(http::failure_kind(refused.error()), http::FailureKind::Connect) << refused.error().display();

    auto unsupported = agent.send(get("ftp://127.0.0.1/file"));
    ASSERT_FALSE(unsupported);
    // A scheme the agent does not take counts as Other, apart from Connect, which means that the
    // server could not be reached or trusted.
    EXPECT_EQ(http::failure_kind(unsupported.error()), http::FailureKind::Other);

    // A line feed inside a value would start a new header line in the request, so send refuses the
    // request.
    auto bad_header = agent.send(get(running.url("/cut"), {{"X", "a\nb"}}));
    ASSERT_FALSE(bad_header);
    EXPECT_EQ(http::failure_kind(bad_header.error()), http::FailureKind::Other);
}

TEST_F(HttpsAgent, AnUntrustedCertificateIsAConnectFailure) {
    auto secure = server();
    secure->Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    LoopbackServer running(*secure);
    // Made without a CA file, so the agent falls back on the system's trust store, which does not
    // know the test CA.
    http::Agent system_store;
    auto refused = system_store.send(get(running.https_url("/")));
    ASSERT_FALSE(refused);
    // The server is up and listening; it is the TLS handshake that fails, and this counts as
    // Connect just like a refused port.
    EXPECT_EQ(http::failure_kind(refused.error()), http::FailureKind::Connect) << refused.error().display();
}

}  // namespace http_agent_options_test
