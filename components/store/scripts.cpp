// Page scripts, their sentence lists and teaching notes, cached per page and
// cache-mode key, with the teaching revision recorded in the settings. The
// sentence list is the caller's; the store never cuts sentences itself.
#include <charconv>
#include <cstdio>

#include <fmt/format.h>

#include "answer/prompts/mode.h"
#include "answer/prompts/refusal.h"
#include "store/internal/sqlite.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace store {
namespace {

using answer::prompts::Mode;
using answer::prompts::style_id;

// Every style but Story, and the retired live tutor id.
constexpr std::string_view kTeachingStyles[] = {
    style_id(Mode::Brief),  answer::prompts::kLiveTutorStyleId, style_id(Mode::Detailed), style_id(Mode::Casual),
    style_id(Mode::KeyPoints), style_id(Mode::Deep),          style_id(Mode::Example),  style_id(Mode::Plain),
    style_id(Mode::Exam),   style_id(Mode::Quiz),               style_id(Mode::Revision), style_id(Mode::Analogy),
};

// For story@hi this gives story. Without an "@", find returns npos and the whole mode is the
// style.
std::string_view style_of(std::string_view mode) { return mode.substr(0, mode.find('@')); }

// A decimal unsigned 32-bit number with an optional leading "+"; 0 otherwise.
std::uint32_t parse_revision(const std::optional<std::string>& stored) {
    if (!stored) return 0;
    std::string_view text = *stored;
    // std::from_chars accepts no plus sign, so one is removed here. A second one, as in "++8",
    // then fails the digit test.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return 0;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text: "10x" gives 0, and so does "4294967296", which
    // overflows. As teaching_revision returns 8 or 10, a result of 0 never matches and the script
    // counts as stale.
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

// The form of a canonical key that canonicalises to itself again whatever
// the page's language is now: a bare (English) key gets its "@en" back.
std::string stable_key(std::string_view key) {
    if (key.find('@') != std::string_view::npos) return std::string(key);
    return fmt::format("{}@en", key);
}

}  // namespace

// Raising a number here retires the teaching scripts saved under the old one. script deletes such
// a script when it is next read, upgrade_study_mode_cache clears them for a book and key, and
// apply_resume_script turns away copies that carry the old number.
std::uint32_t teaching_revision(std::string_view mode) { return style_of(mode) == answer::prompts::kLiveTutorStyleId ? 8 : 10; }

bool is_teaching_mode(std::string_view mode) {
    std::string_view style = style_of(mode);
    for (std::string_view s : kTeachingStyles)
        if (s == style) return true;
    return false;
}

// Replaces the script, its sentence list and its revision for one page and key in one transaction,
// keeping audio that still fits. A refusal text is turned away before the transaction starts and
// is reported as ScriptSave::refused, not as an error, so a caller that cares must look at the
// value.
common::Result<ScriptSave> Store::save_script(std::int64_t page_id, std::string_view mode, std::string_view text,
                                              const std::vector<std::string>& sentences) {
    QD_TRY_ASSIGN(std::string key, page_cache_mode(page_id, mode));
    if (answer::prompts::is_refusal_script(text)) {
        std::fprintf(stderr, "library: refused script for page %lld (%s) not stored\n",
                     static_cast<long long>(page_id), key.c_str());
        return ScriptSave::refused;
    }

    return sql::transaction(db_, [&]() -> common::Result<ScriptSave> {
        struct Old {
            std::int64_t index;
            std::string text;
        };
        // The old sentences have to be read before their rows are deleted below, since they decide
        // which audio can stay.
        QD_TRY_ASSIGN(auto old, sql::query_rows(
                                    db_, "SELECT sentence_index,text FROM script_sentence WHERE page_id=?1 AND mode=?2",
                                    [](sql::Row& row) { return Old{row.int64(), row.text()}; }, page_id, key));
        QD_TRY_ASSIGN(sql::Statement drop_audio,
                      sql::Statement::prepare(
                          db_, "DELETE FROM audio_cache WHERE page_id=?1 AND mode=?2 AND sentence_index=?3"));
        for (const Old& o : old) {
            // Audio survives only if the same text sits at the same index. With old sentences A,
            // B, C and new ones A, X, index 0 is kept, index 1 differs and index 2 is past the
            // end, so the audio of 1 and 2 is deleted. A sentence that merely moves loses its
            // audio. The sign test comes first so that the cast sees no negative index.
            bool kept = o.index >= 0 && static_cast<std::uint64_t>(o.index) < sentences.size() &&
                        sentences[static_cast<std::size_t>(o.index)] == o.text;
            if (kept) continue;
            // SQLite requires a stepped statement to be reset before it is bound again.
            drop_audio.reset();
            QD_TRY(drop_audio.bind(page_id, key, o.index));
            QD_TRY(drop_audio.step());
        }

        // Written in the same transaction as the text, so a script is not left beside the revision
        // of another save. Styles that are not teaching styles get a row too, though script does
        // not check it.
        QD_TRY(sql::run(db_,
                        "INSERT INTO setting(key,value) VALUES (?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                        setting_key::teaching_revision(page_id, key), std::to_string(teaching_revision(key))));
        QD_TRY(sql::run(db_,
                        "INSERT INTO script(page_id,mode,text,updated_at) VALUES "
                        "(?1,?2,?3,strftime('%Y-%m-%d %H:%M:%f','now')) ON CONFLICT(page_id,mode) DO UPDATE SET "
                        "text=excluded.text,updated_at=strftime('%Y-%m-%d %H:%M:%f','now')",
                        page_id, key, text));
        // All old rows go before the new ones are inserted. Otherwise a list that shrank from five
        // sentences to three would keep rows 3 and 4.
        QD_TRY(sql::run(db_, "DELETE FROM script_sentence WHERE page_id=?1 AND mode=?2", page_id, key));
        QD_TRY_ASSIGN(sql::Statement insert,
                      sql::Statement::prepare(db_, "INSERT INTO script_sentence(page_id,mode,sentence_index,text) "
                                                   "VALUES (?1,?2,?3,?4)"));
        // The index starts at 0 and is the number that audio_cache rows refer to as
        // sentence_index.
        for (std::size_t n = 0; n < sentences.size(); ++n) {
            insert.reset();
            QD_TRY(insert.bind(page_id, key, n, sentences[n]));
            QD_TRY(insert.step());
        }
        return ScriptSave::saved;
    });
}

// Returns the cached text only if it is still usable, so a read may also delete. The clean-up goes
// through stable_key because delete_script resolves its mode again, and a bare key could then land
// on another language's script.
common::Result<std::optional<std::string>> Store::script(std::int64_t page_id, std::string_view mode) {
    QD_TRY_ASSIGN(std::string key, page_cache_mode(page_id, mode));
    QD_TRY_ASSIGN(auto text, sql::query_row(
                                 db_, "SELECT text FROM script WHERE page_id=?1 AND mode=?2",
                                 [](sql::Row& row) { return row.text(); }, page_id, key));
    if (!text) return std::nullopt;

    bool stale = answer::prompts::is_refusal_script(*text);
    // A missing revision row parses as 0, so a teaching script without one is stale. A refusal is
    // stale in whatever style it was saved.
    if (!stale && is_teaching_mode(key)) {
        QD_TRY_ASSIGN(auto stored, setting(setting_key::teaching_revision(page_id, key)));
        stale = parse_revision(stored) != teaching_revision(key);
    }
    if (!stale) return text;

    // A failed clean-up still leaves the script unused.
    (void)delete_script(page_id, stable_key(key));
    return std::nullopt;
}

// Going through script first applies its staleness check, so a stale script yields an empty list
// instead of its old sentences. An empty list therefore does not tell a missing script from one
// stored without sentences.
common::Result<std::vector<std::string>> Store::sentences(std::int64_t page_id, std::string_view mode) {
    QD_TRY_ASSIGN(auto text, script(page_id, mode));
    if (!text) return std::vector<std::string>{};
    QD_TRY_ASSIGN(std::string key, page_cache_mode(page_id, mode));
    return sql::query_rows(
        db_, "SELECT text FROM script_sentence WHERE page_id=?1 AND mode=?2 ORDER BY sentence_index",
        [](sql::Row& row) { return row.text(); }, page_id, key);
}

// Removes what was derived from the script along with it, in one transaction. Diagrams are stored
// by book and page ordinal, not by page id, hence the subquery. The teaching revision setting
// stays until the next save_script overwrites it. Deleting a script that does not exist succeeds.
common::Status Store::delete_script(std::int64_t page_id, std::string_view mode) {
    QD_TRY_ASSIGN(std::string key, page_cache_mode(page_id, mode));
    return sql::transaction(db_, [&]() -> common::Status {
        for (std::string_view statement : {
                 "DELETE FROM audio_cache WHERE page_id=?1 AND mode=?2",
                 "DELETE FROM teaching_notes WHERE page_id=?1 AND mode=?2",
                 "DELETE FROM page_diagram WHERE mode=?2 AND (book_id,page) IN "
                 "(SELECT book_id,ordinal FROM page WHERE id=?1)",
                 "DELETE FROM script WHERE page_id=?1 AND mode=?2",
                 "DELETE FROM script_sentence WHERE page_id=?1 AND mode=?2",
             })
            QD_TRY(sql::run(db_, statement, page_id, key));
        return {};
    });
}

// Notes have no revision check of their own. They go stale with their script, because
// delete_script removes both.
common::Result<std::optional<std::string>> Store::teaching_notes(std::int64_t page_id, std::string_view mode) {
    QD_TRY_ASSIGN(std::string key, page_cache_mode(page_id, mode));
    return sql::query_row(
        db_, "SELECT text FROM teaching_notes WHERE page_id=?1 AND mode=?2", [](sql::Row& row) { return row.text(); },
        page_id, key);
}

common::Status Store::save_teaching_notes(std::int64_t page_id, std::string_view mode, std::string_view text) {
    QD_TRY_ASSIGN(std::string key, page_cache_mode(page_id, mode));
    return sql::run(db_,
                    "INSERT INTO teaching_notes(page_id,mode,text) VALUES (?1,?2,?3) "
                    "ON CONFLICT(page_id,mode) DO UPDATE SET text=excluded.text",
                    page_id, key, text);
}

// Gives 0 when no valid revision is stored. It does not check that the script still exists, so
// after delete_script it can still report the old number.
common::Result<std::uint32_t> Store::script_revision(std::int64_t page_id, std::string_view mode) {
    QD_TRY_ASSIGN(std::string key, page_cache_mode(page_id, mode));
    QD_TRY_ASSIGN(auto stored, setting(setting_key::teaching_revision(page_id, key)));
    return parse_revision(stored);
}

// Drops more than audio: delete_script also removes the script, its sentences, notes and diagrams
// for this key.
common::Status Store::invalidate_page_audio(std::int64_t page_id, std::string_view mode) {
    QD_TRY(delete_script(page_id, mode));
    QD_TRY_ASSIGN(std::string key, page_cache_mode(page_id, mode));
    return sql::run(db_, "DELETE FROM audio_cache WHERE page_id=?1 AND mode=?2", page_id, key);
}

// Clears the book's outdated teaching scripts for one style and returns true if at least one page
// had one. Scripts under other keys are not looked at.
common::Result<bool> Store::upgrade_study_mode_cache(std::int64_t book_id, std::string_view mode) {
    QD_TRY_ASSIGN(std::string key, book_cache_mode(book_id, mode));
    if (!is_teaching_mode(key)) return false;
    // The joined key must match the text built by setting_key::teaching_revision. The left join
    // keeps pages without a revision row, which count as '0' and so as stale. Values are compared
    // as text, in the form std::to_string gives when save_script writes them.
    QD_TRY_ASSIGN(auto stale_pages,
                  sql::query_rows(
                      db_,
                      "SELECT p.id FROM page p JOIN script s ON s.page_id=p.id LEFT JOIN setting v ON "
                      "v.key='teaching_revision_' || p.id || '_' || s.mode WHERE p.book_id=?1 AND s.mode=?2 AND "
                      "COALESCE(v.value,'0')<>?3",
                      [](sql::Row& row) { return row.int64(); }, book_id, key,
                      std::to_string(teaching_revision(key))));
    // The key is the book's; a page of another detected language must still
    // lose this key's script, not its own.
    const std::string page_key = stable_key(key);
    // The first failure ends the loop and is returned; this function does not restore pages
    // already cleared.
    for (std::int64_t page_id : stale_pages) QD_TRY(invalidate_page_audio(page_id, page_key));
    return !stale_pages.empty();
}

// Clears the scripts of the whole book in every language except those of Story: the pattern spares
// both story and story@hi.
common::Status Store::invalidate_book_study_scripts(std::int64_t book_id) {
    return sql::transaction(db_, [&]() -> common::Status {
        // SQL parameters cannot stand for table names, so the name is formatted in from this fixed
        // list while the book id is bound.
        for (std::string_view table : {"audio_cache", "script_sentence", "script", "teaching_notes"})
            QD_TRY(sql::run(db_,
                            fmt::format("DELETE FROM {} WHERE page_id IN (SELECT id FROM page WHERE book_id=?1) "
                                        "AND mode NOT LIKE 'story%'",
                                        table),
                            book_id));
        return {};
    });
}

}  // namespace store
