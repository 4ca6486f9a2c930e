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
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "common/http_client.h"
#include "common/mutex.h"
#include "common/result.h"
#include "llm/message.h"

namespace llm {

// The model asked for again when the configured one is refused.
inline constexpr std::string_view kFallbackModel = "gpt-4o-mini";

// How long the client waits. A model on a processor may take minutes
// before its first words (its headers often come with them) and then write
// slowly; only silence counts, so a reply that keeps coming is never cut.
struct Limits {
    // Name resolution, connecting and TLS.
    std::chrono::milliseconds connect{std::chrono::seconds(5)};
    // Silence from the request to the reply's first words, the response
    // head included.
    std::chrono::milliseconds first_words{std::chrono::minutes(5)};
    // Silence once words have come, and in every other request.
    std::chrono::milliseconds between_bytes{std::chrono::seconds(60)};
};

struct Config {
    // API base; request paths are joined to it ("models", "chat/completions").
    std::string base_url;
    // The first bearer token: the API key, or the session's access token.
    std::string api_key;
    // The model asked for first; the client may settle on another (`model`).
    std::string model;
    // Sent instead of a temperature to models that take one.
    std::string reasoning_effort;
    // The backend's public key; present only in gateway mode.
    std::optional<std::string> gateway_key;
    Limits limits{};
};

// The base of the public API in personal-key mode: the OPENAI_BASE_URL
// environment variable when it is set and not blank, otherwise
// "https://api.openai.com/v1".
std::string personal_base_url();

// The model of personal-key mode before the learner chooses one in the
// window: the OPENAI_MODEL environment variable when it is set and not
// blank, otherwise "gpt-4o-mini".
std::string personal_model();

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
    // The server stopped writing at the completion token limit
    // (finish_reason "length"): the reply is cut short.
    bool cut = false;
};

// A reply with how it ended, for callers that parse it and must not take a
// cut-off reply for a whole one.
struct Reply {
    std::string text;  // trimmed of white space at both ends
    bool finished = false;
    bool cancelled = false;
    bool cut = false;  // stopped at the token limit
};

// Takes one piece of reply text; returns false to stop the stream.
using PieceHandler = std::function<bool(std::string_view piece)>;

class Client {
public:
    // Builds the HTTP agent with the configured limits. Cannot fail.
    explicit Client(Config config);

    const Config& config() const { return config_; }

    // The model requests ask for now: the configured one, or the one offered
    // model the server turned out to have instead.
    std::string model() const;
    // The learner chose another model; it is checked against the server's
    // list again at the next warm-up. The same choice again changes nothing.
    // Const, as the model is the client's one choice that the holders of a
    // shared client may change.
    void set_model(std::string model) const;
    // What the learner should be told about the chosen model, once: the one
    // offered model used instead, or the models offered when several are.
    std::optional<std::string> take_model_notice() const;

    // base_url without its trailing "/" characters, then "/", then `path`.
    std::string url(std::string_view path) const;

    // Replaces the bearer token, unchanged (no trimming).
    common::Status set_access_token(std::string token);

    // One authenticated GET of "models" to open a connection ahead of the
    // first real request; returns the milliseconds it took. In personal mode
    // its list is checked for the chosen model (see `take_model_notice`).
    // Only a blank token, a transport failure and status 401 are errors.
    common::Result<double> warm() const;

    // Streams one chat completion, handing each piece of reply text to
    // `on_piece` as soon as its event arrives. Resends once after 500, 502 or
    // 503, and when the model is refused (personal mode only) asks for the
    // server's one offered model, or for the fallback model where the server
    // may have it. `cancel` is read before the resend and once per line; a
    // stop by it or by the handler is a success with `cancelled` set. Blocks
    // the calling thread until the stream ends. A leading "<think>" block
    // never reaches the handler. A failure of the server or the connection,
    // an error inside the stream and a reply without text are errors in the
    // learner's words (llm/failure.h); pieces handed over before one stay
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
    // The model and what the server's list said of it.
    struct ModelState {
        std::string chosen;  // the model configured or set last
        std::string model;
        std::optional<std::vector<std::string>> offered;  // the last list read
        bool checked = false;                             // the model was checked against a list
        std::optional<std::string> notice;                // not yet taken
    };

    std::string token() const;
    // The server's model list: the one read last, else read now; nothing
    // when the server gives none.
    std::optional<std::vector<std::string>> offered_models(const std::string& token) const;
    // Reads the list and settles the model against it.
    common::Result<int> read_model_list(const std::string& token) const;
    void note_offered(std::optional<std::vector<std::string>> offered) const;

    Config config_;
    common::http::Agent agent_;
    mutable common::Mutex token_mutex_;
    std::string access_token_ QD_GUARDED_BY(token_mutex_);
    mutable common::Mutex model_mutex_;
    mutable ModelState model_state_ QD_GUARDED_BY(model_mutex_);
};

}  // namespace llm
