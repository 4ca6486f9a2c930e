#include "ingest/internal/pdf_outline.h"

#include <poppler.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "common/text_case.h"
#include "ingest/sections.h"

namespace ingest {
namespace {

constexpr std::size_t kTopLevelOnlyAbove = 45;
constexpr std::size_t kMaxEntries = 60;
// Deeper nesting than this only comes from a damaged or looping outline.
constexpr int kMaxDepth = 64;

struct OutlineEntry {
    std::string kind;
    std::string title;
    int depth = 0;
    std::size_t page = 0;
};

struct DocumentDeleter {
    void operator()(PopplerDocument* doc) const { g_object_unref(doc); }
};
struct IterDeleter {
    void operator()(PopplerIndexIter* iter) const { poppler_index_iter_free(iter); }
};
struct ActionDeleter {
    void operator()(PopplerAction* action) const { poppler_action_free(action); }
};
struct DestDeleter {
    void operator()(PopplerDest* dest) const { poppler_dest_free(dest); }
};

// The 1-based page a bookmark leads to, or 0 when it leads to no page of
// this document.
int target_page(PopplerDocument* doc, PopplerAction* action) {
    if (action == nullptr || action->type != POPPLER_ACTION_GOTO_DEST || action->goto_dest.dest == nullptr)
        return 0;
    PopplerDest* dest = action->goto_dest.dest;
    std::unique_ptr<PopplerDest, DestDeleter> named;
    if (dest->type == POPPLER_DEST_NAMED) {
        if (dest->named_dest == nullptr) return 0;
        named.reset(poppler_document_find_dest(doc, dest->named_dest));
        if (!named) return 0;
        dest = named.get();
    }
    int page = dest->page_num;
    return page >= 1 && page <= poppler_document_get_n_pages(doc) ? page : 0;
}

std::string outline_kind(int depth, const std::string& title) {
    if (depth > 0) return "lesson";
    std::string lower = common::to_lower(title);
    if (lower.size() >= 5 && (lower.starts_with("part ") || lower.starts_with("unit "))) return "part";
    return "chapter";
}

void walk(PopplerDocument* doc, PopplerIndexIter* iter, int depth, std::vector<OutlineEntry>& out) {
    if (depth > kMaxDepth) return;
    do {
        std::unique_ptr<PopplerAction, ActionDeleter> action(poppler_index_iter_get_action(iter));
        int page = target_page(doc, action.get());
        if (page > 0) {
            std::string title = action->any.title != nullptr ? action->any.title : "";
            if (!is_junk_outline_title(title)) {
                std::string kind = outline_kind(depth, title);
                out.push_back(OutlineEntry{std::move(kind), std::move(title), depth, static_cast<std::size_t>(page)});
            }
        }
        std::unique_ptr<PopplerIndexIter, IterDeleter> child(poppler_index_iter_get_child(iter));
        if (child) walk(doc, child.get(), depth + 1, out);
    } while (poppler_index_iter_next(iter));
}

}  // namespace

std::optional<std::vector<common::OutlineSection>> pdf_outline_sections(const std::filesystem::path& path,
                                                                        std::size_t page_count) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return std::nullopt;

    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GError* error = nullptr;
    std::unique_ptr<PopplerDocument, DocumentDeleter> doc(poppler_document_new_from_bytes(data, nullptr, &error));
    g_bytes_unref(data);
    if (error != nullptr) g_error_free(error);
    if (!doc) return std::nullopt;

    std::unique_ptr<PopplerIndexIter, IterDeleter> root(poppler_index_iter_new(doc.get()));
    if (!root) return std::nullopt;
    std::vector<OutlineEntry> entries;
    walk(doc.get(), root.get(), 0, entries);

    std::erase_if(entries, [&](const OutlineEntry& e) { return e.page < 1 || e.page > page_count; });
    if (entries.size() > kTopLevelOnlyAbove) {
        bool has_top = std::any_of(entries.begin(), entries.end(), [](const OutlineEntry& e) { return e.depth == 0; });
        if (has_top) std::erase_if(entries, [](const OutlineEntry& e) { return e.depth != 0; });
    }
    if (entries.size() > kMaxEntries || entries.empty()) return std::nullopt;

    std::vector<SectionStart> starts;
    starts.reserve(entries.size());
    for (OutlineEntry& e : entries) starts.push_back(SectionStart{std::move(e.kind), std::move(e.title), e.page});
    sort_section_starts(starts);
    return finish_sections(starts, page_count);
}

}  // namespace ingest
