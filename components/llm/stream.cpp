// The streamed chat completion: request body, one resend after a server
// hiccup, the fallback model, and reading the server-sent events line by
// line so that each piece reaches the handler as soon as its line arrives.
#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/text_case.h"
#include "common/unicode.h"
#include "llm/client.h"
#include "llm/failure.h"

namespace llm {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr size_t kLineBuffer = 8192;
constexpr auto kResendWait = std::chrono::milliseconds(600);
constexpr size_t kQuotedChars = 300;
// An error body longer than this is not quoted.
constexpr size_t kMaxErrorBody = 4u << 20;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool takes_reasoning_effort(std::string_view model) { return model.size() >= 5 && model.starts_with("gpt-6"); }

std::string request_body(const std::vector<Message>& messages, uint32_t max_tokens, float temperature,
                         const std::string& model, const std::string& reasoning_effort, bool fallback) {
    // nlohmann's objects keep their members in byte order of the names.
    json body = json::object();
    body["max_completion_tokens"] = max_tokens;
    json list = json::array();
    for (const Message& m : messages) list.push_back(m);
    body["messages"] = std::move(list);
    body["model"] = model;
    if (!fallback && takes_reasoning_effort(model))
        body["reasoning_effort"] = reasoning_effort;
    else
        body["temperature"] = static_cast<double>(temperature);  // not finite: written as null
    body["stream"] = true;
    body["stream_options"] = json{{"include_usage", true}};
    return body.dump(2, ' ', false, json::error_handler_t::replace);
}

// The body as text; empty when it cannot be read or is not UTF-8.
std::string body_text(common::http::Response& response) {
    auto body = response.read_all(kMaxErrorBody);
    if (!body || !common::is_valid_utf8(*body)) return {};
    return std::move(*body);
}

std::string http_error(int status, std::string_view body) {
    size_t pos = 0;
    for (size_t n = 0; n < kQuotedChars && pos < body.size(); ++n) common::next_code_point(body, pos);
    return fmt::format("LLM HTTP {}: {}", status, body.substr(0, pos));
}

bool is_event_stream(const common::http::Response& response) {
    auto type = response.header("Content-Type");
    if (!type) return true;  // unlabelled: judged by what it sends
    std::string_view media = type->substr(0, type->find(';'));
    return common::ascii_iequals(common::trim_unicode_whitespace(media), "text/event-stream");
}

}  // namespace

common::Result<StreamStats> Client::stream_completion(const std::vector<Message>& messages, uint32_t max_tokens,
                                                      const std::atomic<bool>& cancel, float temperature,
                                                      const PieceHandler& on_piece) const {
    std::string token = this->token();
    if (common::trim_unicode_whitespace(token).empty())
        return common::fail(
            "A tutor connection is needed to generate new explanations. Saved summaries can still play.");

    const bool gateway = config_.gateway_key.has_value();
    auto failed = [gateway](const Failure& failure, common::Error technical) {
        return std::unexpected(failure_error(failure, std::move(technical)));
    };
    auto status_failed = [&](int status, std::string_view body) {
        return failed(status_failure(status, gateway), common::Error(http_error(status, body)));
    };

    common::http::Request request;
    request.method = "POST";
    request.url = url("chat/completions");
    request.headers = {{"Authorization", "Bearer " + token}, {"Accept", "text/event-stream"}};
    if (config_.gateway_key) request.headers.push_back({"apikey", *config_.gateway_key});
    request.headers.push_back({"Content-Type", "application/json; charset=utf-8"});
    request.body = request_body(messages, max_tokens, temperature, config_.model, config_.reasoning_effort, false);

    for (const common::http::Header& header : request.headers)
        if (auto valid = common::http::check_header(header.name, header.value); !valid)
            return failed({FailureKind::KeyUnusable, 0, gateway},
                          common::Error("LLM request failed (network?)", std::move(valid).error()));

    auto start = Clock::now();
    auto first = agent_.send(request);
    if (!first)
        return failed(transport_failure(first.error(), gateway),
                      common::Error("LLM request failed (network?)", first.error()));
    common::http::Response response = std::move(*first);
    int status = response.status();

    if ((status == 500 || status == 502 || status == 503) && !cancel.load(std::memory_order_relaxed)) {
        std::this_thread::sleep_for(kResendWait);
        if (!cancel.load(std::memory_order_relaxed)) {
            auto again = agent_.send(request);
            // A resend that gets nothing, or the same status again, leaves the first response.
            if (again && (again->status() == 200 || again->status() != status)) {
                response = std::move(*again);
                status = response.status();
            }
        }
    }

    if ((status == 400 || status == 404) && config_.model != kFallbackModel && !config_.gateway_key) {
        std::string text = body_text(response);
        if (status != 404 && text.find("model") == std::string::npos &&
            text.find("does not exist") == std::string::npos)
            return status_failed(status, text);
        common::http::Request fallback;
        fallback.method = "POST";
        fallback.url = request.url;
        fallback.headers = {{"Authorization", "Bearer " + token},
                            {"Accept", "text/event-stream"},
                            {"Content-Type", "application/json; charset=utf-8"}};
        fallback.body = request_body(messages, max_tokens, temperature, std::string(kFallbackModel),
                                     config_.reasoning_effort, true);
        auto answer = agent_.send(fallback);
        if (!answer)
            return failed(transport_failure(answer.error(), gateway),
                          common::Error("LLM fallback request failed", answer.error()));
        if (answer->status() != 200) return status_failed(answer->status(), body_text(*answer));
        response = std::move(*answer);
        status = 200;
    }

    if (status != 200) return status_failed(status, body_text(response));

    // A web page or a plain JSON reply at this address sends no event at all.
    const bool event_stream = is_event_stream(response);
    bool saw_event = false;
    const Failure unreadable{FailureKind::NotChatServer, 0, gateway};

    StreamStats stats;
    common::http::LineReader lines(response, kLineBuffer);
    while (true) {
        auto line = lines.next();
        if (line && !*line) {  // end of the body
            if (!saw_event && !event_stream && !cancel.load(std::memory_order_relaxed))
                return failed(unreadable,
                              common::Error("reading LLM stream",
                                            common::Error(fmt::format("the reply is {}, not an event stream",
                                                                      *response.header("Content-Type")))));
            break;
        }
        // Whatever arrived after a cancel, a read failure included, goes unseen.
        if (cancel.load(std::memory_order_relaxed)) {
            stats.cancelled = true;
            break;
        }
        if (!line) {
            // The transfer's own failures carry curl's code; an over-long line
            // does not, and no chat-completions server sends one.
            common::Error reading("reading LLM stream", line.error());
            if (line.error().code() == 0) return failed(unreadable, std::move(reading));
            return failed(transport_failure(line.error(), gateway), std::move(reading));
        }
        std::string_view text = **line;
        if (!common::is_valid_utf8(text))
            return failed(unreadable,
                          common::Error("reading LLM stream", common::Error("stream did not contain valid UTF-8")));
        if (text.size() < 5 || !text.starts_with("data:")) continue;
        saw_event = true;
        std::string_view payload = common::trim_unicode_whitespace(text.substr(5));
        if (payload == "[DONE]") {
            stats.finished = true;
            break;
        }
        auto chunk = Chunk::parse(payload);
        if (!chunk) continue;
        if (chunk->usage) {
            stats.prompt_tokens = chunk->usage->prompt_tokens;
            stats.cached_tokens = chunk->usage->prompt_tokens_details
                                      ? chunk->usage->prompt_tokens_details->cached_tokens
                                      : std::nullopt;
        }
        bool stop = false;
        for (const Choice& choice : chunk->choices) {
            const auto& content = choice.delta.content;
            if (!content || content->empty()) continue;
            if (stats.deltas == 0) stats.first_delta_ms = ms_since(start);
            ++stats.deltas;
            if (!on_piece(*content)) {
                stop = true;
                break;
            }
        }
        if (stop) {
            stats.cancelled = true;
            break;
        }
    }
    stats.total_ms = ms_since(start);
    return stats;
}

common::Result<Reply> Client::complete_reply(const std::vector<Message>& messages, uint32_t max_tokens,
                                             const std::atomic<bool>& cancel, float temperature) const {
    std::string text;
    QD_TRY_ASSIGN(StreamStats stats, stream_completion(messages, max_tokens, cancel, temperature,
                                                       [&text](std::string_view piece) {
                                                           text.append(piece);
                                                           return true;
                                                       }));
    return Reply{std::string(common::trim_unicode_whitespace(text)), stats.finished, stats.cancelled};
}

common::Result<std::string> Client::complete(const std::vector<Message>& messages, uint32_t max_tokens,
                                             const std::atomic<bool>& cancel, float temperature) const {
    QD_TRY_ASSIGN(Reply reply, complete_reply(messages, max_tokens, cancel, temperature));
    return std::move(reply.text);
}

}  // namespace llm
