#include "runtime/controller/legacy_style_ids.h"

namespace runtime::controller {

namespace {

struct LegacyId {
    std::string_view stored;
    StyleIdUpgrade upgrade;
};

constexpr std::string_view kBrief = "brief_page_v3";
constexpr std::string_view kAnalogy = "analogy_breakdown_v1";
constexpr std::string_view kDetailed = "detailed_page_v1";

const LegacyId kLegacyIds[] = {
    {"live_tutor_v1", {kBrief, false, std::nullopt}},
    {"brief", {kBrief, true, std::nullopt}},
    {"brief_v2", {kBrief, true, std::nullopt}},
    {"brief_document_v1", {kBrief, true, std::nullopt}},
    {"story", {"story_retelling_v2", false, std::nullopt}},
    {"story_analogy", {kAnalogy, false, std::nullopt}},
    {"analogy", {kAnalogy, false, std::nullopt}},
    {"pages", {kDetailed, false, std::nullopt}},
    {"detailed", {kDetailed, false, std::nullopt}},
    {"revision", {"revision_v1", false, std::nullopt}},
    {"quiz", {"plain", false, kQuizModeNotice}},
};

}  // namespace

std::optional<StyleIdUpgrade> upgrade_stored_style_id(std::string_view stored) {
    for (const LegacyId& legacy : kLegacyIds)
        if (legacy.stored == stored) return legacy.upgrade;
    return std::nullopt;
}

}  // namespace runtime::controller
