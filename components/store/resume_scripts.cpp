// Resume scripts: the page script at the saved reading position, carried to
// another device so that the learner hears the same lesson there. Applying
// one replaces the page's cached script for its key in a single
// transaction, so a failure part-way leaves the old script in place.
#include <fmt/format.h>

#include "answer/prompts/mode.h"
#include "answer/prompts/refusal.h"
#include "store/internal/narration_language.h"
#include "store/internal/sqlite.h"
#include "store/internal/teaching_source_end.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace store {
namespace {

constexpr std::string_view kBriefStyle = answer::prompts::style_id(answer::prompts::Mode::Brief);
constexpr std::string_view kDefaultStyle = kBriefStyle;

}  // namespace

// Gathers the script cached for the saved page under the book's current style, with the details
// apply_resume_script checks and stores. The result is nullopt when no page or script matches the
// saved position, and when the script is a refusal, stale or without sentences. A call can write
// to the database, because sentences drops a stale script.
common::Result<std::optional<SyncScript>> Store::resume_script(std::int64_t book_id) {
    QD_TRY_ASSIGN(auto record, book(book_id));
    const std::string style = record && record->mode ? *record->mode : std::string(kDefaultStyle);

    // The key follows the saved page's language; without that page, the book's.
    QD_TRY_ASSIGN(auto position_page, sql::query_row(
                                          db_,
                                          "SELECT p.id FROM position pos JOIN page p ON p.book_id=pos.book_id "
                                          "AND p.ordinal=pos.page_ordinal WHERE pos.book_id=?1",
                                          [](sql::Row& row) { return row.int64(); }, book_id));
    std::string key;
    if (position_page) {
        QD_TRY_ASSIGN(key, page_cache_mode(*position_page, style));
    } else {
        QD_TRY_ASSIGN(key, book_cache_mode(book_id, style));
    }

    struct Row {
        std::int64_t ordinal, page_id;
        std::string mode, text, updated_at;
    };
    // The inner joins yield a row only when the position, the page and the script under this key
    // all exist. A NULL updated_at becomes the 1970 date, so an undated script sorts before dated
    // ones.
    QD_TRY_ASSIGN(auto row, sql::query_row(
                                db_,
                                "SELECT p.ordinal,p.id,s.mode,s.text,COALESCE(s.updated_at,'1970-01-01 00:00:00') "
                                "FROM position pos JOIN book b ON b.id=pos.book_id JOIN page p ON p.book_id=b.id "
                                "AND p.ordinal=pos.page_ordinal JOIN script s ON s.page_id=p.id AND s.mode=?2 "
                                "WHERE b.id=?1",
                                [](sql::Row& r) { return Row{r.int64(), r.int64(), r.text(), r.text(), r.text()}; },
                                book_id, key));
    if (!row || answer::prompts::is_refusal_script(row->text)) return std::nullopt;

    SyncScript script;
    // Re-checks the script: a stale teaching script is deleted here.
    QD_TRY_ASSIGN(script.sentences, sentences(row->page_id, row->mode));
    // An empty list also covers a script that the call above found stale. apply_resume_script
    // rejects a script without sentences, so none is handed out.
    if (script.sentences.empty()) return std::nullopt;
    QD_TRY_ASSIGN(script.language_preference, language_preference(book_id));
    QD_TRY_ASSIGN(script.teaching_revision, script_revision(row->page_id, row->mode));
    QD_TRY_ASSIGN(script.source_end, detail::teaching_source_end(*this, row->page_id, row->mode));
    script.page_ordinal = row->ordinal;
    // The row's strings are moved out only now because the calls above still needed row->mode.
    script.mode = std::move(row->mode);
    script.text = std::move(row->text);
    script.updated_at = std::move(row->updated_at);
    return script;
}

common::Status Store::apply_resume_script(std::int64_t book_id, const SyncScript& script) {
    // Checked before anything is deleted, so a mismatch leaves this device's script alone. A
    // live_tutor_v1@hi script needs revision 8, other teaching styles need 10, and a Story script
    // passes with whatever number it carries.
    if (is_teaching_mode(script.mode) && script.teaching_revision != teaching_revision(script.mode))
        return common::fail("This explanation needs refreshing for the current teaching mode.");
    if (script.sentences.empty() || answer::prompts::is_refusal_script(script.text)) return common::fail("Invalid resume script");

    return sql::transaction(db_, [&]() -> common::Status {
        QD_TRY_ASSIGN(auto page_id, sql::query_row(
                                        db_, "SELECT id FROM page WHERE book_id=?1 AND ordinal=?2",
                                        [](sql::Row& row) { return row.int64(); }, book_id, script.page_ordinal));
        if (!page_id) return common::fail("Query returned no rows");

        // A bare style from another device is English.
        const std::string key =
            script.mode.find('@') != std::string::npos ? script.mode : fmt::format("{}@en", script.mode);
        // Must come before save_script, which keeps the audio of sentences whose index and text
        // are unchanged. Clearing the key first drops that audio too, along with the old notes and
        // diagrams.
        QD_TRY(invalidate_page_audio(*page_id, key));
        QD_TRY(save_script(*page_id, key, script.text, script.sentences));

        const std::string_view mode = script.mode;
        // For story@hi this is story; without an "@", find returns npos and substr gives the whole
        // mode. The book's mode is set to the style alone, and the language is handled separately
        // below.
        const std::string_view style = mode.substr(0, mode.find('@'));
        QD_TRY(set_mode(book_id, style));
        // An absent or unrecognised language is skipped without an error, and the book's language
        // stays as it was.
        if (script.language_preference && detail::is_narration_language(*script.language_preference))
            QD_TRY(set_book_language(book_id, *script.language_preference));

        // The page's canonical form of the key.
        const std::string_view setting_mode = mode.ends_with("@en") ? style : mode;
        if (script.source_end)
            QD_TRY(set_setting(setting_key::teaching_source_end(*page_id, setting_mode),
                               std::to_string(*script.source_end)));
        if (mode == kBriefStyle) {
            QD_TRY(set_setting(setting_key::brief_content_prompt_v5(*page_id), "1"));
        } else {
            QD_TRY(set_setting(setting_key::study_content_prompt_v3(*page_id, mode), "1"));
        }
        return {};
    });
}

}  // namespace store
