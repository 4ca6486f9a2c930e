// How a web-figure search query names its cached files. Queries that differ
// only in letter case or in white space share one name, so each picture is
// searched for once: "{slug}-{key}.json" holds the answer and
// "{slug}-{key}.{extension}" the picture. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime::figures {

// Trimmed, lower-cased (full Unicode mapping) and with every run of white
// space as one space.
std::string normalise_figure_query(std::string_view query);

// SipHash-1-3 with a zero key over the bytes and then one 0xFF byte.
std::uint64_t figure_query_hash(std::string_view normalised_query);

// The ASCII letters, digits and spaces of the normalised query, at most 40,
// each space as "-"; empty for a query without any.
std::string figure_query_slug(std::string_view normalised_query);

// "{slug}-{hash}", the hash in lower-case hexadecimal without leading zeros.
std::string web_figure_base_name(std::string_view query);

}  // namespace runtime::figures
