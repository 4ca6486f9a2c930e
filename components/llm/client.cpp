// The tutor client's connection side: the agent, URLs, the token and the
// warm-up request.
#include "llm/client.h"

#include <chrono>
#include <cstdlib>
#include <utility>

#include "common/unicode.h"
#include "llm/model_choice.h"

namespace llm {

namespace {

// A model list is a few kilobytes; a hosted service's may be a few hundred.
constexpr size_t kMaxModelList = 8u << 20;

// Only two of the three limits go to the agent as defaults; first_words is not among them.
common::http::AgentConfig agent_config(const Limits& limits) {
    common::http::AgentConfig config;
    config.connect_timeout = limits.connect;
    config.read_timeout = limits.between_bytes;
    return config;
}

// Surrounding white space is trimmed, and a value that is blank or not valid UTF-8 counts as
// unset. The result is a copy, since the environment's own storage may change later.
std::string from_environment(const char* name, std::string_view fallback) {
    if (const char* env = std::getenv(name)) {
        std::string_view value = common::trim_unicode_whitespace(env);
        if (!value.empty() && common::is_valid_utf8(value)) return std::string(value);
    }
    return std::string(fallback);
}

}  // namespace

std::string personal_base_url() { return from_environment("OPENAI_BASE_URL", "https://api.openai.com/v1"); }

std::string personal_model() { return from_environment("OPENAI_MODEL", kFallbackModel); }

// The agent and the token are built from config_, not from the moved-from parameter. This relies
// on config_ being declared before them in the class.
Client::Client(Config config)
    : config_(std::move(config)), agent_(agent_config(config_.limits)), access_token_(config_.api_key) {
    model_state_.chosen = config_.model;
    model_state_.model = config_.model;
}

std::string Client::model() const {
    common::MutexLock lock(model_mutex_);
    return model_state_.model;
}

void Client::set_model(std::string model) const {
    common::MutexLock lock(model_mutex_);
    // Compared with the choice, not with the model in use: if "a" was chosen and the server only
    // had "b", setting "a" again keeps "b" and its notice.
    if (model == model_state_.chosen) return;
    // The last list is kept while the check and the notice start afresh, so the new choice can be
    // checked without another request.
    model_state_ = ModelState{model, model, model_state_.offered, false, std::nullopt};
}

std::optional<std::string> Client::take_model_notice() const {
    common::MutexLock lock(model_mutex_);
    return std::exchange(model_state_.notice, std::nullopt);
}

void Client::note_offered(std::optional<std::vector<std::string>> offered) const {
    // An empty list tells nothing of what the server runs.
    if (offered && offered->empty()) offered.reset();
    common::MutexLock lock(model_mutex_);
    model_state_.offered = std::move(offered);
    // A choice is settled once. Later lists are stored, but they neither change the model nor
    // raise the notice again until set_model clears the flag.
    if (!model_state_.offered || model_state_.checked) return;
    model_state_.checked = true;
    ModelCheck check = check_model(model_state_.model, *model_state_.offered);
    if (check.use) model_state_.model = std::move(*check.use);
    if (check.notice) model_state_.notice = std::move(check.notice);
}

common::Result<int> Client::read_model_list(const std::string& token) const {
    common::http::Request request;
    request.method = "GET";
    request.url = url("models");
    request.headers.push_back({"Authorization", "Bearer " + token});
    if (config_.gateway_key) request.headers.push_back({"apikey", *config_.gateway_key});

    QD_TRY_ASSIGN(common::http::Response response, agent_.send(request));
    const int status = response.status();
    auto body = response.read_all(kMaxModelList);
    // Reading to the end hands the connection back to the pool.
    if (!body) (void)response.discard();
    // The hosted gateway chooses its own model.
    if (!config_.gateway_key && status == 200 && body) note_offered(llm::offered_models(*body));
    // Returned whatever it is, so that the caller decides which statuses matter; a failed body
    // read is not an error here.
    return status;
}

std::optional<std::vector<std::string>> Client::offered_models(const std::string& token) const {
    std::optional<std::vector<std::string>> known;
    {
        common::MutexLock lock(model_mutex_);
        // Copied in a scope of its own because both calls below lock the same mutex.
        known = model_state_.offered;
    }
    // A model chosen since the list was read is checked against it now.
    if (known)
        note_offered(std::move(known));
    else
        (void)read_model_list(token);
    common::MutexLock lock(model_mutex_);
    return model_state_.offered;
}

std::string Client::url(std::string_view path) const {
    // A base of "host/v1//" with the path "models" gives "host/v1/models".
    std::string_view base = config_.base_url;
    while (base.ends_with('/')) base.remove_suffix(1);
    std::string out;
    out.reserve(base.size() + 1 + path.size());
    out.append(base).append("/").append(path);
    return out;
}

common::Status Client::set_access_token(std::string token) {
    common::MutexLock lock(token_mutex_);
    // The old token leaves in the parameter, which is destroyed after the lock is released.
    access_token_.swap(token);
    return common::ok();
}

std::string Client::token() const {
    common::MutexLock lock(token_mutex_);
    return access_token_;
}

common::Result<double> Client::warm() const {
    // One copy serves both the check and the request, so a refresh in between cannot split them.
    std::string token = this->token();
    if (common::trim_unicode_whitespace(token).empty())
        return common::fail("A tutor connection is needed to generate new explanations.");

    auto start = std::chrono::steady_clock::now();
    auto status = read_model_list(token);
    if (!status) return common::fail("warming LLM connection", status.error());
    // Other statuses, such as 404 or 500, still show that the server was reached, which is all a
    // warm-up needs.
    if (*status == 401) return common::fail("API key rejected (401)");
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace llm
