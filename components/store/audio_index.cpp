// The index of spoken sentence audio files: one path per page, cache-mode
// key, sentence and voice. The files themselves are never touched here.
#include "store/internal/sqlite.h"
#include "store/store.h"

namespace store {

// Looks the path up under the key that page_cache_mode gives for this page and mode, not under the
// mode as passed. Saving derives its key the same way; if the two differed, saved paths would not
// be found.
common::Result<std::optional<std::string>> Store::audio_path(std::int64_t page_id, std::string_view mode,
                                                             std::int64_t sentence_index, std::string_view voice) {
    QD_TRY_ASSIGN(std::string key, page_cache_mode(page_id, mode));
    return sql::query_row(
        db_, "SELECT path FROM audio_cache WHERE page_id=?1 AND mode=?2 AND sentence_index=?3 AND voice=?4",
        [](sql::Row& row) { return row.text(); }, page_id, key, sentence_index, voice);
}

common::Status Store::save_audio_path(std::int64_t page_id, std::string_view mode, std::int64_t sentence_index,
                                      std::string_view voice, std::string_view path) {
    QD_TRY_ASSIGN(std::string key, page_cache_mode(page_id, mode));
    // Saving again for the same page, key, sentence and voice replaces the path. SQLite accepts
    // this conflict target only if a unique index covers exactly these four columns.
    return sql::run(db_,
                    "INSERT INTO audio_cache(page_id,mode,sentence_index,voice,path) VALUES (?1,?2,?3,?4,?5) "
                    "ON CONFLICT(page_id,mode,sentence_index,voice) DO UPDATE SET path=excluded.path",
                    page_id, key, sentence_index, voice, path);
}

common::Result<std::vector<CachedAudioRow>> Store::cached_audio_rows(std::int64_t book_id) {
    // The inner joins leave out audio whose script sentence no longer exists under the same page,
    // mode and index. Rows come by page number and then sentence; the order among modes or voices
    // of one sentence is not fixed.
    return sql::query_rows(
        db_,
        "SELECT p.ordinal,a.mode,a.sentence_index,a.voice,a.path,s.text FROM audio_cache a "
        "JOIN page p ON p.id=a.page_id "
        "JOIN script_sentence s ON s.page_id=a.page_id AND s.mode=a.mode AND s.sentence_index=a.sentence_index "
        "WHERE p.book_id=?1 ORDER BY p.ordinal,a.sentence_index",
        [](sql::Row& row) {
            // The reads take no column number, so they follow the SELECT list; braces evaluate
            // left to right, which keeps fields and columns in step.
            return CachedAudioRow{.page = row.int64(),
                                  .mode = row.text(),
                                  .sentence_index = row.int64(),
                                  .voice = row.text(),
                                  .path = row.text(),
                                  .text = row.text()};
        },
        book_id);
}

}  // namespace store
