/*
 * Reduces free text to one of a fixed set of style ids in two passes over constant tables. The
 * trimmed, lower-cased text is first compared whole with the exact aliases, then searched for each
 * needle in table order, and the fallback answers when both passes find nothing. The enum variant
 * goes through the same function, so the two agree. The returned views point at string literals
 * and outlive the input.
 */
#include "commands/study_mode.h"

#include <string>
#include <utility>

#include "common/text_case.h"
#include "common/unicode.h"

namespace commands {
namespace {

using Alias = std::pair<std::string_view, std::string_view>;

// Whole-text matches; settled before any phrase test.
constexpr Alias kExactAliases[] = {
    {"exam", "exam"},
    {"quiz", "quiz"},
    {"deep", "deep"},
    {"story", "story_retelling_v2"},
    {"brief", "brief_page_v3"},
    {"recap", "brief_page_v3"},
    {"pages", "detailed_page_v1"},
    {"plain", "plain"},
    {"casual", "brief_page_v3"},
    {"analogy", "analogy_breakdown_v1"},
    {"example", "example"},
    {"brief_v2", "brief_page_v3"},
    {"detailed", "detailed_page_v1"},
    {"revision", "revision_v1"},
    {"key_points", "key_points"},
    {"revision_v1", "revision_v1"},
    {"brief_page_v3", "brief_page_v3"},
    {"story_analogy", "analogy_breakdown_v1"},
    {"detailed_page_v1", "detailed_page_v1"},
    {"brief_document_v1", "brief_page_v3"},
    {"story_retelling_v1", "story_retelling_v2"},
    {"story_retelling_v2", "story_retelling_v2"},
    {"analogy_breakdown_v1", "analogy_breakdown_v1"},
};

// Phrase tests: the first needle the text contains decides.
constexpr Alias kNeedles[] = {
    {"live_tutor", "brief_page_v3"},
    {"live tutor", "brief_page_v3"},
    {"analog", "analogy_breakdown_v1"},
    {"breakdown", "analogy_breakdown_v1"},
    {"brief", "brief_page_v3"},
    {"recap", "brief_page_v3"},
    {"story", "story_retelling_v2"},
    {"casual", "brief_page_v3"},
    {"detail", "detailed_page_v1"},
    {"page", "detailed_page_v1"},
    {"plain", "plain"},
    {"simple", "plain"},
    {"example", "example"},
    {"exam", "exam"},
    {"revis", "revision_v1"},
    {"quiz", "quiz"},
    {"key", "key_points"},
    {"deep", "deep"},
};

constexpr std::string_view kFallback = "detailed_page_v1";

}  // namespace

std::string_view normalize_study_mode(std::string_view text) {
    // Aliases and needles are written in lower case, so " QUIZ " only matches after this step. A
    // blank text becomes empty, matches nothing and ends at the fallback.
    const std::string folded = common::full_lower(common::trim_unicode_whitespace(text));
    for (const auto& [alias, id] : kExactAliases)
        if (folded == alias) return id;
    // Table order settles texts that hold several needles: "brief story" gives the brief style
    // because "brief" stands before "story". "example" must stay ahead of "exam", or "give
    // examples" would come out as "exam".
    for (const auto& [needle, id] : kNeedles)
        if (contains_substring(needle, folded)) return id;
    return kFallback;
}

answer::prompts::Mode study_mode_from_name(std::string_view text) {
    // The default covers an id that the enum does not know and names the same style as the text
    // fallback.
    return answer::prompts::Mode::from_id(normalize_study_mode(text)).value_or(answer::prompts::Mode::Detailed);
}

// The needle comes first. Both parameters have the same type, so swapped arguments still compile
// and give wrong answers.
bool contains_substring(std::string_view needle, std::string_view text) {
    return text.find(needle) != std::string_view::npos;
}

}  // namespace commands
