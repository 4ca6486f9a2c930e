/*
 * Reduces free text to a study style id in three stages: a whole-text match, then the first phrase
 * found inside the text, then a fixed fallback. The text is trimmed and lower-cased once
 * beforehand, so table entries must be lower case to match. `study_mode_from_name` takes the same
 * path and turns the id into a `Mode`.
 */
#include "commands/study/study_mode.h"

#include <string>
#include <utility>

#include "common/text_case.h"
#include "common/unicode.h"

namespace commands {
namespace {

using Alias = std::pair<std::string_view, std::string_view>;
using answer::prompts::Mode;
using answer::prompts::style_id;

// The ids are taken from `style_id`, so the tables follow if an id changes. As constants they view
// static storage, so a returned id stays valid after the local folded text is gone.
constexpr std::string_view kBrief = style_id(Mode::Brief);
constexpr std::string_view kStory = style_id(Mode::Story);
constexpr std::string_view kDetailed = style_id(Mode::Detailed);
constexpr std::string_view kKeyPoints = style_id(Mode::KeyPoints);
constexpr std::string_view kDeep = style_id(Mode::Deep);
constexpr std::string_view kExample = style_id(Mode::Example);
constexpr std::string_view kPlain = style_id(Mode::Plain);
constexpr std::string_view kExam = style_id(Mode::Exam);
constexpr std::string_view kRevision = style_id(Mode::Revision);
constexpr std::string_view kQuiz = style_id(Mode::Quiz);
constexpr std::string_view kAnalogy = style_id(Mode::Analogy);

// Whole-text matches; settled before any phrase test.
constexpr Alias kExactAliases[] = {
    {kExam, kExam},
    {kQuiz, kQuiz},
    {kDeep, kDeep},
    {"story", kStory},
    {"brief", kBrief},
    {"recap", kBrief},
    {"pages", kDetailed},
    {kPlain, kPlain},
    {"casual", kBrief},
    {"analogy", kAnalogy},
    {kExample, kExample},
    {"brief_v2", kBrief},
    {"detailed", kDetailed},
    {"revision", kRevision},
    {kKeyPoints, kKeyPoints},
    {kRevision, kRevision},
    {kBrief, kBrief},
    {"story_analogy", kAnalogy},
    {kDetailed, kDetailed},
    {"brief_document_v1", kBrief},
    {"story_retelling_v1", kStory},
    {kStory, kStory},
    {kAnalogy, kAnalogy},
};

// Phrase tests: the first needle the text contains decides.
constexpr Alias kNeedles[] = {
    {"live_tutor", kBrief},
    {"live tutor", kBrief},
    {"analog", kAnalogy},
    {"breakdown", kAnalogy},
    {"brief", kBrief},
    {"recap", kBrief},
    {"story", kStory},
    {"casual", kBrief},
    {"detail", kDetailed},
    {"page", kDetailed},
    {"plain", kPlain},
    {"simple", kPlain},
    {"example", kExample},
    {"exam", kExam},
    {"revis", kRevision},
    {"quiz", kQuiz},
    {"key", kKeyPoints},
    {"deep", kDeep},
};

constexpr std::string_view kFallback = kDetailed;

}  // namespace

std::string_view normalize_study_mode(std::string_view text) {
    const std::string folded = common::full_lower(common::trim_unicode_whitespace(text));
    for (const auto& [alias, id] : kExactAliases)
        if (folded == alias) return id;
    // Table order decides when several phrases occur: "a worked example" contains both "example"
    // and "exam", and gives `kExample` only because that entry stands first. Likewise "brief
    // story" gives `kBrief`.
    for (const auto& [needle, id] : kNeedles)
        if (contains_substring(needle, folded)) return id;
    return kFallback;
}

answer::prompts::Mode study_mode_from_name(std::string_view text) {
    // `from_id` may return nothing; the substitute is the same style as `kFallback`, so both
    // functions agree on unmatched text.
    return Mode::from_id(normalize_study_mode(text)).value_or(Mode::Detailed);
}

bool contains_substring(std::string_view needle, std::string_view text) {
    // An empty needle is found in every text, so an empty entry in `kNeedles` would hide all
    // entries after it.
    return text.find(needle) != std::string_view::npos;
}

}  // namespace commands
