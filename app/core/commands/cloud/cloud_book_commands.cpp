// A book's cloud snapshot and the digest a sync pass compares instead of the
// whole snapshot, and the two ways a snapshot comes back: merged into a book
// whose source file is here, or restored from its page texts alone with the
// source file's place reserved for a later download.
#include <algorithm>
#include <map>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "commands/cloud/cloud_commands.h"
#include "commands/cloud/cloud_replies.h"
#include "commands/cloud/cloud_task.h"
#include "commands/library/library_copy.h"
#include "commands/cloud/sync_records_json.h"
#include "common/text_case.h"

namespace commands {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaxRestoredPages = 100000;
constexpr std::size_t kCloudFingerprintLength = 64;

bool is_fingerprint_form(std::string_view text) {
    return text.size() == kCloudFingerprintLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// The highest page number of the snapshot, or the count the cloud records
// when that is larger; pages numbered 0 or below count as none.
std::uint64_t restored_page_count(const store::SyncBook& snapshot, std::optional<std::uint64_t> expected) {
    std::uint64_t count = 0;
    for (const auto& page : snapshot.pages)
        if (page.ordinal > 0) count = std::max(count, static_cast<std::uint64_t>(page.ordinal));
    return std::max(count, expected.value_or(0));
}

// Pages 1..count, each with the text the snapshot gives it last, empty where
// it gives none.
std::vector<store::SyncPage> complete_pages(std::vector<store::SyncPage> pages, std::uint64_t count) {
    std::map<std::int64_t, std::string> texts;
    for (auto& page : pages) texts[page.ordinal] = std::move(page.text);
    return collect_snapshot_pages(texts, 1, static_cast<std::int64_t>(count));
}

}  // namespace

common::Result<JsonText> handle_cloud_book_snapshot(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    QD_TRY_ASSIGN(fs::path database, session_database_path(*env.app_state));
    return on_own_connection<JsonText>(
        database, "Could not prepare cloud snapshot: ", [&](store::Store& library) -> common::Result<JsonText> {
            QD_TRY_ASSIGN(store::SyncBook snapshot, library_result(library.export_sync_book(book_id)));
            return sync_book_to_json(snapshot);
        });
}

common::Result<JsonText> handle_cloud_book_digest(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    QD_TRY_ASSIGN(fs::path database, session_database_path(*env.app_state));
    return on_own_connection<JsonText>(
        database, "Could not fingerprint book: ", [&](store::Store& library) -> common::Result<JsonText> {
            QD_TRY_ASSIGN(BookDigest digest, library_result(digest_book(library, book_id)));
            return book_digest_to_json(digest);
        });
}

common::Result<JsonText> handle_cloud_merge_book(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    QD_TRY_ASSIGN(store::SyncBook snapshot, record_argument("cloud_merge_book", "snapshot", args, sync_book_from_json));
    QD_TRY_ASSIGN(fs::path database, session_database_path(*env.app_state));
    return on_own_connection<JsonText>(
        database, "Could not merge cloud book: ", [&](store::Store& library) -> common::Result<JsonText> {
            QD_TRY_ASSIGN(auto book, library_result(library.book(book_id)));
            if (!book) return common::fail("Book not found.");
            QD_TRY_ASSIGN(auto fingerprint, library_result(library.book_fingerprint(book_id)));
            // Checked here so that another book's data never reaches the store's merge.
            if (!fingerprint || *fingerprint != snapshot.source_sha256)
                return common::fail("Downloaded study data belongs to a different book.");
            QD_TRY_ASSIGN(std::int64_t merged,
                          library_result(library.import_sync_book(snapshot, fs::path(book->source_path))));
            return Json(merged);
        });
}

common::Result<JsonText> handle_cloud_restore_pages_only(const Env& env, const Args& args) {
    QD_TRY_ASSIGN(store::SyncBook snapshot,
                  record_argument("cloud_restore_pages_only", "snapshot", args, sync_book_from_json));
    const Json& expected_value = args.json("expectedPageCount");
    std::optional<std::uint64_t> expected;
    if (!expected_value.is_null()) expected = expected_value.get<std::uint64_t>();

    if (snapshot.pages.empty()) return common::fail("No synced pages are available yet.");
    if (!is_fingerprint_form(snapshot.source_sha256)) return common::fail("Invalid cloud book fingerprint.");
    const std::uint64_t page_count = restored_page_count(snapshot, expected);
    if (page_count == 0 || page_count > kMaxRestoredPages) return common::fail("Invalid cloud page count.");
    snapshot.pages = complete_pages(std::move(snapshot.pages), page_count);
    // Imports and downloads match books by the lower-case digest, byte for byte.
    snapshot.source_sha256 = common::ascii_lower(snapshot.source_sha256);

    QD_TRY_ASSIGN(fs::path database, session_database_path(*env.app_state));
    const std::string_view extension = snapshot.format == "txt" ? "txt" : "pdf";
    auto folder = library_folder(database);
    if (!folder) return common::fail("Library path is unavailable.");
    const fs::path sources = *folder / kDownloadedSources;
    std::error_code error;
    fs::create_directories(sources, error);
    if (error) return common::fail(io_error_to_string(error));
    // Only the name is reserved: the source file arrives with a later download.
    const fs::path source_path = sources / fmt::format("{}.{}", snapshot.source_sha256, extension);

    return on_own_connection<JsonText>(
        database, "Could not restore cloud pages: ", [&](store::Store& library) -> common::Result<JsonText> {
            QD_TRY_ASSIGN(std::int64_t book_id, library_result(library.import_sync_pages(snapshot, source_path)));
            return Json(book_id);
        });
}

}  // namespace commands
