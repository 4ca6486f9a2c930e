/*
 * Looks a stored style id up in a fixed table and returns the current id, with a flag for old
 * brief slicings and an optional notice. An id that isn't in the table gives no result, which
 * leaves the stored value as it is.
 */
#include "runtime/controller/legacy_style_ids.h"

#include "answer/prompts/mode.h"

namespace runtime::controller {

namespace {

struct LegacyId {
    std::string_view stored;
    StyleIdUpgrade upgrade;
};

using answer::prompts::Mode;
using answer::prompts::style_id;

constexpr std::string_view kBrief = style_id(Mode::Brief);
constexpr std::string_view kAnalogy = style_id(Mode::Analogy);
constexpr std::string_view kDetailed = style_id(Mode::Detailed);

// Only the three stored brief ids set the legacy flag: "brief_v2" gives the brief id with true,
// while "story_analogy" gives the analogy id with false. "quiz" alone carries a notice.
const LegacyId kLegacyIds[] = {
    {answer::prompts::kLiveTutorStyleId, {kBrief, false, std::nullopt}},
    {"brief", {kBrief, true, std::nullopt}},
    {"brief_v2", {kBrief, true, std::nullopt}},
    {"brief_document_v1", {kBrief, true, std::nullopt}},
    {"story", {style_id(Mode::Story), false, std::nullopt}},
    {"story_analogy", {kAnalogy, false, std::nullopt}},
    {"analogy", {kAnalogy, false, std::nullopt}},
    {"pages", {kDetailed, false, std::nullopt}},
    {"detailed", {kDetailed, false, std::nullopt}},
    {"revision", {style_id(Mode::Revision), false, std::nullopt}},
    {"quiz", {style_id(Mode::Plain), false, kQuizModeNotice}},
};

}  // namespace

std::optional<StyleIdUpgrade> upgrade_stored_style_id(std::string_view stored) {
    for (const LegacyId& legacy : kLegacyIds)
        if (legacy.stored == stored) return legacy.upgrade;
    return std::nullopt;
}

}  // namespace runtime::controller
