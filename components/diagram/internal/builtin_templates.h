// The built-in diagrams a page can get without the tutor: one of the seven
// labelled figures the front end draws (heart, neuron, eye, nephron, flower,
// plant cell, animal cell) with the parts the page names highlighted, and
// the canned diagrams of a few biology topics. Both read the padded page
// text (page_text.h) and return candidates still to be validated. Pure; the
// tables are constant.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "diagram/read.h"

namespace runtime::diagram {

// The labelled figure whose phrases the page names most (the earlier one on
// a tie), when it has enough of them and one of its keywords.
std::optional<Json> label_template_candidate(std::string_view padded);

// The topic diagrams whose keywords the page holds, in rule order.
std::vector<Json> topic_diagram_candidates(std::string_view padded);

}  // namespace runtime::diagram
