// The public image archives the web-figure search asks, and how it talks to
// them: one HTTP agent per search whose every request ends within 20
// seconds and names the program and a contact, JSON answers of a few MiB at
// most, and pictures of at most 8 MiB. Redirects are not followed: a moved
// answer counts as a failed one.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/http_client.h"
#include "common/result.h"

namespace runtime::figures {

inline constexpr std::chrono::seconds kFigureRequestTimeLimit{20};
inline constexpr std::size_t kMaxServiceAnswerBytes = std::size_t{4} << 20;
inline constexpr std::size_t kMaxFigureImageBytes = std::size_t{8} << 20;

// Where the archives are and who asks them. The defaults are the public
// services; tests point both at loopback servers and trust their authority.
struct WebFigureServices {
    // Scheme, host and port, without a trailing "/".
    std::string media_repository = "https://commons.wikimedia.org";
    std::string image_search = "https://api.openverse.org";
    // The archives' usage rules ask clients to say who to contact.
    std::string contact_url = "https://quorindel.app";
    std::string contact_email = "support@quorindel.app";
    std::string client_name = "libcurl";
    // A PEM bundle trusted instead of the system store; empty: the system store.
    std::string ca_file;
};

// The services of every search that names none (the narration's prefetch,
// the `study_figure` command): the public archives until set otherwise.
// Any thread; a search started before a change keeps what it read.
WebFigureServices web_figure_services();
void set_web_figure_services(WebFigureServices services);

// "Quorindel/1.0 ({contact url}; {contact e-mail}) {client name}"
std::string figure_user_agent(const WebFigureServices& services);

// A new agent with the user agent and the time limit.
std::unique_ptr<common::http::Agent> figure_agent(const WebFigureServices& services);

// GETs `url` and parses the body as JSON. "HTTP {status}" for any status
// other than 200; the client's error for a transport failure or a body over
// kMaxServiceAnswerBytes; the parser's for a body that is not JSON or nests
// too deeply.
common::Result<nlohmann::json> figure_http_get(const common::http::Agent& agent, const std::string& url);

// GETs a picture: its bytes, "HTTP {status}" for any status other than 200,
// or the client's error (a body over kMaxFigureImageBytes included).
common::Result<std::string> figure_download(const common::http::Agent& agent, const std::string& url);

}  // namespace runtime::figures
