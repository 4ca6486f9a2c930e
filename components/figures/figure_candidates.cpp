/*
 * Searches Wikimedia Commons and Openverse for a picture and reduces each answer to at most one
 * candidate. The two request functions build the address, fetch the JSON and pass it to a picker,
 * which works on the parsed answer alone. Commons pages are scored and compared, while Openverse
 * results are taken in the order given. Answer members are read through small helpers that yield
 * null or nothing for a missing or mistyped value, so a misshapen entry is skipped or filled with
 * a default.
 */
#include "figures/figure_candidates.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "common/text_case.h"
#include "common/unicode.h"
#include "studytext/text_cuts.h"
#include "figures/figure_services.h"
#include "figures/search_steps.h"

namespace runtime::figures {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kMaxCreditChars = 80;
// These four sizes stand in when an answer gives no usable width or height. This one equals the
// thumbnail width asked for in the query below and should change with it.
constexpr std::int64_t kCommonsWidth = 900;
constexpr std::int64_t kCommonsHeight = 600;
constexpr std::int64_t kOpenverseWidth = 800;
constexpr std::int64_t kOpenverseHeight = 600;
// Only positions below this earn points: index 1 gives 9, index 7 gives 3, and 10 or more gives 0.
constexpr std::int64_t kScoredIndexes = 10;
// Far below any real index, so that the score of a negative one cannot overflow.
constexpr std::int64_t kLowestScoredIndex = std::numeric_limits<std::int64_t>::min() / 2;

// The metadata filter names the two entries that the picker reads, so reading another one means
// adding it here. The width parameter makes the answer carry the scaled `thumburl` that is
// downloaded.
constexpr std::string_view kCommonsQuery =
    "/w/api.php?action=query&format=json&generator=search&gsrnamespace=6&gsrlimit=12&gsrsearch={}"
    "&prop=imageinfo&iiprop=url|size|mime|extmetadata&iiurlwidth=900&iiextmetadatafilter=LicenseShortName|Artist";
constexpr std::string_view kOpenverseQuery =
    "/v1/images/?q={}&license_type=commercial,modification&page_size=10&mature=false";

// Returns a reference into `object` or to a shared null, so `object` must outlive the result.
// Asking a null for a member gives null again, which lets calls be chained without checks between
// them.
const Json& member(const Json& object, std::string_view name) {
    static const Json kNull;
    if (!object.is_object()) return kNull;
    auto found = object.find(name);
    return found == object.end() ? kNull : *found;
}

std::optional<std::string> string_member(const Json& object, std::string_view name) {
    const Json& value = member(object, name);
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

// A JSON integer in the signed 64-bit range.
std::optional<std::int64_t> i64_member(const Json& object, std::string_view name) {
    const Json& value = member(object, name);
    // Tested first because the library's is_number_integer is also true for unsigned numbers, and
    // a value above the signed maximum has to be turned away before the cast. A number written
    // with a fraction, such as 3.0, gives nothing.
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

// The value text of an extmetadata entry such as "Artist".
std::optional<std::string> metadata_text(const Json& info, std::string_view name) {
    return string_member(member(member(info, "extmetadata"), name), "value");
}

// Downloads go over https only, whatever an answer names.
bool is_https_address(std::string_view url) { return common::ascii_lower(url.substr(0, 8)) == "https://"; }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(), [&](std::string_view part) { return contains(text, part); });
}

// Adds up search position, file type and title words. An SVG at index 1 whose title contains
// "diagram" and "_en." gets 9 + 6 + 4 + 2 = 21; a page without an index simply misses the first
// part.
std::int64_t commons_score(const Json& page, const Json& info) {
    std::int64_t score = 0;
    if (auto index = i64_member(page, "index"))
        score += kScoredIndexes - std::min(std::max(*index, kLowestScoredIndex), kScoredIndexes);
    if (string_member(info, "mime") == "image/svg+xml") score += 6;
    std::string title = common::ascii_lower(string_member(page, "title").value_or(""));
    // Each group counts once: a title with both "labeled" and "diagram" still gets 4.
    if (contains_any(title, {"diagram", "labeled", "labelled", "structure"})) score += 4;
    if (contains_any(title, {" en.", "_en.", "-en."})) score += 2;
    return score;
}

// Openverse gives short codes, so whole codes are compared, and "by-nc" or "by-nd" fails without a
// test of its own.
bool openverse_license_acceptable(std::string_view license) {
    std::string lower = common::ascii_lower(license);
    return lower == "by" || lower == "by-sa" || lower == "cc0" || lower == "pdm";
}

}  // namespace

// Commons gives licence names as free text, hence the prefixes and substrings. The second test
// overrules the first: "CC BY-NC 2.0" starts like a free licence but is refused for its "nc". An
// empty name matches nothing and is refused.
bool commons_license_acceptable(std::string_view license) {
    std::string l = common::ascii_lower(license);
    bool free = contains(l, "public domain") || l.starts_with("pd") || contains(l, "cc0") || l.starts_with("cc by") ||
                l.starts_with("cc-by") || l == "by-sa" || l == "by" || contains(l, "gfdl");
    return free && !contains(l, "nc") && !contains(l, "nd");
}

std::optional<FigureCandidate> best_commons_candidate(const Json& answer) {
    // The entries are pointers into `answer`, which must stay alive and unchanged during the loop.
    // They are put in order first, because that order settles equal scores.
    std::vector<const Json*> pages = search_result_entries(answer);
    order_search_results(pages);
    std::optional<FigureCandidate> best;
    std::int64_t best_score = 0;
    for (const Json* page : pages) {
        const Json& infos = member(*page, "imageinfo");
        if (!infos.is_array() || infos.empty()) continue;
        const Json& info = infos.front();
        std::string license = metadata_text(info, "LicenseShortName").value_or("");
        // A page without a licence name arrives here as an empty text and is skipped.
        if (!commons_license_acceptable(license)) continue;
        std::int64_t score = commons_score(*page, info);
        std::optional<std::string> url = string_member(info, "thumburl");
        // Checked before the score is compared, so a high-scoring page without a usable address
        // cannot push out a lower one that has it.
        if (!url || !is_https_address(*url)) continue;
        // Only a strictly higher score replaces the best, which keeps the earlier page on a tie.
        // Testing `best` first lets the first acceptable page in even with a score of 0.
        if (best && score <= best_score) continue;
        best = FigureCandidate{
            .url = std::move(*url),
            .credit = clean_credit(metadata_text(info, "Artist").value_or("Wikimedia Commons")),
            .license = std::move(license),
            .link = string_member(info, "descriptionurl").value_or(""),
            .width = i64_member(info, "thumbwidth").value_or(kCommonsWidth),
            .height = i64_member(info, "thumbheight").value_or(kCommonsHeight),
        };
        best_score = score;
    }
    return best;
}

std::optional<FigureCandidate> first_openverse_candidate(const Json& answer) {
    const Json& results = member(answer, "results");
    if (!results.is_array()) return std::nullopt;
    for (const Json& result : results) {
        std::optional<std::string> license = string_member(result, "license");
        // Unlike on Commons there is no scoring: the first result that passes both checks is
        // returned, and later ones are not looked at.
        if (!license || !openverse_license_acceptable(*license)) continue;
        std::optional<std::string> url = string_member(result, "url");
        if (!url || !is_https_address(*url)) continue;
        std::string version = string_member(result, "license_version").value_or("");
        // The trim below removes the space left by a missing version: "by-sa" with "4.0" becomes
        // "CC BY-SA 4.0", and "by" alone becomes "CC BY".
        std::string name = fmt::format("{} {}", *license, version);
        return FigureCandidate{
            .url = std::move(*url),
            .credit = clean_credit(string_member(result, "creator").value_or("Openverse")),
            .license = "CC " + common::to_upper(common::trim_unicode_whitespace(name)),
            .link = string_member(result, "foreign_landing_url").value_or(""),
            .width = i64_member(result, "width").value_or(kOpenverseWidth),
            .height = i64_member(result, "height").value_or(kOpenverseHeight),
        };
    }
    return std::nullopt;
}

common::Result<std::optional<FigureCandidate>> commons(const common::http::Agent& agent, std::string_view api_base,
                                                       std::string_view query, std::string_view suffix) {
    // The suffix is joined without a space, so it must bring its own: "heart" with " diagram"
    // searches for "heart diagram". The file type filter is part of the search text and is
    // therefore encoded with it.
    std::string search = fmt::format("{}{} filetype:bitmap|drawing", query, suffix);
    std::string url = std::string(api_base) + fmt::format(fmt::runtime(kCommonsQuery), encode_search_query(search));
    QD_TRY_ASSIGN(Json answer, figure_http_get(agent, url));
    return best_commons_candidate(answer);
}

common::Result<std::optional<FigureCandidate>> openverse(const common::http::Agent& agent, std::string_view api_base,
                                                         std::string_view query) {
    std::string search = fmt::format("{} diagram", query);
    // The base address is joined outside the format call, so braces in it are not taken for
    // placeholders.
    std::string url = std::string(api_base) + fmt::format(fmt::runtime(kOpenverseQuery), encode_search_query(search));
    QD_TRY_ASSIGN(Json answer, figure_http_get(agent, url));
    return first_openverse_candidate(answer);
}

// Drops everything from an opening angle bracket to the next closing one. An opening bracket that
// is never closed drops the rest of the text, and a stray closing one is dropped alone.
std::string clean_credit(std::string_view credit) {
    std::string text;
    bool in_markup = false;
    for (char c : credit) {
        if (in_markup) {
            if (c == '>') in_markup = false;
        } else if (c == '<') {
            in_markup = true;
        } else if (c != '>') {
            text += c;
        }
    }
    std::string joined;
    for (std::string_view word : common::split_unicode_whitespace(text)) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    // Cut last, so that removed markup and surplus white space do not count towards the limit.
    return controller::take_chars(joined, kMaxCreditChars);
}

}  // namespace runtime::figures
