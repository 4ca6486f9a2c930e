// A blocking HTTP client over libcurl, shared by every part of the program
// that talks to a hosted service (the tutor model, model downloads, figure
// search, cloud sync).
//
// An `Agent` keeps a pool of kept-alive connections: a request that finds an
// idle connection to the same server reuses it, so a warm-up request leaves
// the connection open for the next real one. TLS is verified against the
// system trust store. Responses are read as a stream on the calling thread:
// `Agent::send` returns once the status line and headers have arrived, and
// the body is pulled with `Response::read` (or line by line with
// `LineReader`) while it is still arriving.
//
// Error statuses (4xx, 5xx) are ordinary responses; only transport failures
// (name resolution, connecting, TLS, sending, receiving, the time limits) and
// header values that would break the request are errors. A transport
// failure carries its kind (`failure_kind`), so that callers can tell a
// network that went away from a request that can never work.
//
// Redirects are answered as ordinary 3xx responses unless the agent is
// configured to follow them (`max_redirects`); followed redirects lead to
// https addresses only.
//
// Thread-safety: an Agent may be used from any number of threads at once;
// concurrent requests use separate connections. A Response belongs to one
// thread at a time. Responses may outlive their Agent.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace common::http {

struct AgentConfig {
    // Name resolution, TCP connect and TLS handshake together; 0 is no limit.
    std::chrono::milliseconds connect_timeout{0};
    // From the request being fully sent to the end of the response head.
    std::chrono::milliseconds header_timeout{0};
    // From the end of the response head to the end of the body.
    std::chrono::milliseconds body_timeout{0};
    // The longest wait for the next bytes from the server once the request
    // is out, in the head and in the body; 0 is no limit. Unlike the two
    // limits above it allows a long transfer as long as data keeps coming.
    std::chrono::milliseconds read_timeout{0};
    // The whole exchange, from the start of name resolution to the end of the
    // body, however the time is spent; 0 is no limit.
    std::chrono::milliseconds total_timeout{0};
    // Redirects followed before the answer counts; 0 answers the 3xx itself.
    // A redirect to anything but https fails, as does one beyond the limit.
    long max_redirects = 0;
    // Refuse plain http: a request to an http address fails before connecting.
    bool https_only = false;
    // Send the URL's path exactly as given: no "." or ".." segments are
    // resolved again, for callers that checked the path they send.
    bool path_as_is = false;
    // A PEM bundle to trust instead of the system store (a throw-away CA in tests).
    std::string ca_file;
    std::string user_agent = "quorindel";
    // Idle pool entries kept for reuse.
    size_t max_idle = 8;
};

struct Header {
    std::string name;
    std::string value;
};

// A request body handed over piece by piece while it is sent. `next` gives
// the next piece (valid until the following call), an empty view at the end,
// or an error that ends the exchange. Exactly `size` bytes must come.
// `handed_over`, when set, is told each piece's length once all of it has
// gone to the connection.
struct BodySource {
    std::uint64_t size = 0;
    std::function<Result<std::string_view>()> next;
    std::function<void(std::size_t)> handed_over;
};

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<Header> headers;
    std::string body;  // sent when not empty, or always for POST/PUT/PATCH
    // Sent instead of `body` when set.
    std::optional<BodySource> body_source;
    // When set and it turns true, the exchange fails soon after, in any phase.
    const std::atomic<bool>* cancel = nullptr;
    // This exchange's longest wait for the next bytes, in place of the
    // agent's `read_timeout`; 0 keeps the agent's.
    std::chrono::milliseconds read_timeout{0};
};

namespace detail {
struct Transfer;
struct Pool;
}  // namespace detail

class Response {
public:
    Response(Response&&) noexcept;
    Response& operator=(Response&&) noexcept;
    ~Response();

    int status() const;
    // Response headers in arrival order (of the final response, not of 1xx ones).
    const std::vector<Header>& headers() const;
    // The first header of that name, compared without regard to case.
    std::optional<std::string_view> header(std::string_view name) const;

    // Blocks until body bytes arrive and copies up to `size` of them;
    // 0 at the end of the body. After a failure every later call fails too.
    Result<size_t> read(char* out, size_t size);
    // The rest of the body; fails when it is longer than `limit` bytes.
    Result<std::string> read_all(size_t limit = static_cast<size_t>(-1));
    // Reads the rest of the body and drops it, so that the connection goes
    // back to the pool.
    Status discard();
    // The longest wait for the next body bytes from now on; 0 is no limit.
    // A caller that allows a long wait for the first bytes shortens it here
    // once they have come.
    void set_read_timeout(std::chrono::milliseconds limit);

private:
    friend class Agent;
    explicit Response(std::unique_ptr<detail::Transfer> transfer);
    std::unique_ptr<detail::Transfer> transfer_;
};

// Longest line a LineReader accepts by default: far above any line a
// hosted service streams, low enough that a server that never ends its line
// cannot exhaust memory.
inline constexpr size_t kMaxLineBytes = size_t{4} << 20;

// Splits a response body into lines through one read buffer. A line ends at
// a line feed; the line feed and one carriage return before it are removed;
// the last line may end without a line feed. A line longer than `max_line`
// bytes (a carriage return before its line feed included) fails the reader
// with "the server sent a line longer than ...", and so does running out of
// memory; after a failure every later call fails the same way.
class LineReader {
public:
    explicit LineReader(Response& response, size_t buffer_size = 8192, size_t max_line = kMaxLineBytes);

    // The next line, or nothing at the end of the body. The view stays valid
    // until the next call.
    Result<std::optional<std::string_view>> next();

private:
    Result<std::optional<std::string_view>> next_line();

    Response& response_;
    std::string buffer_;
    size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
    size_t end_ = 0;
    size_t max_line_;
    std::string line_;
    bool ended_ = false;
    std::optional<Error> failure_;
};

class Agent {
public:
    explicit Agent(AgentConfig config = {});
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // Sends the request and waits for the response head. A header name that
    // is not an HTTP token, or a value holding a control character other than
    // tab (CR, LF, NUL, DEL ...), fails before anything is sent.
    Result<Response> send(const Request& request) const;

private:
    std::shared_ptr<detail::Pool> pool_;
};

// The check `Agent::send` applies to each header; exposed for callers that
// want to refuse a value early.
Status check_header(std::string_view name, std::string_view value);

// What went wrong in a failed exchange, as far as the caller may care.
enum class FailureKind {
    Other,    // the request itself (address, protocol, redirects, headers, setup)
    Connect,  // name resolution, TCP connect, TLS handshake or certificate
    Timeout,  // one of the agent's time limits
    Send,     // sending the request
    Receive,  // the response broke off or could not be read
    Decode,   // the response body could not be decoded
};

// The kind of an error returned by `Agent::send` or `Response::read`.
FailureKind failure_kind(const Error& error);

}  // namespace common::http
