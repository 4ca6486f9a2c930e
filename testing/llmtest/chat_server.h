// A loopback chat-completions server for tests and benchmarks: it listens on
// 127.0.0.1 on a free port, records every request it receives, and answers
// each with the next scripted `Reply` (status replies, or server-sent event
// streams written step by step, with pauses, gates, a cut connection). A
// reply may be kept for the request whose body holds a given text, so that
// requests sent at once by several threads each get their own; model-list
// warm-ups can be answered without a script. A request that finds no
// scripted reply gets 404.
//
// Thread-safety: `push`, `requests` and the Gate methods may be called from
// any thread while the server runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace llmtest {

// Holds a streamed reply at a step until the test opens it.
class Gate {
public:
    void open();
    // True when opened within `timeout`.
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    std::mutex mutex_;
    std::condition_variable opened_cv_;
    bool opened_ = false;
};

// A request as the server received it.
struct Recorded {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int remote_port = 0;  // the same port on two requests means a reused connection

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    nlohmann::json json() const { return nlohmann::json::parse(body); }
};

class Reply {
public:
    // A plain reply with this status and body.
    static Reply status(int code, std::string body = {}, std::string content_type = "application/json");
    // A 200 event stream; add its steps with the builders below.
    static Reply stream();
    // A 200 event stream of these pieces, one event each, then "[DONE]".
    static Reply pieces(const std::vector<std::string>& pieces);

    // Bytes written as they are.
    Reply& raw(std::string bytes);
    // "data: <payload>" and a blank line.
    Reply& event(std::string_view payload);
    // An event whose chunk carries one piece of content.
    Reply& piece(std::string_view text);
    // The piece again and again, a few milliseconds apart, until `done`
    // holds (at most 10 s): for a client that acts on what has happened
    // meanwhile only when its next piece arrives.
    Reply& piece_until(std::string_view text, std::function<bool()> done);
    // An event with no choices and this usage.
    Reply& usage(uint64_t prompt_tokens, std::optional<uint64_t> cached_tokens = std::nullopt);
    Reply& done();
    Reply& sleep(std::chrono::milliseconds duration);
    // Waits (at most 10 s) until the gate is opened.
    Reply& wait(std::shared_ptr<Gate> gate);
    // Runs `action` on the server's thread when the reply gets here.
    Reply& call(std::function<void()> action);
    // Breaks the connection here, without ending the body.
    Reply& cut();
    // Closes the connection after this reply.
    Reply& close_connection();
    // The server stops listening once this reply is out, so later requests get
    // no response at all.
    Reply& stop_server();
    // The status line and headers go out only after this long, as servers
    // that send them with the first token do.
    Reply& head_after(std::chrono::milliseconds delay);

private:
    friend class ChatServer;
    struct Step {
        enum Kind { Write, Sleep, Wait, Call, Cut, RepeatUntil } kind;
        std::string bytes;
        std::chrono::milliseconds duration{0};
        std::shared_ptr<Gate> gate;
        std::function<void()> action;
        std::function<bool()> done;
    };
    int status_ = 200;
    std::string content_type_;
    std::string body_;
    bool streamed_ = false;
    bool close_ = false;
    bool stop_ = false;
    std::chrono::milliseconds head_delay_{0};
    std::vector<Step> steps_;
};

class ChatServer {
public:
    ChatServer();
    ~ChatServer();
    ChatServer(const ChatServer&) = delete;
    ChatServer& operator=(const ChatServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `prefix`.
    std::string base_url(std::string_view prefix = "/v1") const;

    // Queues a reply for the next request without one.
    void push(Reply reply);
    // Keeps a reply for the first later request whose body contains `text`;
    // such replies are looked at, in the order pushed, before the queue.
    void push_for(std::string text, Reply reply);
    // From now on every GET of a path ending in "/models" (the tutor
    // client's warm-up) gets 200 with an empty model list, and takes no
    // scripted reply. It is still recorded.
    void answer_model_lists();
    // Asked first for every request, after it is recorded: a reply it gives
    // takes the place of any scripted one (see model_server.h).
    void answer_first(std::function<std::optional<Reply>(const Recorded&)> answer);
    std::vector<Recorded> requests() const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<Reply> queue_;
    size_t next_ = 0;
    std::vector<std::pair<std::string, std::optional<Reply>>> keyed_;
    bool answer_model_lists_ = false;
    std::function<std::optional<Reply>(const Recorded&)> answer_first_;
    std::vector<Recorded> requests_;
};

// "data: <payload>\n\n".
std::string sse_event(std::string_view payload);
// The JSON of a chunk carrying one piece of content.
std::string piece_chunk(std::string_view text);

}  // namespace llmtest
