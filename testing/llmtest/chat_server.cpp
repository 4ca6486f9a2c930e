/*
 * Runs a scripted HTTP server on its own thread for code that talks to a chat service. A test
 * builds Reply objects as status bodies or lists of steps and hands them to the server; one
 * handler, used for GET and POST alike, records a request, picks its reply under the mutex, then
 * sends it with the mutex released. Streamed replies are played one step at a time from a content
 * provider, which is where pauses, gates and cuts take effect.
 */
#include "llmtest/chat_server.h"

#include <httplib.h>

#include <stdexcept>
#include <utility>

#include "common/text_case.h"
#include "llm/message.h"

namespace llmtest {

void Gate::open() {
    {
        std::lock_guard lock(mutex_);
        opened_ = true;
    }
    opened_cv_.notify_all();
}

bool Gate::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The flag is never reset, so a wait that starts after open returns true at once. The
    // predicate also covers spurious wake-ups.
    return opened_cv_.wait_for(lock, timeout, [&] { return opened_; });
}

std::optional<std::string> Recorded::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (common::ascii_iequals(key, name)) return value;
    return std::nullopt;
}

std::string sse_event(std::string_view payload) {
    std::string out = "data: ";
    out.append(payload).append("\n\n");
    return out;
}

std::string piece_chunk(std::string_view text) {
    llm::Chunk chunk;
    chunk.choices.push_back({llm::Delta{std::string(text)}});
    return nlohmann::json(chunk).dump();
}

Reply Reply::status(int code, std::string body, std::string content_type) {
    Reply reply;
    reply.status_ = code;
    reply.body_ = std::move(body);
    reply.content_type_ = std::move(content_type);
    return reply;
}

Reply Reply::stream() {
    Reply reply;
    reply.streamed_ = true;
    reply.content_type_ = "text/event-stream";
    return reply;
}

Reply Reply::pieces(const std::vector<std::string>& pieces) {
    Reply reply = stream();
    for (const auto& p : pieces) reply.piece(p);
    reply.done();
    return reply;
}

Reply& Reply::raw(std::string bytes) {
    // Turns even a reply made by status into a stream, after which its plain body is no longer
    // sent.
    streamed_ = true;
    steps_.push_back({Step::Write, std::move(bytes)});
    return *this;
}

Reply& Reply::event(std::string_view payload) { return raw(sse_event(payload)); }

Reply& Reply::piece(std::string_view text) { return event(piece_chunk(text)); }

Reply& Reply::piece_until(std::string_view text, std::function<bool()> done) {
    streamed_ = true;
    steps_.push_back({Step::RepeatUntil, sse_event(piece_chunk(text)), {}, {}, {}, std::move(done)});
    return *this;
}

Reply& Reply::usage(uint64_t prompt_tokens, std::optional<uint64_t> cached_tokens) {
    llm::Chunk chunk;
    chunk.usage.emplace();
    chunk.usage->prompt_tokens = prompt_tokens;
    if (cached_tokens) chunk.usage->prompt_tokens_details = llm::PromptDetails{cached_tokens};
    return event(nlohmann::json(chunk).dump());
}

Reply& Reply::done() { return event("[DONE]"); }

Reply& Reply::sleep(std::chrono::milliseconds duration) {
    // Unlike raw, this does not mark the reply as streamed, and the same holds for wait, call and
    // cut. On a plain status reply such steps are not played.
    steps_.push_back({Step::Sleep, {}, duration});
    return *this;
}

Reply& Reply::wait(std::shared_ptr<Gate> gate) {
    steps_.push_back({Step::Wait, {}, {}, std::move(gate)});
    return *this;
}

Reply& Reply::call(std::function<void()> action) {
    steps_.push_back({Step::Call, {}, {}, {}, std::move(action)});
    return *this;
}

Reply& Reply::cut() {
    steps_.push_back({Step::Cut});
    return *this;
}

Reply& Reply::close_connection() {
    close_ = true;
    return *this;
}

Reply& Reply::stop_server() {
    stop_ = true;
    close_ = true;
    return *this;
}

Reply& Reply::head_after(std::chrono::milliseconds delay) {
    head_delay_ = delay;
    return *this;
}

ChatServer::ChatServer() : server_(std::make_unique<httplib::Server>()) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        std::optional<Reply> reply;
        {
            // Recording and choosing happen under one lock, so requests that arrive together
            // cannot take the same scripted reply. The lock ends before any delay or streaming, so
            // a held reply does not block push, requests or other connections.
            std::lock_guard lock(mutex_);
            Recorded rec;
            rec.method = req.method;
            rec.path = req.path;
            rec.body = req.body;
            rec.remote_port = req.remote_port;
            for (const auto& [key, value] : req.headers) rec.headers.emplace_back(key, value);
            requests_.push_back(std::move(rec));
            // The callback runs with the mutex held: calling push or requests on this server from
            // inside it would deadlock. The request it is given is a reference into requests_,
            // good only during the call.
            if (answer_first_) reply = answer_first_(requests_.back());
            if (!reply && answer_model_lists_ && req.method == "GET" && req.path.ends_with("/models")) {
                reply = Reply::status(200, R"({"object":"list","data":[]})");
            }
            for (auto& [text, kept] : keyed_) {
                if (reply) break;
                // The emptied slot stays in the list but is skipped from now on, so two replies
                // kept for the same text serve two requests in the order they were pushed.
                if (kept && req.body.find(text) != std::string::npos) reply = std::exchange(kept, std::nullopt);
            }
            if (!reply && next_ < queue_.size()) reply = std::move(queue_[next_++]);
        }
        if (!reply) {
            res.status = 404;
            res.set_content(R"({"error":{"message":"no scripted reply"}})", "application/json");
            return;
        }
        if (reply->head_delay_.count() > 0) std::this_thread::sleep_for(reply->head_delay_);
        res.status = reply->status_;
        if (reply->close_) res.set_header("Connection", "close");
        if (reply->stop_) server_->stop();
        if (!reply->streamed_) {
            res.set_content(reply->body_, reply->content_type_);
            return;
        }
        // The provider runs after this handler has returned and its local reply is gone, so the
        // steps and the position are held in shared state that the lambda owns.
        auto steps = std::make_shared<std::vector<Reply::Step>>(std::move(reply->steps_));
        auto next = std::make_shared<size_t>(0);
        res.set_chunked_content_provider(
            reply->content_type_, [steps, next](size_t, httplib::DataSink& sink) {
                if (*next == steps->size()) {
                    sink.done();
                    return true;
                }
                // The library calls the provider again and again until the sink is done or false
                // is returned. Each call plays one step, and the position moves on first, so no
                // step is repeated.
                const Reply::Step& step = (*steps)[(*next)++];
                switch (step.kind) {
                    case Reply::Step::Write: return sink.write(step.bytes.data(), step.bytes.size());
                    case Reply::Step::Sleep: std::this_thread::sleep_for(step.duration); return true;
                    case Reply::Step::Wait: step.gate->wait(); return true;
                    case Reply::Step::Call: step.action(); return true;
                    // Returning false makes the library drop the connection without the final
                    // chunk, so the client sees a body that breaks off.
                    case Reply::Step::Cut: return false;
                    case Reply::Step::RepeatUntil: {
                        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                        // The condition is tested before each write, so nothing is sent if it
                        // already holds. At the deadline the stream simply goes on to its next
                        // step.
                        while (!step.done() && std::chrono::steady_clock::now() < deadline) {
                            if (!sink.write(step.bytes.data(), step.bytes.size())) return false;
                            std::this_thread::sleep_for(std::chrono::milliseconds(2));
                        }
                        return true;
                    }
                }
                return false;
            });
    };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    // Short, so that stopping does not wait long on an idle kept-alive connection.
    server_->set_keep_alive_timeout(2);
    server_->set_tcp_nodelay(true);
    // Binding takes place here rather than on the thread, so the port is known, and base_url
    // usable, once the constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the test chat server could not listen on 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Waits up to about 5 seconds, in steps of 1 ms, for the listening loop to start, so that a
    // server destroyed right away is not told to stop before it runs.
    for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ChatServer::~ChatServer() {
    // The thread is inside the listening loop, so join can return only after stop has ended it.
    server_->stop();
    thread_.join();
}

std::string ChatServer::base_url(std::string_view prefix) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(prefix);
}

void ChatServer::push(Reply reply) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(reply));
}

void ChatServer::push_for(std::string text, Reply reply) {
    std::lock_guard lock(mutex_);
    keyed_.emplace_back(std::move(text), std::move(reply));
}

void ChatServer::answer_model_lists() {
    std::lock_guard lock(mutex_);
    answer_model_lists_ = true;
}

void ChatServer::answer_first(std::function<std::optional<Reply>(const Recorded&)> answer) {
    std::lock_guard lock(mutex_);
    answer_first_ = std::move(answer);
}

std::vector<Recorded> ChatServer::requests() const {
    std::lock_guard lock(mutex_);
    // Hands out a copy made under the lock, so a test can go through it while further requests are
    // being recorded.
    return requests_;
}

}  // namespace llmtest
