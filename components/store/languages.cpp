// Book and page languages and the cache-mode keys built from them. The
// source language is detected lazily and stored; nothing is kept in memory.
#include <limits>

#include <fmt/format.h>

#include "store/internal/narration_language.h"
#include "store/internal/sqlite.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace store {
namespace {

// Settles which language a book or a page is narrated in, and builds the cache-mode key from a
// style and that language. For a page, control runs from page_cache_mode to page_output_language,
// which tries the stored preference, then the page's own text, then its neighbours, and at last
// output_language. That one falls back on the book's source language and finally on English. The
// preference and the detected source language are separate settings, so changing one leaves the
// other as it was.
constexpr std::size_t kSourceLanguagePages = 40;
constexpr std::int64_t kNeighbourPages = 3;

// The key of a mode that already names its language, or none when the mode
// is a bare style id that still needs one.
std::optional<std::string> qualified_key(std::string_view mode) {
    // English is the unmarked case: "x@en" becomes "x", the same key key_for gives for English,
    // while "x@hi" is kept whole. Both spellings of an English mode must meet in one key.
    if (mode.ends_with("@en")) return std::string(mode.substr(0, mode.size() - 3));
    if (mode.find('@') != std::string_view::npos) return std::string(mode);
    return std::nullopt;
}

std::string key_for(std::string_view style, std::string_view language) {
    if (language == "en") return std::string(style);
    return fmt::format("{}@{}", style, language);
}

std::string two_letter(const std::optional<std::string>& source) {
    // A missing source and a code that language_of_code does not know both end as English.
    auto language = source ? common::language_of_code(*source) : std::nullopt;
    return std::string(common::two_letter_code(language.value_or(common::Language::English)));
}

}  // namespace

common::Result<std::string> Store::language_preference(std::int64_t book_id) {
    QD_TRY_ASSIGN(auto stored, setting(setting_key::book_output_language(book_id)));
    return stored.value_or("auto");
}

common::Result<std::optional<std::string>> Store::source_language(std::int64_t book_id) {
    const std::string key = setting_key::book_source_language(book_id);
    QD_TRY_ASSIGN(auto stored, setting(key));
    // A stored language is final here: later changes to the page texts do not cause a new
    // detection.
    if (stored) return stored;

    QD_TRY_ASSIGN(auto all, pages(book_id));
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < all.size() && i < kSourceLanguagePages; ++i) texts.push_back(std::move(all[i].text));
    if (!detector_.document) return std::nullopt;
    auto detected = detector_.document(texts);
    // A failed detection is not stored, so the next call tries again.
    if (!detected) return std::nullopt;
    QD_TRY(set_setting(key, *detected));
    return detected;
}

common::Result<std::string> Store::output_language(std::int64_t book_id) {
    QD_TRY_ASSIGN(std::string preference, language_preference(book_id));
    // Resolved even when the preference decides, so that its failures show.
    QD_TRY_ASSIGN(auto source, source_language(book_id));
    if (preference != "auto") return preference;
    return two_letter(source);
}

common::Status Store::set_book_language(std::int64_t book_id, std::string_view language) {
    // Checked before storing, because readers return the preference as it stands and it becomes
    // part of the keys.
    if (!detail::is_narration_language(language)) return common::fail("Unsupported narration language");
    QD_TRY_ASSIGN(auto found, book(book_id));
    if (!found) return common::fail("Book not found");
    return set_setting(setting_key::book_output_language(book_id), language);
}

common::Result<std::string> Store::page_output_language(std::int64_t book_id, std::int64_t page) {
    QD_TRY_ASSIGN(std::string preference, language_preference(book_id));
    // Unlike output_language, this returns before the source language is looked at.
    if (preference != "auto") return preference;

    // Page 10 gives the range 7 to 13, page 2 gives 1 to 5. Both ends are tested before the
    // arithmetic, so extreme page numbers cannot overflow.
    const std::int64_t first = page <= 1 + kNeighbourPages ? 1 : page - kNeighbourPages;
    const std::int64_t last = page > std::numeric_limits<std::int64_t>::max() - kNeighbourPages
                                  ? std::numeric_limits<std::int64_t>::max()
                                  : page + kNeighbourPages;
    QD_TRY_ASSIGN(auto nearby, pages_in_range(book_id, first, last));
    auto detect = [&](std::int64_t ordinal) -> std::optional<std::string> {
        if (!detector_.page) return std::nullopt;
        for (const auto& p : nearby)
            if (p.ordinal == ordinal) return detector_.page(p.text);
        return std::nullopt;
    };

    if (auto own = detect(page)) return *own;
    // Earlier pages are tried first, nearest first, and later pages only when none of them gives a
    // language: page 10 asks 9, 8, 7, then 11, 12, 13.
    for (std::int64_t d = 1; d <= kNeighbourPages && page > first && page - d >= first; ++d)
        if (auto found = detect(page - d)) return *found;
    // Compares with last - d because page + d could overflow near the largest page number.
    for (std::int64_t d = 1; d <= kNeighbourPages && page <= last - d; ++d)
        if (auto found = detect(page + d)) return *found;
    return output_language(book_id);
}

common::Result<std::string> Store::book_cache_mode(std::int64_t book_id, std::string_view mode) {
    if (auto key = qualified_key(mode)) return *key;
    QD_TRY_ASSIGN(std::string language, output_language(book_id));
    return key_for(mode, language);
}

common::Result<std::string> Store::page_cache_mode(std::int64_t page_id, std::string_view mode) {
    if (auto key = qualified_key(mode)) return *key;
    struct Where {
        std::int64_t book_id, ordinal;
    };
    QD_TRY_ASSIGN(auto where, sql::query_row(
                                  db_, "SELECT book_id,ordinal FROM page WHERE id=?1",
                                  [](sql::Row& row) { return Where{row.int64(), row.int64()}; }, page_id));
    // An unknown page is not an error: its mode comes back unqualified.
    if (!where) return std::string(mode);
    QD_TRY_ASSIGN(std::string language, page_output_language(where->book_id, where->ordinal));
    return key_for(mode, language);
}

}  // namespace store
