/*
 * Judges page texts and replaces corrupted ones with text recognised from the book's PDF. A repair
 * writes only over the text it started from, then sets a per-page "updated" setting. The script
 * invalidation later reads that setting and discards narration made from the old text, so it has
 * to run after the repair. An ordinary page that gains new text also has the book's outline
 * detected again.
 */
#include "narration/page_text_repair.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "common/char_class.h"
#include "common/text_case.h"
#include "common/unicode.h"
#include "ingest/bundled_ocr.h"
#include "ingest/numbered_lessons.h"
#include "ingest/page_classes.h"
#include "ingest/sections.h"
#include "ingest/text_quality.h"
#include "narration/narration.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace runtime::narration {

namespace {

namespace key = store::setting_key;

constexpr std::size_t kDifficultWords = 8;
constexpr std::size_t kSymbolTestBytes = 40;
constexpr std::size_t kRepairUsableAlphanumerics = 4;
constexpr std::string_view kHindiHint = "hi-IN";

bool holds_devanagari(std::string_view text) {
    // The loop has no increment because next_code_point moves pos forward itself.
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = common::next_code_point(text, pos);
        if (c >= 0x0900 && c <= 0x097F) return true;
    }
    return false;
}

// The page as stored now replaces the caller's copy, after a conditional
// write found that someone else changed it.
common::Status reload_page(store::Store& store, std::int64_t book_id, store::PageRecord& page) {
    QD_TRY_ASSIGN(std::vector<store::PageRecord> stored, store.pages_in_range(book_id, page.ordinal, page.ordinal));
    // If the page is no longer stored, the caller's copy stays as it was.
    if (!stored.empty()) page = std::move(stored.front());
    return {};
}

// Stores `text` over the text the repair started from; true when it was
// written, false when the page was edited meanwhile (and `page` now holds
// the stored page).
common::Result<bool> store_recognised_text(store::Store& store, std::int64_t book_id, store::PageRecord& page,
                                           const std::string& text) {
    // page.text must still be the text that was read from the store, since it is the value the
    // stored text is compared with.
    QD_TRY_ASSIGN(const bool updated, store.update_page_text_if_unchanged(page.id, page.text, text));
    if (!updated) {
        QD_TRY(reload_page(store, book_id, page));
        return false;
    }
    // The caller's copy follows the store, so a later conditional write compares against the
    // current text.
    page.text = text;
    return true;
}

}  // namespace

std::string unreadable_page_message(std::int64_t ordinal) {
    return fmt::format(
        "Page {} has unreadable text and could not be recognized. Check that the source PDF is available and the "
        "page is legible, then retry.",
        ordinal);
}

std::size_t word_count(std::string_view text) { return common::split_unicode_whitespace(text).size(); }

std::size_t alphanumeric_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size();)
        if (common::is_alphanumeric(common::next_code_point(text, pos))) ++count;
    return count;
}

bool has_odd_character(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = common::next_code_point(text, pos);
        if (c == 0x25A1 || c == 0xFFFD || (c >= 0xE000 && c <= 0xF8FF)) return true;
    }
    return false;
}

bool page_text_is_difficult(std::string_view text) {
    // An empty text has no words and so counts as difficult here.
    if (word_count(text) < kDifficultWords || has_odd_character(text) || ingest::text_looks_corrupted(text)) return true;
    // Multiplying by three avoids a rounded division: of 60 characters, 19 letters or digits give
    // 57 and are too few, while 20 give 60 and pass. The minimum length is in bytes, but the share
    // is taken of characters.
    return text.size() >= kSymbolTestBytes && 3 * alphanumeric_count(text) < common::count_chars(text);
}

bool is_recognisable_pdf(const std::filesystem::path& source) {
    std::error_code error;
    // The error_code overload turns a file system error into false instead of an exception.
    if (source.empty() || !std::filesystem::is_regular_file(source, error)) return false;
    return common::ascii_iequals(source.extension().string(), ".pdf");
}

// Two settings work together: one says that a source page's text was replaced, the other that this
// script page, in this style, has already been discarded for that source. The same source can
// therefore still invalidate other scripts or styles.
common::Status invalidate_scripts_after_ocr(store::Store& store, std::int64_t script_page_id,
                                            answer::prompts::Mode style,
                                            const std::vector<store::PageRecord>& sources) {
    // Markers are collected first, so several updated sources cost a single discard.
    std::vector<std::string> applied;
    for (const store::PageRecord& source : sources) {
        QD_TRY_ASSIGN(const std::optional<std::string> updated, store.setting(key::vision_ocr_updated_v1(source.id)));
        if (updated != "1") continue;
        std::string marker = key::vision_ocr_applied_v1(script_page_id, style.id(), source.id);
        QD_TRY_ASSIGN(const std::optional<std::string> done, store.setting(marker));
        if (done != "1") applied.push_back(std::move(marker));
    }
    if (applied.empty()) return {};
    // The discard comes before the markers. If it fails, none is written and the next call tries
    // again; the other way round, an outdated script would pass as handled.
    QD_TRY(store.invalidate_page_audio(script_page_id, style.id()));
    for (const std::string& marker : applied) QD_TRY(store.set_setting(marker, "1"));
    return {};
}

void redetect_outline(store::Store& store, std::int64_t book_id) {
    auto pages = store.pages(book_id);
    if (!pages) return;
    std::vector<std::string> texts;
    texts.reserve(pages->size());
    for (store::PageRecord& page : *pages) texts.push_back(std::move(page.text));
    std::vector<common::OutlineSection> detected = ingest::detect_sections_from_pages(texts);

    std::vector<common::OutlineSection> current = store.sections(book_id).value_or(std::vector<common::OutlineSection>{});
    const bool junk = std::ranges::any_of(current, [](const auto& s) { return ingest::is_junk_outline_title(s.title); });
    // An equal count keeps the stored outline: 12 detected against 12 stored are saved only if a
    // stored title is junk.
    if (detected.size() > current.size() || junk) (void)store.save_source_outline(book_id, detected);
}

// Success means that the text was not corrupted, that it was replaced, or that someone else's edit
// won; in the last case `page` is reloaded and may hold any text. Failed recognition returns an
// error and leaves the stored text alone.
common::Status Narration::repair_corrupted_page(store::Store& store, std::int64_t book_id, store::PageRecord& page) {
    if (!ingest::text_looks_corrupted(page.text)) return {};

    QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, store.book(book_id));
    if (!book) return common::fail("Book not found");
    const std::filesystem::path source(book->source_path);
    if (!is_recognisable_pdf(source) || page.ordinal < 1) return common::fail(unreadable_page_message(page.ordinal));
    // Ordinals count from 1 and PDF pages from 0, so page 1 becomes index 0. The check above rules
    // out ordinals that would wrap here.
    const auto index = static_cast<std::size_t>(page.ordinal - 1);

    // If this lookup fails, the page is treated as not Hindi and goes through general recognition.
    const std::vector<std::size_t> hindi = ingest::legacy_hindi_page_indices(source).value_or(std::vector<std::size_t>{});
    if (std::ranges::find(hindi, index) != hindi.end()) {
        QD_TRY_ASSIGN(const std::string text,
                      common::with_context(ingest::bundled_ocr::scanned_pdf_page_with_language(source, index, kHindiHint),
                                           "Recognizing Hindi with bundled offline OCR"));
        // One Devanagari character is enough to accept the result; without any, nothing is stored.
        if (!holds_devanagari(text)) {
            return common::fail(fmt::format(
                "Could not recognize Hindi text on page {}. Check the scan quality and retry.", page.ordinal));
        }
        QD_TRY_ASSIGN(const bool stored, store_recognised_text(store, book_id, page, text));
        // After a concurrent edit no setting is written, because the stored text did not come from
        // this recognition.
        if (!stored) return {};
        QD_TRY(store.set_setting(key::book_source_language(book_id), "hin"));
        return store.set_setting(key::vision_ocr_updated_v1(page.id), "1");
    }

    QD_TRY_ASSIGN(const std::string text,
                  common::with_context(ingest::bundled_ocr::scanned_pdf_single_page(source, index),
                                       fmt::format("Could not recognize text on page {}", page.ordinal)));
    if (common::trim_unicode_whitespace(text).empty()) {
        // A page that is blank when recognised is stored as blank.
        QD_TRY_ASSIGN(const bool stored, store_recognised_text(store, book_id, page, ""));
        if (!stored) return {};
        // A blank result counts as an update too, so scripts made from the corrupted text are
        // still discarded.
        return store.set_setting(key::vision_ocr_updated_v1(page.id), "1");
    }
    // A result with fewer than four letters or digits, such as a lone page number "- 17 -", is
    // refused rather than stored.
    if (ingest::text_looks_corrupted(text) || alphanumeric_count(text) < kRepairUsableAlphanumerics)
        return common::fail(unreadable_page_message(page.ordinal));

    QD_TRY_ASSIGN(const bool stored, store_recognised_text(store, book_id, page, text));
    if (!stored) return {};
    QD_TRY(store.set_setting(key::vision_ocr_updated_v1(page.id), "1"));
    // This must follow the write, as the detection reads all page texts back from the store.
    redetect_outline(store, book_id);
    return {};
}

}  // namespace runtime::narration
