/*
 * Turns the diagram text split from a finished script into the stored row for one page and style.
 * The text is parsed first; the anchor, figure query and dumped specification are then read from
 * the result, and the anchor is matched to a sentence index. The store is written before any
 * figure search starts, and the search result never comes back here.
 */
#include "narration/script_diagram.h"

#include "diagram/marker.h"
#include "diagram/parse.h"
#include "figures/web_figure.h"
#include "store/store.h"

namespace runtime::narration {

namespace {

// The folder and query are moved into the task because it can outlive the caller's variables.
void start_figure_prefetch(common::ThreadGroup& background, std::filesystem::path folder, std::string query) {
    // The picture is cached for later; nothing waits for the answer. Without
    // a thread the figure is searched when it is first shown.
    (void)background.start("figure-prefetch", [folder = std::move(folder), query = std::move(query)] {
        (void)figures::web_figure(folder, query);
    });
}

}  // namespace

std::optional<std::string> script_diagram_figure_query(const nlohmann::json& spec) {
    if (!spec.is_object()) return std::nullopt;
    auto type = spec.find("type");
    auto query = spec.find("query");
    // Each iterator is compared with end before it is dereferenced, so a missing member gives no
    // query.
    if (type == spec.end() || !type->is_string() || type->get_ref<const std::string&>() != "figure") return std::nullopt;
    if (query == spec.end() || !query->is_string()) return std::nullopt;
    return query->get<std::string>();
}

void save_script_diagram(store::Store& store, std::int64_t book_id, std::int64_t page_ordinal,
                         answer::prompts::Mode style, const std::vector<std::string>& sentences,
                         const std::optional<std::string>& diagram,
                         const std::optional<std::filesystem::path>& web_figure_folder,
                         common::ThreadGroup& background) {
    std::optional<nlohmann::json> spec;
    if (diagram) spec = diagram::parse(*diagram);

    std::optional<std::string> anchor;
    std::optional<std::string> query;
    // Declared outside the block because the store call below takes views into this text and the
    // anchor. Without a valid specification they stay empty and the call is still made, which
    // clears the earlier diagram.
    std::optional<std::string> spec_text;
    if (spec) {
        if (auto member = spec->find("anchor"); member != spec->end() && member->is_string())
            anchor = member->get<std::string>();
        query = script_diagram_figure_query(*spec);
        spec_text = spec->dump();
    }
    std::optional<std::int64_t> sentence_index;
    if (auto index = diagram::anchor_sentence(sentences, anchor)) sentence_index = static_cast<std::int64_t>(*index);

    (void)store.save_script_diagram(book_id, page_ordinal, style.id(), sentence_index,
                                    anchor ? std::optional<std::string_view>(*anchor) : std::nullopt,
                                    spec_text ? std::optional<std::string_view>(*spec_text) : std::nullopt);

    if (web_figure_folder && query) start_figure_prefetch(background, *web_figure_folder, std::move(*query));
}

}  // namespace runtime::narration
