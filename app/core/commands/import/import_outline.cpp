/*
 * Replaces a book's guessed sections with better ones, either by asking the narration pipeline or
 * by detecting headings in the stored page texts. The two inference paths share one reporter and
 * differ in whose store connection they use. Each path tells the front end only when an outline
 * was really saved.
 */
#include "commands/import/import_outline.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "commands/library/library_events.h"
#include "common/text_case.h"
#include "ingest/numbered_lessons.h"
#include "ingest/sections.h"
#include "ingest/text_quality.h"
#include "runtime/library.h"
#include "narration/narration.h"
#include "store/store.h"

namespace commands {
namespace {

constexpr std::size_t kUsefulSectionsToSave = 2;

// "Page 3" and the like: a section named after its page only.
bool placeholder_title(std::string_view title) { return common::ascii_lower(title.substr(0, 5)) == "page "; }

// A false result is no error: nothing was inferred, so nothing is printed and no event is sent.
void report_inference(const char* what, const common::Result<bool>& inferred, shell::App* app, std::int64_t book_id) {
    if (!inferred) {
        std::fprintf(stderr, "%s: %s\n", what, inferred.error().display().c_str());
        return;
    }
    if (*inferred) emit_outline_ready(app, book_id);
}

}  // namespace

void import_outline_task(shell::App* app, const std::filesystem::path& database,
                         std::shared_ptr<runtime::narration::Narration> narration, std::int64_t book_id) {
    common::Result<bool> inferred = [&]() -> common::Result<bool> {
        QD_TRY_ASSIGN(store::Store store, runtime::open_library(database));
        return narration->infer_missing_outline(store, book_id);
    }();  // the connection is closed before the outcome is reported
    report_inference("Could not infer document outline", inferred, app, book_id);
}

common::Status redetect_outline_from_pages(store::Store& store, shell::App* app, std::int64_t book_id) {
    QD_TRY_ASSIGN(const std::vector<store::PageRecord> pages, store.pages(book_id));
    std::vector<std::string> texts;
    texts.reserve(pages.size());
    // A corrupted page becomes an empty string instead of being skipped, so that position n in
    // `texts` is still the n-th stored page and detected page numbers stay right.
    for (const auto& page : pages) texts.push_back(ingest::text_looks_corrupted(page.text) ? std::string() : page.text);
    const std::vector<common::OutlineSection> detected = ingest::detect_sections_from_pages(texts);
    std::size_t useful = 0;
    for (const auto& section : detected)
        if (!placeholder_title(section.title) && !ingest::is_junk_outline_title(section.title)) ++useful;

    QD_TRY_ASSIGN(const std::vector<common::OutlineSection> stored, store.sections(book_id));
    // One useful title among ten detected sections is not enough, and the stored outline stays.
    if (useful < kUsefulSectionsToSave) return common::ok();
    // Real titles already stored give way only to a longer list.
    for (const auto& section : stored) {
        if (placeholder_title(section.title)) continue;
        // Both counts include placeholders. With a real title among 5 stored sections, 5 detected
        // ones change nothing and 6 replace them. When all stored titles are placeholders this is
        // never reached, and even a shorter list is saved.
        if (detected.size() <= stored.size()) return common::ok();
        break;
    }
    QD_TRY_ASSIGN(const bool saved, store.save_source_outline(book_id, detected));
    if (saved) emit_outline_ready(app, book_id);
    return common::ok();
}

void infer_outline_after_recognition(runtime::narration::Narration& narration, store::Store& store, shell::App* app,
                                     std::int64_t book_id) {
    report_inference("Could not infer document outline after OCR", narration.infer_missing_outline(store, book_id),
                     app, book_id);
}

}  // namespace commands
