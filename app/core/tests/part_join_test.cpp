// The join of part transfers against a loopback storage server: results in
// part order, and one failing part ending the join while the other transfers
// still streaming are cancelled and stop.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "commands/cloud/part_join.h"
#include "common/http_client.h"

namespace part_join_test {

using namespace std::chrono_literals;
using commands::PartTransfer;
namespace http = common::http;

constexpr int kSlowChunks = 1000;  // 10 s of body, unless the client goes away

// Serves "/part/{i}" (a short body, part 0 answering last), "/slow/{i}" (a body
// that trickles out) and "/broken" (HTTP 500).
class StorageServer {
public:
    StorageServer() {
        server_.Get(R"(/part/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            int part = std::stoi(req.matches[1]);
            if (part == 0) std::this_thread::sleep_for(100ms);
            res.set_content(fmt::format("bytes of part {}", part), "application/octet-stream");
        });
        server_.Get(R"(/slow/(\d+))", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [this, sent = 0](size_t,
                                                                                        httplib::DataSink& sink) mutable {
                if (sent == kSlowChunks) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(10ms);
                const std::string chunk(512, 'x');
                if (!sink.write(chunk.data(), chunk.size())) {
                    ++streams_cut_;
                    return false;
                }
                ++sent;
                return true;
            });
        });
        server_.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(100ms);  // the slow parts are streaming by now
            res.status = 500;
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~StorageServer() {
        server_.stop();
        thread_.join();
    }

    std::string url(const std::string& path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }
    int streams_cut() const { return streams_cut_; }

private:
    httplib::Server server_;
    std::atomic<int> streams_cut_{0};
    int port_ = 0;
    std::thread thread_;
};

// A part download as the cloud commands make one: looks at the cancel flag
// between reads.
PartTransfer<std::string> download(const http::Agent& agent, std::string url, std::atomic<int>& saw_cancel) {
    return [&agent, url = std::move(url), &saw_cancel](const std::atomic<bool>& cancel) -> common::Result<std::string> {
        http::Request request;
        request.url = url;
        QD_TRY_ASSIGN(auto response, agent.send(request));
        if (response.status() != 200) return common::fail(fmt::format("Book download failed (HTTP {}).", response.status()));
        std::string body;
        char buffer[4096];
        while (!cancel) {
            QD_TRY_ASSIGN(size_t n, response.read(buffer, sizeof buffer));
            if (n == 0) return body;
            body.append(buffer, n);
        }
        ++saw_cancel;
        return common::fail("cancelled");
    };
}

TEST(PartJoin, DownloadsComeBackInPartOrder) {
    StorageServer server;
    http::Agent agent;
    std::atomic<int> saw_cancel{0};
    std::vector<PartTransfer<std::string>> parts;
    for (int i = 0; i < 3; ++i) parts.push_back(download(agent, server.url(fmt::format("/part/{}", i)), saw_cancel));
    auto joined = commands::try_join_all_downloads(std::move(parts));
    ASSERT_TRUE(joined) << joined.error().display();
    EXPECT_EQ(*joined, (std::vector<std::string>{"bytes of part 0", "bytes of part 1", "bytes of part 2"}));
    EXPECT_EQ(saw_cancel, 0);
}

TEST(PartJoin, OneFailingDownloadStopsTheOthers) {
    StorageServer server;
    http::Agent agent;
    std::atomic<int> saw_cancel{0};
    std::vector<PartTransfer<std::string>> parts;
    parts.push_back(download(agent, server.url("/slow/0"), saw_cancel));
    parts.push_back(download(agent, server.url("/broken"), saw_cancel));
    parts.push_back(download(agent, server.url("/slow/2"), saw_cancel));
    auto joined = commands::try_join_all_downloads(std::move(parts));
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().display(), "Book download failed (HTTP 500).");
    EXPECT_EQ(saw_cancel, 2);
    // The server sees both slow streams cut off long before their end.
    for (int i = 0; i < 500 && server.streams_cut() < 2; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.streams_cut(), 2);
}

TEST(PartJoin, NoPartsAndFailingUploads) {
    EXPECT_TRUE(commands::try_join_all_uploads({}));
    auto none = commands::try_join_all_downloads({});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    // A part that throws fails the join; a waiting part is released by the cancel flag.
    std::atomic<bool> waited_for_cancel{false};
    std::vector<PartTransfer<void>> uploads;
    uploads.push_back([&](const std::atomic<bool>& cancel) -> common::Status {
        while (!cancel) std::this_thread::sleep_for(1ms);
        waited_for_cancel = true;
        return common::ok();
    });
    uploads.push_back([](const std::atomic<bool>&) -> common::Status { throw std::runtime_error("socket gone"); });
    auto joined = commands::try_join_all_uploads(std::move(uploads));
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().display(), "Part transfer failed unexpectedly: socket gone");
    EXPECT_TRUE(waited_for_cancel);
}

}  // namespace part_join_test
