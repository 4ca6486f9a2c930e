// The streamed chat completion: request body, one resend after a server
// hiccup, another model when the chosen one is refused, and reading the
// server-sent events so that each piece reaches the handler as soon as its
// event arrives, with how the reply ended: whole, cut at the token limit,
// or failed inside the stream.
#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/text_case.h"
#include "common/unicode.h"
#include "llm/client.h"
#include "llm/failure.h"
#include "llm/internal/think_filter.h"
#include "llm/model_choice.h"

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

// The fallback model is worth asking for when the server may have it.
bool fallback_may_help(const std::optional<std::vector<std::string>>& offered) {
    return !offered || offers(*offered, kFallbackModel);
}

// The event's data so far makes a whole payload: the end marker or one
// complete JSON value. A payload split over several "data:" lines is whole
// only once its last line has come.
bool whole_payload(std::string_view data) {
    std::string_view payload = common::trim_unicode_whitespace(data);
    return payload == "[DONE]" || json::accept(payload);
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
    const ServerPlace place = server_place(config_.base_url);
    auto failure = [&](FailureKind kind, int status = 0) {
        Failure f{kind, status, gateway};
        f.place = place;
        return f;
    };
    auto failed = [](const Failure& f, common::Error technical) {
        return std::unexpected(failure_error(f, std::move(technical)));
    };

    std::string model = this->model();
    common::http::Request request;
    request.method = "POST";
    request.url = url("chat/completions");
    request.headers = {{"Authorization", "Bearer " + token}, {"Accept", "text/event-stream"}};
    if (config_.gateway_key) request.headers.push_back({"apikey", *config_.gateway_key});
    request.headers.push_back({"Content-Type", "application/json; charset=utf-8"});
    request.body = request_body(messages, max_tokens, temperature, model, config_.reasoning_effort, false);
    // A model on a processor may be silent for minutes before its first words,
    // so a cancel must not wait for them: it ends the exchange in any phase.
    request.read_timeout = config_.limits.first_words;
    request.cancel = &cancel;

    for (const common::http::Header& header : request.headers)
        if (auto valid = common::http::check_header(header.name, header.value); !valid)
            return failed(failure(FailureKind::KeyUnusable),
                          common::Error("LLM request failed (network?)", std::move(valid).error()));

    auto start = Clock::now();
    // The stop of a cancel that ended an exchange before its reply.
    auto stopped = [&] {
        StreamStats stats;
        stats.cancelled = true;
        stats.total_ms = ms_since(start);
        return stats;
    };
    auto first = agent_.send(request);
    if (!first && cancel.load(std::memory_order_relaxed)) return stopped();
    if (!first)
        return failed(transport_failure(first.error(), gateway, place),
                      common::Error("LLM request failed (network?)", first.error()));
    common::http::Response response = std::move(*first);
    int status = response.status();
    // The body of an error status, read once.
    std::optional<std::string> text;
    auto error_text = [&]() -> const std::string& {
        if (!text) text = body_text(response);
        return *text;
    };
    auto take = [&](common::http::Response next) {
        response = std::move(next);
        status = response.status();
        text.reset();
    };
    // The gateway chooses its own models; a refusal there is the gateway's problem.
    auto refusal = [&](std::string_view asked) {
        if (status < 400) return Refusal::Other;
        Refusal r = refusal_of(status, error_text(), asked);
        return gateway && r == Refusal::Model ? Refusal::Other : r;
    };
    // The same request for the fallback model, which always takes a temperature.
    auto ask_fallback = [&]() -> common::Status {
        common::http::Request fallback;
        fallback.method = "POST";
        fallback.url = request.url;
        fallback.headers = {{"Authorization", "Bearer " + token},
                            {"Accept", "text/event-stream"},
                            {"Content-Type", "application/json; charset=utf-8"}};
        fallback.body = request_body(messages, max_tokens, temperature, std::string(kFallbackModel),
                                     config_.reasoning_effort, true);
        fallback.read_timeout = config_.limits.first_words;
        fallback.cancel = &cancel;
        auto answer = agent_.send(fallback);
        if (!answer && cancel.load(std::memory_order_relaxed)) return common::ok();
        if (!answer)
            return std::unexpected(failure_error(transport_failure(answer.error(), gateway, place),
                                                 common::Error("LLM fallback request failed", answer.error())));
        take(std::move(*answer));
        return common::ok();
    };

    if ((status == 500 || status == 502 || status == 503) && !cancel.load(std::memory_order_relaxed) &&
        refusal(model) != Refusal::Model) {  // waiting cannot bring a missing model
        std::this_thread::sleep_for(kResendWait);
        if (!cancel.load(std::memory_order_relaxed)) {
            auto again = agent_.send(request);
            // A resend that gets nothing, or the same status again, leaves the first response.
            if (again && (again->status() == 200 || again->status() != status)) take(std::move(*again));
        }
    }

    // The refusal of the model asked for first, for the words.
    const std::string first_model = model;
    std::optional<Failure> model_refused;
    const bool refused = (status == 400 || status == 404) && !gateway && model != kFallbackModel;
    if (refusal(model) == Refusal::Model) {
        model_refused = failure(FailureKind::ModelNotOffered, status);
        model_refused->model = model;
        model_refused->server_message = server_message(error_text());
        // Asking for the list settles the model: a server with one model has it used instead.
        std::optional<std::vector<std::string>> offered = offered_models(token);
        if (offered) model_refused->offered = *offered;
        if (std::string settled = this->model(); settled != model) {
            model = std::move(settled);
            request.body = request_body(messages, max_tokens, temperature, model, config_.reasoning_effort, false);
            auto again = agent_.send(request);
            if (!again && cancel.load(std::memory_order_relaxed)) return stopped();
            if (!again)
                return failed(transport_failure(again.error(), gateway, place),
                              common::Error("LLM request failed (network?)", again.error()));
            take(std::move(*again));
        } else if (refused && fallback_may_help(offered)) {
            QD_TRY(ask_fallback());
            if (cancel.load(std::memory_order_relaxed)) return stopped();
        }
    } else if (refused && refusal(model) == Refusal::Other &&
               (status == 404 || error_text().find("model") != std::string::npos ||
                error_text().find("does not exist") != std::string::npos)) {
        // Refused in words that do not say why: the fallback model may still answer.
        std::optional<std::vector<std::string>> known;
        {
            common::MutexLock lock(model_mutex_);
            known = model_state_.offered;
        }
        if (fallback_may_help(known)) {
            QD_TRY(ask_fallback());
            if (cancel.load(std::memory_order_relaxed)) return stopped();
        }
    }

    if (status != 200) {
        const std::string& body = error_text();
        common::Error technical(http_error(status, body));
        if (model_refused) return failed(*model_refused, std::move(technical));
        Failure f = status_failure(status, gateway, place);
        if (refusal(first_model) == Refusal::PromptTooLong) f.kind = FailureKind::PromptTooLong;
        f.server_message = server_message(body);
        return failed(f, std::move(technical));
    }

    // A web page or a plain JSON reply at this address sends no event at all.
    const bool event_stream = is_event_stream(response);
    bool saw_event = false;
    const Failure unreadable = failure(FailureKind::NotChatServer);

    StreamStats stats;
    ThinkFilter thinking;
    bool wrote_text = false;  // a piece with more than white space reached the handler
    bool shortened = false;   // the wait between bytes is down to its own limit
    std::string data;         // the "data:" lines of the event being read
    bool in_event = false;

    // Hands one piece of reply text on; false when the handler stopped.
    auto hand_over = [&](std::string_view piece) {
        if (piece.empty()) return true;
        if (stats.deltas == 0) stats.first_delta_ms = ms_since(start);
        ++stats.deltas;
        wrote_text = wrote_text || !common::trim_unicode_whitespace(piece).empty();
        return on_piece(piece);
    };
    enum class Step { Go, End, Stop };
    std::optional<common::Error> stream_error;
    // One event's payload.
    auto take_payload = [&](std::string_view raw) -> Step {
        std::string_view payload = common::trim_unicode_whitespace(raw);
        if (payload == "[DONE]") {
            stats.finished = true;
            return Step::End;
        }
        auto chunk = Chunk::parse(payload);
        if (!chunk) return Step::Go;
        if (chunk->error) {
            Failure f = failure(FailureKind::ReplyFailed);
            f.server_message = message_excerpt(chunk->error->message);
            stream_error = failure_error(
                f, common::Error(fmt::format("the stream reported an error: {}", chunk->error->message)));
            return Step::Stop;
        }
        if (chunk->usage) {
            stats.prompt_tokens = chunk->usage->prompt_tokens;
            stats.cached_tokens = chunk->usage->prompt_tokens_details
                                      ? chunk->usage->prompt_tokens_details->cached_tokens
                                      : std::nullopt;
        }
        for (const Choice& choice : chunk->choices) {
            const auto& content = choice.delta.content;
            if (content && !content->empty()) {
                if (!shortened) {
                    // Words have come: from now on only a shorter silence is allowed.
                    response.set_read_timeout(config_.limits.between_bytes);
                    shortened = true;
                }
                if (!hand_over(thinking.feed(*content))) {
                    stats.cancelled = true;
                    return Step::Stop;
                }
            }
            if (choice.finish_reason == "length") stats.cut = true;
            if (choice.finish_reason == "error") {
                stream_error = failure_error(failure(FailureKind::ReplyFailed),
                                             common::Error("the stream ended with finish_reason \"error\""));
                return Step::Stop;
            }
        }
        return Step::Go;
    };

    common::http::LineReader lines(response, kLineBuffer);
    while (true) {
        auto line = lines.next();
        if (line && !*line) {  // end of the body
            if (!saw_event && !event_stream && !cancel.load(std::memory_order_relaxed))
                return failed(unreadable,
                              common::Error("reading LLM stream",
                                            common::Error(fmt::format("the reply is {}, not an event stream",
                                                                      *response.header("Content-Type")))));
            // An event the body ended without a blank line after.
            if (in_event) (void)take_payload(data);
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
            return failed(transport_failure(line.error(), gateway, place), std::move(reading));
        }
        std::string_view text = **line;
        if (!common::is_valid_utf8(text))
            return failed(unreadable,
                          common::Error("reading LLM stream", common::Error("stream did not contain valid UTF-8")));
        Step step = Step::Go;
        if (text.empty()) {
            // A blank line ends the event.
            if (in_event) step = take_payload(data);
            in_event = false;
            data.clear();
        } else if (text.starts_with("data:")) {
            saw_event = true;
            std::string_view value = text.substr(5);
            if (value.starts_with(' ')) value.remove_prefix(1);
            if (in_event) data += '\n';
            data.append(value);
            in_event = true;
            // A whole payload is taken at once; servers that leave out the
            // blank line between events still have each of them read.
            if (whole_payload(data)) {
                step = take_payload(data);
                in_event = false;
                data.clear();
            }
        } else if (text.starts_with("error:")) {
            saw_event = true;
            std::string_view said = common::trim_unicode_whitespace(text.substr(6));
            Failure f = failure(FailureKind::ReplyFailed);
            f.server_message = server_message(said);
            if (f.server_message.empty()) f.server_message = message_excerpt(said);
            stream_error = failure_error(f, common::Error(fmt::format("the stream reported an error: {}", said)));
            step = Step::Stop;
        }
        if (step != Step::Go) break;
    }
    if (stream_error) return std::unexpected(std::move(*stream_error));
    if (!stats.cancelled) {
        if (!hand_over(thinking.finish())) stats.cancelled = true;
    }
    if (!stats.cancelled && !wrote_text)
        return failed(failure(FailureKind::EmptyReply),
                      common::Error(stats.cut ? "the reply reached its token limit before any text"
                                              : "the reply held no text"));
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
    return Reply{std::string(common::trim_unicode_whitespace(text)), stats.finished, stats.cancelled, stats.cut};
}

common::Result<std::string> Client::complete(const std::vector<Message>& messages, uint32_t max_tokens,
                                             const std::atomic<bool>& cancel, float temperature) const {
    QD_TRY_ASSIGN(Reply reply, complete_reply(messages, max_tokens, cancel, temperature));
    return std::move(reply.text);
}

}  // namespace llm
