#include "ingest/internal/pdf_outline.h"

#include <poppler.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

#include "common/text_case.h"
#include "ingest/internal/file_bytes.h"
#include "ingest/internal/pdf_text.h"
#include "ingest/sections.h"

namespace ingest {
namespace {

constexpr std::size_t kMaxTopLevel = 60;
// Bookmarks nested under a chapter, the book's lessons.
constexpr int kLessonDepth = 1;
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

// A bookmark as the outline lists it, before its target page is looked up:
// that look-up (a named destination, then the page tree) is what takes time.
struct Bookmark {
    int depth = 0;
    std::unique_ptr<PopplerAction, ActionDeleter> action;
    std::string title;
};

void walk(PopplerIndexIter* iter, int depth, std::vector<Bookmark>& out) {
    if (depth > kMaxDepth) return;
    do {
        Bookmark bookmark{depth, std::unique_ptr<PopplerAction, ActionDeleter>(poppler_index_iter_get_action(iter)), {}};
        if (bookmark.action && bookmark.action->any.title != nullptr) bookmark.title = bookmark.action->any.title;
        // A bookmark with a junk title never becomes an entry, whatever its page.
        if (bookmark.action && !is_junk_outline_title(bookmark.title)) out.push_back(std::move(bookmark));
        std::unique_ptr<PopplerIndexIter, IterDeleter> child(poppler_index_iter_get_child(iter));
        if (child) walk(child.get(), depth + 1, out);
    } while (poppler_index_iter_next(iter));
}

// The usable entries in outline order: bookmarks that lead to a page within
// `page_count`. The top level gives the chapters and the level below them
// the lessons, as the book names and places them; deeper levels are parts of
// a lesson and give no section. Without a top-level entry every level is
// kept, since nothing tells chapters from lessons.
std::vector<OutlineEntry> usable_entries(PopplerDocument* doc, std::vector<Bookmark>& bookmarks,
                                         std::size_t page_count) {
    std::vector<std::size_t> pages(bookmarks.size(), 0);
    auto look_up = [&](std::size_t i) {
        const int page = target_page(doc, bookmarks[i].action.get());
        if (page >= 1 && static_cast<std::size_t>(page) <= page_count) pages[i] = static_cast<std::size_t>(page);
    };
    bool has_top = false;
    for (std::size_t i = 0; i < bookmarks.size(); ++i) {
        if (bookmarks[i].depth != 0) continue;
        look_up(i);
        has_top = has_top || pages[i] != 0;
    }
    std::vector<OutlineEntry> entries;
    for (std::size_t i = 0; i < bookmarks.size(); ++i) {
        Bookmark& bookmark = bookmarks[i];
        if (bookmark.depth != 0 && (!has_top || bookmark.depth <= kLessonDepth)) look_up(i);
        if (pages[i] == 0) continue;
        std::string kind = outline_kind(bookmark.depth, bookmark.title);
        entries.push_back(OutlineEntry{std::move(kind), std::move(bookmark.title), bookmark.depth, pages[i]});
    }
    return entries;
}

// An outline of more top-level entries than a book has chapters (one a page,
// say), or of more nested ones than that with no top level, names no
// sections worth teaching by.
bool too_many_entries(const std::vector<OutlineEntry>& entries) {
    const auto top = static_cast<std::size_t>(
        std::ranges::count_if(entries, [](const OutlineEntry& e) { return e.depth == 0; }));
    return top > 0 ? top > kMaxTopLevel : entries.size() > kMaxTopLevel;
}

}  // namespace

std::optional<std::vector<common::OutlineSection>> pdf_outline_sections(const std::filesystem::path& path,
                                                                        std::size_t page_count) {
    const std::optional<std::string> bytes = file_bytes(path);
    if (!bytes) return std::nullopt;
    return pdf_bytes_outline_sections(*bytes, page_count);
}

std::optional<std::vector<common::OutlineSection>> pdf_bytes_outline_sections(std::string_view bytes,
                                                                              std::size_t page_count) {
    keep_poppler_initialised();
    // Not copied: the document is gone before the bytes are.
    GBytes* data = g_bytes_new_static(bytes.data(), bytes.size());
    GError* error = nullptr;
    std::unique_ptr<PopplerDocument, DocumentDeleter> doc(poppler_document_new_from_bytes(data, nullptr, &error));
    g_bytes_unref(data);
    if (error != nullptr) g_error_free(error);
    if (!doc) return std::nullopt;

    std::unique_ptr<PopplerIndexIter, IterDeleter> root(poppler_index_iter_new(doc.get()));
    if (!root) return std::nullopt;
    std::vector<Bookmark> bookmarks;
    walk(root.get(), 0, bookmarks);
    std::vector<OutlineEntry> entries = usable_entries(doc.get(), bookmarks, page_count);
    if (entries.empty() || too_many_entries(entries)) return std::nullopt;

    std::vector<SectionStart> starts;
    starts.reserve(entries.size());
    for (OutlineEntry& e : entries) starts.push_back(SectionStart{std::move(e.kind), std::move(e.title), e.page});
    sort_section_starts(starts);
    return finish_sections(starts, page_count);
}

}  // namespace ingest
