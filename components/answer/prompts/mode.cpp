/*
 * Maps stored and short style ids to a Mode by a linear search through one constant table.
 */
#include "answer/prompts/mode.h"

#include <utility>

namespace answer::prompts {
namespace {

// The canonical ids other than "casual" come from style_id, so when one changes in kStyleIds its
// old text needs a row of its own to stay readable. An old id is upgraded on a round trip:
// "story_retelling_v1" gives Story, whose id() is "story_retelling_v2". No id appears twice, so
// row order does not affect the result.
constexpr std::pair<std::string_view, Mode> kAcceptedIds[] = {
    {"brief", Mode::Brief},
    {"recap", Mode::Brief},
    {"casual", Mode::Brief},
    {"brief_v2", Mode::Brief},
    {"live_tutor", Mode::Brief},
    {"live tutor", Mode::Brief},
    {kLiveTutorStyleId, Mode::Brief},
    {style_id(Mode::Brief), Mode::Brief},
    {"brief_document_v1", Mode::Brief},
    {"story", Mode::Story},
    {"story_retelling_v1", Mode::Story},
    {style_id(Mode::Story), Mode::Story},
    {"pages", Mode::Detailed},
    {"detailed", Mode::Detailed},
    {style_id(Mode::Detailed), Mode::Detailed},
    {style_id(Mode::KeyPoints), Mode::KeyPoints},
    {style_id(Mode::Deep), Mode::Deep},
    {style_id(Mode::Example), Mode::Example},
    {style_id(Mode::Plain), Mode::Plain},
    {style_id(Mode::Exam), Mode::Exam},
    {"revision", Mode::Revision},
    {style_id(Mode::Revision), Mode::Revision},
    {style_id(Mode::Quiz), Mode::Quiz},
    {"analogy", Mode::Analogy},
    {"story_analogy", Mode::Analogy},
    {style_id(Mode::Analogy), Mode::Analogy},
};

}  // namespace

std::optional<Mode> Mode::from_id(std::string_view text) {
    for (const auto& [accepted, mode] : kAcceptedIds)
        if (accepted == text) return mode;
    return std::nullopt;
}

}  // namespace answer::prompts
