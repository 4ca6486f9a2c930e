/*
 * Holds the process-wide archive settings behind a mutex and carries out HTTP GETs for the figure
 * search. A caller copies the settings, builds an agent from that copy and hands the agent to the
 * JSON or the picture getter. Both getters share one helper that checks the status and passes on
 * their size limit, and failures come back as error results.
 */
#include "figures/figure_services.h"

#include <fmt/format.h>

#include "common/mutex.h"
#include "studytext/json_scan.h"

namespace runtime::figures {
namespace {

namespace http = common::http;

// Deeper answers are refused before parsing; no archive answer nests this far.
constexpr std::size_t kMaxAnswerDepth = 64;

common::Result<std::string> get_body(const http::Agent& agent, const std::string& url, std::size_t limit) {
    http::Request request;
    request.method = "GET";
    request.url = url;
    QD_TRY_ASSIGN(http::Response response, agent.send(request));
    // Other success codes such as 204 or 206 fail here too, because a partial or missing body is
    // of no use to the callers.
    if (response.status() != 200) {
        (void)response.discard();
        return common::fail(fmt::format("HTTP {}", response.status()));
    }
    return response.read_all(limit);
}

common::Mutex services_mutex;
// Returns a reference to the one shared object, so the lock has to be held for as long as the
// reference is used.
WebFigureServices& configured_services() QD_REQUIRES(services_mutex) {
    static WebFigureServices services;
    return services;
}

}  // namespace

WebFigureServices web_figure_services() {
    common::MutexLock lock(services_mutex);
    // The copy is made before the lock is released, so a concurrent set cannot change it halfway.
    return configured_services();
}

void set_web_figure_services(WebFigureServices services) {
    common::MutexLock lock(services_mutex);
    configured_services() = std::move(services);
}

std::string figure_user_agent(const WebFigureServices& services) {
    return fmt::format("Quorindel/1.0 ({}; {}) {}", services.contact_url, services.contact_email,
                       services.client_name);
}

std::unique_ptr<http::Agent> figure_agent(const WebFigureServices& services) {
    http::AgentConfig config;
    config.total_timeout = kFigureRequestTimeLimit;
    config.user_agent = figure_user_agent(services);
    config.ca_file = services.ca_file;
    return std::make_unique<http::Agent>(std::move(config));
}

common::Result<nlohmann::json> figure_http_get(const http::Agent& agent, const std::string& url) {
    QD_TRY_ASSIGN(std::string body, get_body(agent, url, kMaxServiceAnswerBytes));
    if (!diagram::json_nesting_within(body, kMaxAnswerDepth)) return common::fail("the answer nests too deeply");
    try {
        // The parser throws on malformed text; the catch turns that into an error result.
        return nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& error) {
        return common::fail(error.what());
    }
}

common::Result<std::string> figure_download(const http::Agent& agent, const std::string& url) {
    return get_body(agent, url, kMaxFigureImageBytes);
}

}  // namespace runtime::figures
