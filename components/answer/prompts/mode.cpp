#include "answer/prompts/mode.h"

#include <array>
#include <utility>

namespace answer::prompts {
namespace {

constexpr std::array<std::string_view, kModeCount> kCanonicalIds = {
    "brief_page_v3", "story_retelling_v2", "detailed_page_v1", "casual",
    "key_points",    "deep",               "example",          "plain",
    "exam",          "revision_v1",        "quiz",             "analogy_breakdown_v1",
};

constexpr std::pair<std::string_view, Mode> kAcceptedIds[] = {
    {"brief", Mode::Brief},
    {"recap", Mode::Brief},
    {"casual", Mode::Brief},
    {"brief_v2", Mode::Brief},
    {"live_tutor", Mode::Brief},
    {"live tutor", Mode::Brief},
    {"live_tutor_v1", Mode::Brief},
    {"brief_page_v3", Mode::Brief},
    {"brief_document_v1", Mode::Brief},
    {"story", Mode::Story},
    {"story_retelling_v1", Mode::Story},
    {"story_retelling_v2", Mode::Story},
    {"pages", Mode::Detailed},
    {"detailed", Mode::Detailed},
    {"detailed_page_v1", Mode::Detailed},
    {"key_points", Mode::KeyPoints},
    {"deep", Mode::Deep},
    {"example", Mode::Example},
    {"plain", Mode::Plain},
    {"exam", Mode::Exam},
    {"revision", Mode::Revision},
    {"revision_v1", Mode::Revision},
    {"quiz", Mode::Quiz},
    {"analogy", Mode::Analogy},
    {"story_analogy", Mode::Analogy},
    {"analogy_breakdown_v1", Mode::Analogy},
};

}  // namespace

std::string_view Mode::id() const { return kCanonicalIds[index()]; }

std::optional<Mode> Mode::from_id(std::string_view text) {
    for (const auto& [accepted, mode] : kAcceptedIds)
        if (accepted == text) return mode;
    return std::nullopt;
}

}  // namespace answer::prompts
