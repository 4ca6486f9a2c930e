// The tutor client's connection side: the agent, URLs, the token and the
// warm-up request.
#include "llm/client.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "common/unicode.h"

namespace llm {

namespace {

common::http::AgentConfig agent_config() {
    common::http::AgentConfig config;
    config.connect_timeout = std::chrono::seconds(5);
    config.header_timeout = std::chrono::seconds(30);
    config.body_timeout = std::chrono::seconds(60);
    return config;
}

}  // namespace

std::string personal_base_url() {
    if (const char* env = std::getenv("OPENAI_BASE_URL")) {
        std::string_view value = common::trim_unicode_whitespace(env);
        if (!value.empty()) return std::string(value);
    }
    return "https://api.openai.com/v1";
}

Client::Client(Config config)
    : config_(std::move(config)), agent_(agent_config()), access_token_(config_.api_key) {}

std::string Client::url(std::string_view path) const {
    std::string_view base = config_.base_url;
    while (base.ends_with('/')) base.remove_suffix(1);
    std::string out;
    out.reserve(base.size() + 1 + path.size());
    out.append(base).append("/").append(path);
    return out;
}

common::Status Client::set_access_token(std::string token) {
    std::unique_lock lock(token_mutex_);
    access_token_.swap(token);
    return common::ok();
}

std::string Client::token() const {
    std::shared_lock lock(token_mutex_);
    return access_token_;
}

common::Result<double> Client::warm() const {
    std::string token = this->token();
    if (common::trim_unicode_whitespace(token).empty())
        return common::fail("A tutor connection is needed to generate new explanations.");

    auto start = std::chrono::steady_clock::now();
    common::http::Request request;
    request.method = "GET";
    request.url = url("models");
    request.headers.push_back({"Authorization", "Bearer " + token});
    if (config_.gateway_key) request.headers.push_back({"apikey", *config_.gateway_key});

    auto response = agent_.send(request);
    if (!response) return common::fail("warming LLM connection", response.error());
    // Reading to the end hands the connection back to the pool.
    (void)response->discard();
    if (response->status() == 401) return common::fail("API key rejected (401)");
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace llm
