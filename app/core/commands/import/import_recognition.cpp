/*
 * Repairs the texts of a PDF's pages one at a time and keeps its progress in settings, so that an
 * interrupted run can be taken up again. Legacy-font pages are repaired first, then the other
 * targets are chosen from a snapshot of the pages, recognised, merged and stored. The steps share
 * one Run, whose `changed` flag decides whether the outline is detected again and whether the
 * closing inference and event take place. An error ends the run before its pending mark is
 * cleared, and the resume path looks for that mark.
 */
#include "commands/import/import_recognition.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "commands/import/import_outline.h"
#include "commands/library/library_events.h"
#include "commands/import/ocr_word_box_json.h"
#include "common/text_case.h"
#include "common/unicode.h"
#include "ingest/document.h"
#include "ingest/page_language.h"
#include "ingest/page_classes.h"
#include "ingest/text_quality.h"
#include "runtime/library.h"
#include "narration/narration.h"
#include "narration/page_text_repair.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace commands {
namespace {

namespace fs = std::filesystem;
namespace key = store::setting_key;

constexpr std::size_t kWordsOfAUsablePage = 8;
constexpr std::size_t kLegacyPagesRepaired = 3;
// Re-detecting the outline reads every page, so it runs only this often.
constexpr std::size_t kRedetectEvery = 8;

// Borrows everything it points to, the store included, so it must not outlive the block in
// `import_ocr_task` that opens the store. `changed` is set by a legacy repair or a stored
// recognition and is never reset during a run.
struct Run {
    shell::App* app;
    const fs::path& pdf;
    runtime::narration::Narration& narration;
    std::int64_t book_id;
    const PageRecogniser& recognise;
    store::Store& store;
    bool changed = false;
};

// The first legacy-font pages go to the narration pipeline's repair; a
// repair that fails leaves the page as it is.
common::Status repair_legacy_pages(Run& run, const std::vector<std::size_t>& legacy) {
    const std::size_t count = std::min(legacy.size(), kLegacyPagesRepaired);
    for (std::size_t n = 0; n < count; ++n) {
        // Page indices count from 0 and stored ordinals from 1: index 4 is ordinal 5.
        const auto ordinal = static_cast<std::int64_t>(legacy[n]) + 1;
        QD_TRY_ASSIGN(std::vector<store::PageRecord> rows, run.store.pages_in_range(run.book_id, ordinal, ordinal));
        if (rows.empty()) break;
        // A page skipped here still uses up one of the three places: with five legacy pages and
        // the first one readable, at most two are repaired.
        if (!ingest::text_looks_corrupted(rows.front().text)) continue;
        if (run.narration.repair_corrupted_page(run.store, run.book_id, rows.front())) {
            emit_ocr_ready(run.app, run.book_id);
            run.changed = true;
        }
    }
    return common::ok();
}

// Image pages that need it and damaged pages, in page order, less the
// legacy-font pages and those recognised before. In a text PDF the picture
// pages with few words are covers and figures, not scans.
std::vector<std::size_t> recognition_targets(Run& run, const std::vector<store::PageRecord>& pages,
                                             const std::vector<std::size_t>& legacy) {
    const auto with_words = static_cast<std::size_t>(std::ranges::count_if(
        pages, [](const store::PageRecord& page) { return ingest::text_layer_has_words(page.text); }));
    std::vector<std::size_t> targets;
    if (!ingest::is_text_pdf(with_words, pages.size())) {
        // A PDF whose image pages cannot be listed counts as having none; pages with an unusable
        // text layer are still found below.
        for (std::size_t index : ingest::image_page_indices(run.pdf).value_or(std::vector<std::size_t>{}))
            if (page_needs_ocr_repair(pages, index)) targets.push_back(index);
    }
    for (std::size_t index = 0; index < pages.size(); ++index)
        if (!ingest::text_layer_is_usable(pages[index].text)) targets.push_back(index);
    // Both loops above can add the same page. Image pages 2 and 5 with unusable pages 0 and 2 give
    // 2, 5, 0, 2, which becomes 0, 2, 5. `std::unique` only drops neighbours, so the sort has to
    // come first.
    std::ranges::sort(targets);
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    std::erase_if(targets, [&](std::size_t index) {
        // The bounds check must stay ahead of `pages[index].id`. A mark that cannot be read does
        // not drop the page, which is then recognised again.
        if (std::ranges::find(legacy, index) != legacy.end() || index >= pages.size()) return true;
        auto marked = run.store.setting(key::vision_ocr_updated_v1(pages[index].id));
        return marked && *marked == "1";
    });
    return targets;
}

// Sets the book's source language from all its texts unless it has one.
common::Status settle_source_language(Run& run) {
    // Runs after each stored page, so this early return spares reading all pages once the language
    // is known.
    QD_TRY_ASSIGN(const std::optional<std::string> known, run.store.setting(key::book_source_language(run.book_id)));
    if (known) return common::ok();
    QD_TRY_ASSIGN(const std::vector<store::PageRecord> pages, run.store.pages(run.book_id));
    std::vector<std::string> texts;
    texts.reserve(pages.size());
    for (const auto& page : pages) texts.push_back(page.text);
    const std::optional<std::string> language = ingest::detect_document_language(texts);
    // Left unset, the language is tried again after the next stored page, when there is more text
    // to judge by.
    if (!language) return common::ok();
    return run.store.set_setting(key::book_source_language(run.book_id), *language);
}

// Returns ok both when the page was stored and when there was nothing to store; only `run.changed`
// and the events tell these apart. An error ends the whole run, not just this page.
common::Status recognise_page(Run& run, const store::PageRecord& page, std::size_t index) {
    auto recognised = run.recognise(run.pdf, index);
    if (!recognised) return common::fail(fmt::format("OCR stopped on page {}", index + 1), std::move(recognised).error());

    // When recognition finds no text on a page whose stored text is corrupted, the page is
    // emptied, since the garbage is worth less than nothing. In other cases the merge decides what
    // is kept.
    const bool blank = common::trim_unicode_whitespace(recognised->text).empty();
    const std::string text = blank && ingest::text_looks_corrupted(page.text)
                                 ? std::string()
                                 : ingest::merge_recognized_image_text(page.text, recognised->text);
    // An unchanged page gets no mark, so a later run may recognise it again.
    if (text == page.text) return common::ok();
    // Stores the text only if the page still holds what the snapshot held, because recognition
    // leaves time for another writer.
    QD_TRY_ASSIGN(const bool updated, run.store.update_page_text_if_unchanged(page.id, page.text, text));
    if (!updated) return common::ok();  // rewritten meanwhile: that text stands

    QD_TRY(run.store.set_setting(key::vision_ocr_updated_v1(page.id), "1"));
    // The word boxes are an extra: failing to store them does not stop the run, unlike failing to
    // store the mark above.
    if (!recognised->boxes.empty())
        (void)run.store.set_setting(key::ocr_word_boxes_v1(page.id), ocr_word_boxes_json(recognised->boxes));
    QD_TRY(settle_source_language(run));
    emit_ocr_ready(run.app, run.book_id);
    run.changed = true;
    return common::ok();
}

common::Status recognise_pages(Run& run) {
    // This snapshot is older than the legacy repairs below, which does no harm because the targets
    // leave out all legacy pages.
    QD_TRY_ASSIGN(const std::vector<store::PageRecord> pages, run.store.pages(run.book_id));
    const std::vector<std::size_t> legacy =
        ingest::legacy_hindi_page_indices(run.pdf).value_or(std::vector<std::size_t>{});
    QD_TRY(repair_legacy_pages(run, legacy));

    const std::vector<std::size_t> targets = recognition_targets(run, pages, legacy);
    for (std::size_t n = 0; n < targets.size(); ++n) {
        const std::size_t done = n + 1;
        QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, run.store.book(run.book_id));
        if (!book) break;  // deleted meanwhile
        QD_TRY(recognise_page(run, pages[targets[n]], targets[n]));
        // With 20 targets the outline is detected again after the 8th and 16th, provided some page
        // has changed by then. The last four are covered by the inference that ends the run.
        if (run.changed && done % kRedetectEvery == 0)
            QD_TRY(redetect_outline_from_pages(run.store, run.app, run.book_id));
        emit_ocr_progress(run.app, run.book_id, done, targets.size());
    }
    return common::ok();
}

void report(const common::Error& error) {
    std::fprintf(stderr, "Background document recognition unavailable: %s\n", error.display().c_str());
}

}  // namespace

common::Result<ingest::bundled_ocr::OcrPage> recognise_with_bundled_ocr(const fs::path& pdf, std::size_t index) {
    return ingest::bundled_ocr::scanned_pdf_page_with_boxes(pdf, index, std::nullopt);
}

bool page_needs_ocr_repair(const std::vector<store::PageRecord>& pages, std::size_t index) {
    if (index >= pages.size()) return false;
    const std::string& text = pages[index].text;
    // The word count is tested first, so a page with seven perfectly readable words still needs
    // recognition.
    if (runtime::narration::word_count(text) < kWordsOfAUsablePage) return true;
    return !ingest::text_layer_is_usable(text);
}

void import_ocr_task(shell::App* app, const fs::path& database, const fs::path& pdf,
                     std::shared_ptr<runtime::narration::Narration> narration, std::int64_t book_id,
                     const PageRecogniser& recognise) {
    (void)ingest::bundled_ocr::remove_stale_image_folders();
    bool changed = false;
    {
        auto store = runtime::open_library(database);
        if (!store) return report(store.error());
        // Stays "1" until every target was handled: a kill or a failure
        // leaves it for the next start to resume.
        (void)store->set_setting(key::ocr_resume_pending_v1(book_id), "1");
        Run run{.app = app, .pdf = pdf, .narration = *narration, .book_id = book_id, .recognise = recognise, .store = *store};
        // Returning here skips the "0" below as well as the closing inference and event, even if
        // some pages were already stored.
        if (auto finished = recognise_pages(run); !finished) return report(finished.error());
        // A run also finishes without error when the book was deleted midway, so the mark is
        // written only for a book that still exists.
        if (auto book = store->book(book_id); book && *book)
            (void)store->set_setting(key::ocr_resume_pending_v1(book_id), "0");
        changed = run.changed;
        // The mark is already cleared, so a kill during the inference does not bring back the
        // recognition run.
        if (changed) infer_outline_after_recognition(*narration, *store, app, book_id);
    }  // the connection closes before the last event
    if (changed) emit_ocr_ready(app, book_id);
}

std::vector<PendingRecognition> pending_recognitions(store::Store& library) {
    std::vector<PendingRecognition> pending;
    auto books = library.books();
    if (!books) return pending;
    for (const store::BookRecord& book : *books) {
        auto marked = library.setting(key::ocr_resume_pending_v1(book.id));
        if (!marked || *marked != "1") continue;
        const fs::path source(book.source_path);
        std::error_code ec;
        // A book whose file is missing is passed over but keeps its mark, so it is found again
        // once the file is back. The `ec` overload reports a file system error as false instead of
        // throwing.
        if (!common::ascii_iequals(source.extension().string(), ".pdf") || !fs::is_regular_file(source, ec)) continue;
        pending.push_back({book.id, source});
    }
    return pending;
}

void resume_import_recognition(shell::App* app, const fs::path& database,
                               std::shared_ptr<runtime::narration::Narration> narration,
                               const PageRecogniser& recognise) {
    std::vector<PendingRecognition> pending;
    {
        auto store = runtime::open_library(database);
        if (!store) return report(store.error());
        // The list is copied out so that this connection closes before the tasks open their own.
        pending = pending_recognitions(*store);
    }
    // A book that fails is reported inside its task, and the loop goes on to the next.
    for (const PendingRecognition& book : pending)
        import_ocr_task(app, database, book.pdf, narration, book.book_id, recognise);
}

}  // namespace commands
