// Finding a freely licensed picture for a query in the two public archives:
// the Wikimedia Commons media repository (the best-scored acceptable result
// of up to 12) and the Openverse image search (the first acceptable result
// of up to 10). A result is acceptable under a licence that allows reuse
// and changes, and only with an https address to download it from. Blocks
// on the archives' answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/http_client.h"
#include "common/result.h"

namespace runtime::figures {

struct FigureCandidate {
    std::string url;  // the picture to download
    std::string credit;
    std::string license;
    std::string link;  // the archive's page about the picture, may be empty
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool operator==(const FigureCandidate&) const = default;
};

// Searches the media repository at `api_base` for "{query}{suffix}" among
// bitmaps and drawings. None when it finds nothing acceptable; the request's
// error when it fails.
common::Result<std::optional<FigureCandidate>> commons(const common::http::Agent& agent, std::string_view api_base,
                                                       std::string_view query, std::string_view suffix);

// Searches the image-search service at `api_base` for "{query} diagram".
common::Result<std::optional<FigureCandidate>> openverse(const common::http::Agent& agent, std::string_view api_base,
                                                         std::string_view query);

// The best media-repository candidate of a search answer: the highest score,
// the earliest on equal scores.
std::optional<FigureCandidate> best_commons_candidate(const nlohmann::json& answer);
// The first acceptable result of an image-search answer.
std::optional<FigureCandidate> first_openverse_candidate(const nlohmann::json& answer);

// Whether a media-repository licence name allows reuse and changes.
bool commons_license_acceptable(std::string_view license);

// A credit as shown: markup removed, white space runs as single spaces, at
// most 80 characters.
std::string clean_credit(std::string_view credit);

}  // namespace runtime::figures
