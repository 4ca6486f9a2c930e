/*
 * Turns query text into a URL part and a file name stem, and reads and orders the pages of a
 * search reply. The last two steps chain: search_result_entries collects pointers into the parsed
 * reply, and order_search_results sorts those pointers without copying any JSON. The reply must
 * therefore outlive the list and stay unchanged while it is used.
 */
#include "figures/search_steps.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace runtime::figures {
namespace {

constexpr size_t kMaxStemChars = 40;
constexpr std::int64_t kUnknownIndex = 99;

bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Unsigned numbers are tested first because the JSON library's is_number_integer also accepts
// them, and reading one above the signed maximum as int64 would not keep its value.
std::int64_t result_index(const nlohmann::json& entry) {
    if (!entry.is_object()) return kUnknownIndex;
    auto found = entry.find("index");
    if (found == entry.end()) return kUnknownIndex;
    if (found->is_number_unsigned()) {
        auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return kUnknownIndex;
        return static_cast<std::int64_t>(value);
    }
    if (found->is_number_integer()) return found->get<std::int64_t>();
    return kUnknownIndex;
}

}  // namespace

std::string encode_search_query(std::string_view query) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Three characters per byte is the worst case, reached when every byte is escaped.
    out.reserve(query.size() * 3);
    for (char c : query) {
        if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            // The cast keeps the shift from giving a negative index where char is signed. Byte
            // 0xC3 becomes "%C3", so a two-byte letter takes six characters.
            auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

std::string cache_name_stem(std::string_view normalised_query) {
    std::string stem;
    for (char c : normalised_query) {
        if (stem.size() == kMaxStemChars) break;
        // Other bytes are dropped without using up the limit: "c++ 17" gives "c 17".
        if (c == ' ' || is_ascii_alnum(c)) stem += c;
    }
    return stem;
}

std::vector<const nlohmann::json*> search_result_entries(const nlohmann::json& result) {
    std::vector<const nlohmann::json*> entries;
    if (!result.is_object()) return entries;
    auto query = result.find("query");
    if (query == result.end() || !query->is_object()) return entries;
    auto pages = query->find("pages");
    if (pages == query->end() || !pages->is_object()) return entries;
    // A json object keeps its members in ascending byte order of their names.
    for (const nlohmann::json& page : *pages) entries.push_back(&page);
    return entries;
}

// Stability decides ties: entries with indexes 3, none, 1, none come out as 1, 3 and then the two
// without an index in their earlier order.
void order_search_results(std::vector<const nlohmann::json*>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const nlohmann::json* a, const nlohmann::json* b) {
        return result_index(*a) < result_index(*b);
    });
}

}  // namespace runtime::figures
