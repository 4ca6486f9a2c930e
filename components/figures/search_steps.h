// Small steps of the public image-archive search: the query in a request
// URL, the stem of the cached files of a query, and the order in which the
// media repository's result pages are tried.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace runtime::figures {

// The query's UTF-8 bytes for a URL query: A-Z, a-z, 0-9, "-", "." and "_"
// kept, a space as "+", every other byte as "%" and two upper-case hex digits.
std::string encode_search_query(std::string_view query);

// The spaces, ASCII letters and ASCII digits of a normalised query (lower
// case, single spaces), in order, at most 40 of them.
std::string cache_name_stem(std::string_view normalised_query);

// The values of the result's query.pages object in ascending byte order of
// the page keys; none when there is no such object.
std::vector<const nlohmann::json*> search_result_entries(const nlohmann::json& result);

// Sorts entries by their "index" member read as a signed 64-bit integer
// (missing, not an integer or out of range counts as 99); equal keys keep
// their order.
void order_search_results(std::vector<const nlohmann::json*>& entries);

}  // namespace runtime::figures
