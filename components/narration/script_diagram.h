// The diagram line of a page script becomes the page's stored script
// diagram: validated, tied to the spoken sentence its anchor names, and
// stored for the page and style, replacing the earlier one (or only removing
// it when the new script has no valid diagram). A figure diagram also starts
// a "figure-prefetch" thread of the caller's group that searches for the
// figure's picture and caches it in the web-figure folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "answer/prompts/mode.h"
#include "common/thread_group.h"

namespace store {
class Store;
}

namespace runtime::narration {

// The search query of a canonical "figure" specification whose "query" is
// a string; none for any other.
std::optional<std::string> script_diagram_figure_query(const nlohmann::json& spec);

// Every failure inside (validation, the store, the thread, the search) is
// dropped: the page then simply has no script diagram for the style. Runs
// on the caller's thread with its store; only the figure search runs apart,
// on a thread of `background`.
void save_script_diagram(store::Store& store, std::int64_t book_id, std::int64_t page_ordinal,
                         answer::prompts::Mode style, const std::vector<std::string>& sentences,
                         const std::optional<std::string>& diagram,
                         const std::optional<std::filesystem::path>& web_figure_folder,
                         common::ThreadGroup& background);

}  // namespace runtime::narration
