// The tutor model client: one per study session, shared by its worker
// threads. It talks to a chat-completions API in one of two modes fixed at
// construction: the learner's own API key, or the hosted tutor gateway
// (the session's access token, plus the backend's public key in "apikey").
//
// Thread-safety: every method may be called from any thread at once. The
// access token sits behind a read-write lock held only while it is copied or
// swapped, never during network traffic; a refresh applies to requests that
// start after it. The HTTP agent keeps a pool of open connections, so
// `warm` leaves one ready for the next request.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <vector>
#include <string>
#include <string_view>

#include "common/http_client.h"
#include "common/result.h"
#include "llm/message.h"

namespace llm {

// The model asked for again when the configured one is refused.
inline constexpr std::string_view kFallbackModel = "gpt-4o-mini";

struct Config {
    // API base; request paths are joined to it ("models", "chat/completions").
    std::string base_url;
    // The first bearer token: the API key, or the session's access token.
    std::string api_key;
    std::string model;
    // Sent instead of a temperature to models that take one.
    std::string reasoning_effort;
    // The backend's public key; present only in gateway mode.
    std::optional<std::string> gateway_key;
};

// The base of the public API in personal-key mode: the OPENAI_BASE_URL
// environment variable when it is set and not blank, otherwise
// "https://api.openai.com/v1".
std::string personal_base_url();

struct StreamStats {
    // From the last event that carried usage.
    std::optional<uint64_t> prompt_tokens;
    std::optional<uint64_t> cached_tokens;
    // Milliseconds from the start of the call (resend wait and fallback included).
    double first_delta_ms = 0;  // 0 when no piece arrived
    double total_ms = 0;
    uint64_t deltas = 0;     // pieces handed over, the one the handler stopped on included
    bool cancelled = false;  // ended by the cancel flag or the handler
    // The stream ended with its "[DONE]" marker, so the reply is whole. False
    // when the body ended without it (the reply may be cut off) or on a stop.
    bool finished = false;
};

// A reply with how it ended, for callers that parse it and must not take a
// cut-off reply for a whole one.
struct Reply {
    std::string text;  // trimmed of white space at both ends
    bool finished = false;
    bool cancelled = false;
};

// Takes one piece of reply text; returns false to stop the stream.
using PieceHandler = std::function<bool(std::string_view piece)>;

class Client {
public:
    // Builds the HTTP agent: 5 s to connect, 30 s for the response head once
    // the request is sent, 60 s for the whole body after the head (which
    // bounds every stream). Cannot fail.
    explicit Client(Config config);

    const Config& config() const { return config_; }

    // base_url without its trailing "/" characters, then "/", then `path`.
    std::string url(std::string_view path) const;

    // Replaces the bearer token, unchanged (no trimming).
    common::Status set_access_token(std::string token);

    // One authenticated GET of "models" to open a connection ahead of the
    // first real request; returns the milliseconds it took. Only a blank
    // token, a transport failure and status 401 are errors.
    common::Result<double> warm() const;

    // Streams one chat completion, handing each piece of reply text to
    // `on_piece` as soon as its line arrives. Resends once after 500, 502 or
    // 503, and asks for the fallback model when the configured one is
    // refused (personal mode only). `cancel` is read before the resend and
    // once per line; a stop by it or by the handler is a success with
    // `cancelled` set. Blocks the calling thread until the stream ends.
    // A failure of the server or the connection is an error in the
    // learner's words (llm/failure.h); pieces handed over before it stay
    // with the handler.
    common::Result<StreamStats> stream_completion(const std::vector<Message>& messages, uint32_t max_tokens,
                                                  const std::atomic<bool>& cancel, float temperature,
                                                  const PieceHandler& on_piece) const;

    // The whole reply text, trimmed; a cancelled stream gives the text so far.
    common::Result<std::string> complete(const std::vector<Message>& messages, uint32_t max_tokens,
                                         const std::atomic<bool>& cancel, float temperature) const;

    // As `complete`, and says whether the reply reached its end marker.
    common::Result<Reply> complete_reply(const std::vector<Message>& messages, uint32_t max_tokens,
                                         const std::atomic<bool>& cancel, float temperature) const;

private:
    std::string token() const;

    Config config_;
    common::http::Agent agent_;
    mutable std::shared_mutex token_mutex_;
    std::string access_token_;
};

}  // namespace llm
