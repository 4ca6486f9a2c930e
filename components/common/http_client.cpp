// The HTTP agent over libcurl. Each pool entry is one multi handle with one
// easy handle; the multi handle owns the connection cache, so an entry
// taken from the pool again finds its connections still open. Entries are
// reused last-in first-out, which hands the most recently warmed connection
// to the next request. DNS results and TLS sessions are shared by all
// entries. The body is pulled by driving the multi handle on the reading
// thread; the write callback pauses the transfer when too much is buffered.
#include "common/text_case.h"
#include "common/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "common/mutex.h"

namespace common::http {

namespace {

using Clock = std::chrono::steady_clock;

// Unread body bytes above which the transfer is paused until the reader catches up.
constexpr size_t kMaxBuffered = 1 << 20;
// Upper bound of one wait for socket activity, so deadlines are checked regularly.
constexpr int kMaxPollMs = 1000;
// How long destroying a half-read response may block the caller to save its connection.
constexpr std::chrono::milliseconds kSettleTime{250};

// curl's global setup has to precede its other calls, and Agents may be built on several threads
// at once; the first one runs it and the others wait until it is done.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    // strchr() also finds the zero that ends its string, so without the last test a NUL byte would
    // count as a token character.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

Status check_header(std::string_view name, std::string_view value) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); }))
        return fail(fmt::format("invalid HTTP header name \"{}\"", name));
    // A CR or LF let through here would end the header early and begin another. The unsigned cast
    // matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and fail the "<
    // 0x20" test.
    for (char ch : value) {
        auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return fail(fmt::format("invalid value for HTTP header \"{}\"", name));
    }
    return ok();
}

namespace detail {

// What the pool lends out, to one Transfer at a time. A handle is null when curl could not create
// it; Pool::take() refuses such a slot and the destructor copes with it.
struct Slot {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    Slot() : multi(curl_multi_init()), easy(curl_easy_init()) {}
    ~Slot() {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
};

// State shared by an Agent and its transfers. Both hold a shared_ptr to it, which is why a
// Response can outlive its Agent. curl keeps this object's address for the lock callbacks, so a
// Pool must stay where it was built.
struct Pool {
    AgentConfig config;
    Mutex mutex;
    std::vector<std::unique_ptr<Slot>> idle QD_GUARDED_BY(mutex);
    CURLSH* share = nullptr;
    // What they guard lives inside curl.
    std::array<Mutex, CURL_LOCK_DATA_LAST> share_locks;

    explicit Pool(AgentConfig c) : config(std::move(c)) {
        share = curl_share_init();
        if (share) {
            curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Pool::lock);
            curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
            curl_share_setopt(share, CURLSHOPT_USERDATA, this);
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        }
    }
    ~Pool() {
        idle.clear();  // every easy handle leaves the share before it goes
        if (share) curl_share_cleanup(share);
    }

    // curl takes a share lock in one call and lets it go in another, which
    // the analysis cannot pair.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) QD_NO_THREAD_SAFETY_ANALYSIS {
        // There is one mutex per kind of data, so a DNS lookup does not hold up a TLS session
        // lookup. The remainder keeps the index inside the array.
        static_cast<Pool*>(user)->share_locks[static_cast<size_t>(data) % CURL_LOCK_DATA_LAST].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) QD_NO_THREAD_SAFETY_ANALYSIS {
        static_cast<Pool*>(user)->share_locks[static_cast<size_t>(data) % CURL_LOCK_DATA_LAST].unlock();
    }

    // Hands over the slot returned last, or builds one after the lock is released, so that curl's
    // setup does not hold up other threads. Null means curl could not create a handle.
    std::unique_ptr<Slot> take() {
        {
            MutexLock lock(mutex);
            if (!idle.empty()) {
                auto slot = std::move(idle.back());
                idle.pop_back();
                return slot;
            }
        }
        auto slot = std::make_unique<Slot>();
        if (!slot->multi || !slot->easy) return nullptr;
        return slot;
    }

    void give(std::unique_ptr<Slot> slot) {
        MutexLock lock(mutex);
        // With max_idle at 8, a slot returned while eight lie idle is not stored; it is destroyed
        // with the parameter, which closes its connections.
        if (idle.size() < config.max_idle) idle.push_back(std::move(slot));
    }
};

// One exchange, from the request to the last body byte. send() fills it in and runs
// wait_for_head(), then read() pulls the body; both advance it through pump(), and curl calls the
// static on_ functions on that same thread. curl holds raw pointers to this object, so it must not
// move or die while attached.
struct Transfer {
    std::shared_ptr<Pool> pool;
    std::unique_ptr<Slot> slot;
    std::string request_body;
    std::uint64_t request_size = 0;
    // A streamed body: the piece being handed to curl and how much of it went.
    std::function<Result<std::string_view>()> next_piece;
    std::function<void(std::size_t)> handed_over;
    std::string_view piece;
    std::size_t piece_size = 0;
    std::optional<Error> source_failure;
    // The caller's flag, not owned. It has to outlive the Response, because on_progress() looks at
    // it during body reads and in settle() too.
    const std::atomic<bool>* cancel = nullptr;
    // The longest silence allowed; the agent's, the request's or the caller's.
    std::chrono::milliseconds read_timeout{0};
    curl_slist* request_headers = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};
    bool attached = false;

    // Progress of the exchange.
    bool request_started = false;  // connection ready, request about to go out
    bool request_sent = false;
    bool head_done = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    // The maximum stands for "no limit yet": pump() sets this deadline once the request is out,
    // and on_header() sets the body's at the end of the head.
    Clock::time_point header_deadline = Clock::time_point::max();
    Clock::time_point body_deadline = Clock::time_point::max();
    Clock::time_point last_arrival;  // of the latest response bytes, head or body
    Clock::time_point sent_at;
    // The first error of read(), repeated by later calls.
    std::optional<Error> failure;

    // The response.
    int status = 0;
    std::vector<Header> headers;
    std::string buffer;
    size_t buffer_pos = 0;
    bool paused = false;

    // The order matters: settle() needs the handle attached, the handle must leave the multi
    // handle before another transfer can take the slot, and the header list has to last until curl
    // is done with it. A Transfer whose send() failed ends here too, hence the checks.
    ~Transfer() {
        settle(kSettleTime);
        if (attached) curl_multi_remove_handle(slot->multi, slot->easy);
        if (request_headers) curl_slist_free_all(request_headers);
        if (slot) pool->give(std::move(slot));
    }

    size_t buffered() const { return buffer.size() - buffer_pos; }

    // A reader that stops at the last line it wants (a stream's "[DONE]")
    // usually leaves only the end of the body in flight. Finishing it, within
    // a short bound, keeps the connection open for the next request; a
    // transfer removed half-way is closed by curl.
    void settle(std::chrono::milliseconds limit) {
        // Without a head, after the end or after a failure there is no wait, so an exchange that
        // timed out does not cost another 250 ms.
        if (!slot || !attached || !head_done || done || failure) return;
        auto deadline = Clock::now() + limit;
        while (!done && Clock::now() < deadline) {
            // Dropping the unread bytes makes room for on_write() after a pause. One pump() can
            // fill the buffer and pause again, which the next round undoes.
            buffer.clear();
            buffer_pos = 0;
            if (paused) {
                paused = false;
                curl_easy_pause(slot->easy, CURLPAUSE_CONT);
            }
            if (!pump() || done) return;
            if (!wait(deadline)) return;
        }
    }

    static size_t on_write(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        size_t n = size * count;
        // Tested before the append, so the buffer can pass 1 MiB by one chunk: with 1,048,575
        // bytes unread, another whole chunk is taken. A refused chunk is kept by curl and
        // delivered again after the transfer resumes, so no part of it may be stored here.
        if (t->buffered() >= kMaxBuffered) {
            t->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        t->last_arrival = Clock::now();
        if (t->buffer_pos == t->buffer.size()) {
            t->buffer.clear();
            t->buffer_pos = 0;
        } else if (t->buffer_pos > (1u << 16) && t->buffer_pos * 2 > t->buffer.size()) {
            // This moves the unread bytes to the front, so it waits until more than 64 KiB and
            // more than half are read: at position 70,000 of 100,000 it moves 30,000 bytes, at
            // 70,000 of 200,000 it does nothing.
            t->buffer.erase(0, t->buffer_pos);
            t->buffer_pos = 0;
        }
        t->buffer.append(data, n);
        return n;
    }

    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        size_t n = size * count;
        t->last_arrival = Clock::now();
        std::string_view line(data, n);
        if (line.starts_with("HTTP/")) {
            // A new response head (after a 1xx one, too) starts over.
            t->headers.clear();
            t->head_done = false;
            t->status = 0;
            size_t space = line.find(' ');
            if (space != std::string_view::npos) {
                // In "HTTP/1.1 200 OK" the space is at index 8, and the three characters from 9
                // give 200. A non-digit ends the number; a line without a space leaves the status
                // at 0, which cannot complete a head.
                std::string_view code = line.substr(space + 1, 3);
                int value = 0;
                for (char c : code) {
                    if (c < '0' || c > '9') break;
                    value = value * 10 + (c - '0');
                }
                t->status = value;
            }
        } else if (line == "\r\n" || line == "\n") {
            // A redirect that curl follows is not the answer; the next head is.
            if (t->status >= 200 && !t->follows_redirect()) {
                // Lets wait_for_head() return. An interim head such as 103 is below 200 and leaves
                // this false, so the wait goes on to the final one.
                t->head_done = true;
                if (t->pool->config.body_timeout.count() > 0)
                    t->body_deadline = Clock::now() + t->pool->config.body_timeout;
            }
        } else {
            size_t colon = line.find(':');
            if (colon != std::string_view::npos)
                t->headers.push_back({std::string(trim_ows(line.substr(0, colon))),
                                      std::string(trim_ows(line.substr(colon + 1)))});
        }
        return n;
    }

    // Feeds curl from pieces of differing length. With room for 65,536 bytes and a piece of
    // 100,000, the first call copies 65,536, the second 34,464, and then `handed_over` is told
    // 100,000. The next piece is not fetched before the current one is used up, because fetching
    // ends the validity of its view.
    static size_t on_read(char* out, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        size_t room = size * count;
        while (t->piece.empty()) {
            auto next = t->next_piece();
            if (!next) {
                // Set aside because curl will report no more than an aborted callback;
                // curl_error() brings the source's own message back.
                t->source_failure = next.error();
                return CURL_READFUNC_ABORT;
            }
            if (next->empty()) return 0;
            t->piece = *next;
            t->piece_size = next->size();
        }
        size_t n = std::min(room, t->piece.size());
        std::memcpy(out, t->piece.data(), n);
        t->piece.remove_prefix(n);
        if (t->piece.empty() && t->handed_over) t->handed_over(t->piece_size);
        return n;
    }

    static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* t = static_cast<Transfer*>(user);
        return t->cancel != nullptr && t->cancel->load() ? 1 : 0;
    }

    // curl calls this when the connection is ready. Without the flag, a request with no body,
    // whose size is 0, would count as sent at the first pump(), and the header limit would run
    // during the connect.
    static int on_prereq(void* user, char*, char*, int, int) {
        static_cast<Transfer*>(user)->request_started = true;
        return CURL_PREREQFUNC_OK;
    }

    bool follows_redirect() const {
        // Tells whether curl will go on to another address after this head. It needs the complete
        // headers, so on_header() asks at the blank line. A 304 without a Location remains an
        // answer.
        return pool->config.max_redirects > 0 && status >= 300 && status < 400 &&
               std::any_of(headers.begin(), headers.end(), [](const Header& h) { return common::ascii_iequals(h.name, "Location"); });
    }

    // Goes from the most specific text to the least: the body source's error, the cancellation,
    // curl's words for this transfer, its general words for the code. The curl code replaces the
    // source error's own, since failure_kind() reads it.
    Error curl_error(CURLcode code) const {
        if (code == CURLE_ABORTED_BY_CALLBACK && source_failure) return Error(*source_failure).with_code(code);
        if (code == CURLE_ABORTED_BY_CALLBACK && cancel != nullptr && cancel->load())
            return Error("the request was cancelled").with_code(code);
        if (errbuf[0] != '\0') return Error(errbuf).with_code(code);
        return Error(curl_easy_strerror(code)).with_code(code);
    }

    static Error timeout_error(std::string message) { return Error(std::move(message)).with_code(CURLE_OPERATION_TIMEDOUT); }

    // When the read time-out runs out for a wait that began at `since`.
    Clock::time_point idle_deadline(Clock::time_point since) const {
        if (read_timeout.count() <= 0) return Clock::time_point::max();
        // With a limit of 5 s, a wait begun at second 10 and bytes at second 12, the deadline is
        // second 17. Counting from the wait's start at the earliest keeps a caller's own slowness
        // between reads from being taken for the server's silence.
        return std::max(since, last_arrival) + read_timeout;
    }

    Error idle_error() const {
        return timeout_error(fmt::format("no data from the server for {} seconds", read_timeout.count() / 1000.0));
    }

    // Lets curl do whatever it can without waiting.
    Status pump() {
        int running = 0;
        CURLMcode mc = curl_multi_perform(slot->multi, &running);
        if (mc != CURLM_OK) return fail(curl_multi_strerror(mc));
        int left = 0;
        // The outcome of a finished transfer comes through this queue, not from
        // curl_multi_perform(). A 404 is still CURLE_OK here.
        while (CURLMsg* msg = curl_multi_info_read(slot->multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == slot->easy) {
                done = true;
                result = msg->data.result;
            }
        }
        if (request_started && !request_sent) {
            curl_off_t uploaded = 0;
            curl_easy_getinfo(slot->easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
            // Without a body this is 0 >= 0 and holds as soon as on_prereq() has run. The header
            // limit starts here, so a slow upload does not use it up.
            if (static_cast<std::uint64_t>(uploaded) >= request_size) {
                request_sent = true;
                sent_at = Clock::now();
                if (pool->config.header_timeout.count() > 0)
                    header_deadline = Clock::now() + pool->config.header_timeout;
            }
        }
        return ok();
    }

    Status wait(Clock::time_point deadline) {
        auto now = Clock::now();
        int ms = kMaxPollMs;
        if (deadline != Clock::time_point::max()) {
            // The cast drops fractions: with 0.4 ms left it gives 0, and the callers' loops would
            // spin until the deadline, so 1 is added. A deadline 5 s away is cut to kMaxPollMs,
            // and one 20 ms past becomes 0.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
            ms = static_cast<int>(std::clamp<long long>(left, 0, kMaxPollMs));
        }
        CURLMcode mc = curl_multi_poll(slot->multi, nullptr, 0, ms, nullptr);
        if (mc != CURLM_OK) return fail(curl_multi_strerror(mc));
        return ok();
    }

    // Each round pumps, then looks at the outcome, then at the clocks, so a head that has already
    // arrived wins over a limit that has just run out.
    Status wait_for_head() {
        while (true) {
            QD_TRY(pump());
            if (head_done) return ok();
            if (done) {
                if (result != CURLE_OK) return fail(curl_error(result));
                return fail(Error("the server sent no response").with_code(CURLE_GOT_NOTHING));
            }
            auto now = Clock::now();
            if (now >= header_deadline)
                return fail(timeout_error(fmt::format("no response from the server within {} seconds",
                                                      pool->config.header_timeout.count() / 1000.0)));
            // Silence before the request is out is not the server's, and sent_at is not set until
            // then.
            auto idle = request_sent ? idle_deadline(sent_at) : Clock::time_point::max();
            if (now >= idle) return fail(idle_error());
            QD_TRY(wait(std::min(header_deadline, idle)));
        }
    }

    // Drives curl while the buffer is empty and returns as soon as it holds something, without
    // trying to fill `out`. Bytes that came before an error are handed out first; the error shows
    // once they are used up. `size` should be above 0, since a result of 0 stands for the end.
    Result<size_t> read(char* out, size_t size) {
        if (failure) return std::unexpected(*failure);
        auto wait_start = Clock::now();
        while (buffered() == 0) {
            if (done) {
                if (result != CURLE_OK) {
                    failure = curl_error(result);
                    return std::unexpected(*failure);
                }
                return 0;
            }
            if (paused) {
                // Cleared before the call because curl_easy_pause() can run on_write() at once,
                // which may set it again. The loop then looks at the buffer anew instead of
                // pumping.
                paused = false;
                last_arrival = Clock::now();  // the pause was ours, not the server's
                curl_easy_pause(slot->easy, CURLPAUSE_CONT);
                continue;
            }
            auto pumped = pump();
            if (!pumped) {
                failure = pumped.error();
                return std::unexpected(*failure);
            }
            if (buffered() > 0 || done) continue;
            auto now = Clock::now();
            if (now >= body_deadline) {
                failure = timeout_error(fmt::format("the response body did not arrive within {} seconds",
                                                    pool->config.body_timeout.count() / 1000.0));
                return std::unexpected(*failure);
            }
            auto idle = idle_deadline(wait_start);
            if (now >= idle) {
                failure = idle_error();
                return std::unexpected(*failure);
            }
            auto waited = wait(std::min(body_deadline, idle));
            if (!waited) {
                failure = waited.error();
                return std::unexpected(*failure);
            }
        }
        size_t n = std::min(size, buffered());
        std::memcpy(out, buffer.data() + buffer_pos, n);
        buffer_pos += n;
        return n;
    }
};

}  // namespace detail

// --- Response ----------------------------------------------------------------

Response::Response(std::unique_ptr<detail::Transfer> transfer) : transfer_(std::move(transfer)) {}
// Defaulted here, where Transfer is complete, because unique_ptr needs that to destroy it. A move
// hands over the pointer and leaves the Transfer in place, so the addresses curl holds stay valid.
// A moved-from Response has no Transfer and must not be asked for anything.
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

int Response::status() const { return transfer_->status; }

const std::vector<Header>& Response::headers() const { return transfer_->headers; }

// The view points into the stored headers and ends with the Transfer that holds them.
std::optional<std::string_view> Response::header(std::string_view name) const {
    for (const auto& h : transfer_->headers)
        if (common::ascii_iequals(h.name, name)) return std::string_view(h.value);
    return std::nullopt;
}

Result<size_t> Response::read(char* out, size_t size) { return transfer_->read(out, size); }

Result<std::string> Response::read_all(size_t limit) {
    std::string body;
    char chunk[16384];
    while (true) {
        QD_TRY_ASSIGN(size_t n, read(chunk, sizeof chunk));
        if (n == 0) return body;
        // Tested before the append, so the body does not grow past the limit: with a limit of 10,
        // 8 bytes held and 3 new ones fail, while 2 new ones pass.
        if (body.size() + n > limit) return fail(fmt::format("the response body is longer than {} bytes", limit));
        body.append(chunk, n);
    }
}

void Response::set_read_timeout(std::chrono::milliseconds limit) { transfer_->read_timeout = limit; }

// Unlike settle(), this has no time bound of its own; the configured limits, the read time-out and
// cancellation are what end a slow body.
Status Response::discard() {
    char chunk[16384];
    while (true) {
        QD_TRY_ASSIGN(size_t n, read(chunk, sizeof chunk));
        if (n == 0) return ok();
    }
}

// --- LineReader --------------------------------------------------------------

LineReader::LineReader(Response& response, size_t buffer_size, size_t max_line)
    : response_(response), buffer_(std::max<size_t>(buffer_size, 1), '\0'), max_line_(max_line) {}

Result<std::optional<std::string_view>> LineReader::next() {
    if (failure_) return std::unexpected(*failure_);
    try {
        auto line = next_line();
        // Remembered because next_line() clears line_ on entry: going on after a failure could
        // return a line whose start is missing.
        if (!line) failure_ = line.error();
        return line;
    } catch (const std::bad_alloc&) {
        failure_ = Error("out of memory while reading a line of the response");
        return std::unexpected(*failure_);
    }
}

// Serves lines from buffer_ and refills it when it runs out; line_ gathers a line that spans
// several reads.
Result<std::optional<std::string_view>> LineReader::next_line() {
    line_.clear();
    auto too_long = [this] {
        std::string limit = max_line_ % (1 << 20) == 0 ? fmt::format("{} MiB", max_line_ >> 20)
                                                        : fmt::format("{} bytes", max_line_);
        return fail(fmt::format("the server sent a line longer than {}", limit));
    };
    while (true) {
        if (begin_ < end_) {
            const char* start = buffer_.data() + begin_;
            const void* lf = std::memchr(start, '\n', end_ - begin_);
            size_t len = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - start) : end_ - begin_;
            // Tested before the append, so line_ stays within max_line_ even while no line end is
            // in sight: with a limit of 10, 8 bytes gathered and 3 more fail.
            if (line_.size() + len > max_line_) return too_long();
            if (lf != nullptr) {
                begin_ += len + 1;
                std::string_view piece(start, len);
                if (line_.empty()) {
                    if (piece.ends_with('\r')) piece.remove_suffix(1);
                    // A line that lies whole in the buffer is returned without a copy. begin_
                    // already stands past its line feed, so the next call goes on from there.
                    return std::optional<std::string_view>(piece);
                }
                line_.append(piece);
                // The carriage return can end one read and the line feed begin the next: line_ is
                // then "abc\r" and the piece empty. Stripping after the join gives "abc".
                if (line_.ends_with('\r')) line_.pop_back();
                return std::optional<std::string_view>(line_);
            }
            line_.append(start, len);
            begin_ = end_ = 0;
        }
        if (ended_) {
            // "a\nb" and "a\nb\n" both give two lines, with no empty third one. Later calls arrive
            // here again and give nothing.
            if (line_.empty()) return std::optional<std::string_view>();
            if (line_.ends_with('\r')) line_.pop_back();
            return std::optional<std::string_view>(line_);
        }
        // The buffer is used up at this point and may be overwritten from the start. The
        // constructor makes it at least one byte long, so 0 bytes read means the end of the body.
        QD_TRY_ASSIGN(size_t n, response_.read(buffer_.data(), buffer_.size()));
        begin_ = 0;
        end_ = n;
        if (n == 0) ended_ = true;
    }
}

// --- Agent -------------------------------------------------------------------

Agent::Agent(AgentConfig config) {
    // Has to come first, since building the Pool already calls curl.
    global_init();
    pool_ = std::make_shared<detail::Pool>(std::move(config));
}

Agent::~Agent() = default;

Result<Response> Agent::send(const Request& request) const {
    for (const auto& h : request.headers) QD_TRY(check_header(h.name, h.value));

    auto slot = pool_->take();
    if (!slot) return fail("could not set up an HTTP transfer");
    auto t = std::make_unique<detail::Transfer>();
    t->pool = pool_;
    t->slot = std::move(slot);
    t->request_body = request.body;
    t->request_size = request.body_source ? request.body_source->size : request.body.size();
    t->cancel = request.cancel;
    t->read_timeout = request.read_timeout.count() > 0 ? request.read_timeout : pool_->config.read_timeout;

    const AgentConfig& config = pool_->config;
    CURL* easy = t->slot->easy;
    // A reused handle still carries the last exchange's options, among them pointers to a Transfer
    // that is gone. The reset drops them, while the open connections stay with the multi handle.
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, config.https_only ? "https" : "http,https");
    if (config.path_as_is) curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    if (request.cancel != nullptr) {
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &detail::Transfer::on_progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t.get());
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }
    // Keeps curl from using signals for its time-outs, which would not suit requests running on
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errbuf);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!config.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, config.ca_file.c_str());
    if (pool_->share) curl_easy_setopt(easy, CURLOPT_SHARE, pool_->share);
    if (config.connect_timeout.count() > 0)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connect_timeout.count()));
    if (config.total_timeout.count() > 0)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(config.total_timeout.count()));
    if (!config.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, config.user_agent.c_str());
    if (config.max_redirects > 0) {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, config.max_redirects);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    }

    const std::string& method = request.method;
    // POST, PUT and PATCH count as having a body even when it is empty, so that curl sends a
    // length of 0 instead of treating them like a GET.
    bool with_body = !request.body.empty() || request.body_source || method == "POST" || method == "PUT" ||
                     method == "PATCH";
    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.body_source) {
        t->next_piece = request.body_source->next;
        t->handed_over = request.body_source->handed_over;
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body_source->size));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &detail::Transfer::on_read);
        curl_easy_setopt(easy, CURLOPT_READDATA, t.get());
        // CURLOPT_UPLOAD makes the request a PUT, so another method has to be named; the branches
        // below do the same for curl's POST and GET.
        if (method != "PUT") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (with_body) {
        // curl keeps this pointer and does not copy the bytes, so it has to be the Transfer's
        // copy, which lasts as long as the exchange, and not the caller's Request.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t->request_body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request_body.size()));
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        if (method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    bool has_expect = false;
    bool has_content_type = false;
    for (const auto& h : request.headers) {
        // curl drops a header given as "Name:"; "Name;" sends it empty.
        std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
        t->request_headers = curl_slist_append(t->request_headers, line.c_str());
        has_expect = has_expect || common::ascii_iequals(h.name, "Expect");
        has_content_type = has_content_type || common::ascii_iequals(h.name, "Content-Type");
    }
    // No "Expect: 100-continue" round trip before a body.
    if (!has_expect) t->request_headers = curl_slist_append(t->request_headers, "Expect:");
    // curl would call a bare body form data.
    if (with_body && !has_content_type)
        t->request_headers = curl_slist_append(t->request_headers, "Content-Type:");
    // curl does not copy the list either; ~Transfer() frees it after the handle is detached.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->request_headers);

    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &detail::Transfer::on_write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &detail::Transfer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &detail::Transfer::on_prereq);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, t.get());

    // On failure `attached` stays false, so ~Transfer() skips the removal but still frees the
    // header list and returns the slot.
    if (curl_multi_add_handle(t->slot->multi, easy) != CURLM_OK) return fail("could not start the HTTP transfer");
    t->attached = true;
    QD_TRY(t->wait_for_head());
    return Response(std::move(t));
}

// Reads the code of the outermost error and does not follow the causes. Error::context() builds a
// new error with code 0, which gives Other, so ask for the kind before wrapping.
FailureKind failure_kind(const Error& error) {
    switch (static_cast<CURLcode>(error.code())) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return FailureKind::Connect;
        case CURLE_OPERATION_TIMEDOUT:
            return FailureKind::Timeout;
        case CURLE_SEND_ERROR:
            return FailureKind::Send;
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
        case CURLE_WEIRD_SERVER_REPLY:
            return FailureKind::Receive;
        case CURLE_BAD_CONTENT_ENCODING:
            return FailureKind::Decode;
        default:
            // Cancellation and a failed body source end here as well, since both carry
            // CURLE_ABORTED_BY_CALLBACK.
            return FailureKind::Other;
    }
}

}  // namespace common::http
