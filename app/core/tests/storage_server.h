// A loopback https stand-in for the cloud project's storage: it keeps the
// objects PUT to it under their paths, serves them back to GET, and records
// every request's method, target (path and query as sent), headers and body.
// Statuses, bodies and delays can be set per path. Header only, for the
// tests and the transfer benchmark.
#pragma once

#include <httplib.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/loopback_server.h"

// The target includes the query, while objects, answers and delays are looked up by the path
// alone.
struct StoredRequest {
    std::string method;
    std::string target;
    httplib::Headers headers;
    std::string body;
};

class StorageServer {
public:
    // The default lets a request succeed. The body is sent only in reply to a PUT; a GET returns
    // the stored object or nothing.
    struct Answer {
        int status = 200;
        std::string body;
    };

    // `record_bodies` false keeps only the objects, not a copy per request.
    explicit StorageServer(bool record_bodies = true) : record_bodies_(record_bodies) {
        // Leaving early here or below keeps `loop_` empty, which is what `ok` reports. A test must
        // check `ok` before it asks for the port or a URL, since both go through `loop_`.
        if (!tls_.ok()) return;
        server_ = std::make_unique<httplib::SSLServer>(tls_.path("server.pem").c_str(), tls_.path("server.key").c_str());
        if (!server_->is_valid()) return;
        server_->Put(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            auto answer = take(req, "PUT");
            // Only a success status stores the object, so an upload answered with 503 leaves the
            // earlier object in place.
            if (answer.status >= 200 && answer.status <= 299) {
                std::lock_guard lock(mutex_);
                objects_[req.path] = req.body;
            }
            res.status = answer.status;
            if (!answer.body.empty()) res.set_content(answer.body, "text/plain");
        });
        server_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            auto answer = take(req, "GET");
            std::string object;
            bool found = false;
            {
                // The object is copied under the lock and sent after it is released, so a large
                // download does not hold up other requests.
                std::lock_guard lock(mutex_);
                if (auto it = objects_.find(req.path); it != objects_.end()) {
                    object = it->second;
                    found = true;
                }
            }
            // A missing object gives 404 whatever answer was set. For an object that exists, any
            // status other than 200 is sent without the bytes.
            if (answer.status != 200 || !found) {
                res.status = found ? answer.status : 404;
                return;
            }
            res.set_content(std::move(object), "application/octet-stream");
        });
        // Eight threads serve requests, so a delayed answer blocks only its own thread and
        // transfers can overlap.
        server_->new_task_queue = [] { return new httplib::ThreadPool(8); };
        loop_ = std::make_unique<test_support::LoopbackServer>(*server_);
    }

    bool ok() const { return loop_ != nullptr; }
    std::string ca_file() const { return tls_.path("ca.pem"); }
    int port() const { return loop_->port(); }
    std::string url(const std::string& path_and_query) const { return loop_->https_url(path_and_query); }

    // The answer stays in force for later requests to this path, PUT and GET alike, until another
    // one replaces it.
    void answer(const std::string& path, Answer answer) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(answer);
    }
    // The answer to a request for `path` waits this long first.
    void delay(const std::string& path, std::chrono::milliseconds wait) {
        std::lock_guard lock(mutex_);
        delays_[path] = wait;
    }
    void put_object(const std::string& path, std::string bytes) {
        std::lock_guard lock(mutex_);
        objects_[path] = std::move(bytes);
    }
    // An object that is missing and one that is empty both come back as an empty string.
    std::string object(const std::string& path) {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(path);
        return it == objects_.end() ? std::string() : it->second;
    }
    void clear_objects() {
        std::lock_guard lock(mutex_);
        objects_.clear();
    }
    std::vector<StoredRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    void clear_requests() {
        std::lock_guard lock(mutex_);
        requests_.clear();
    }

private:
    // Records the request and looks up its answer and delay in one locked step, shared by both
    // handlers. A request is therefore already listed while its answer is still waiting.
    Answer take(const httplib::Request& req, const char* method) {
        std::chrono::milliseconds wait{0};
        Answer answer;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back({method, req.target, req.headers, record_bodies_ ? req.body : std::string()});
            if (auto it = answers_.find(req.path); it != answers_.end()) answer = it->second;
            if (auto it = delays_.find(req.path); it != delays_.end()) wait = it->second;
        }
        // Sleeps after the lock is released; otherwise one delayed path would stall every other
        // request and the test's own calls.
        if (wait.count() > 0) std::this_thread::sleep_for(wait);
        return answer;
    }

    test_support::TlsFiles tls_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::unique_ptr<test_support::LoopbackServer> loop_;
    bool record_bodies_;
    std::mutex mutex_;
    std::map<std::string, std::string> objects_;
    std::map<std::string, Answer> answers_;
    std::map<std::string, std::chrono::milliseconds> delays_;
    std::vector<StoredRequest> requests_;
};
