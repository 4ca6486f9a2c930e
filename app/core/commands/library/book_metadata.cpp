// A book's title and category, as the learner typed them or as the page
// inferred them, and the deletion of a book with everything kept for it on
// disk. All run under the runtime lock; the metadata edits also under the
// library lock.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "commands/common/frame.h"
#include "commands/common/library_access.h"
#include "commands/library/library_commands.h"
#include "commands/library/library_copy.h"
#include "common/text_case.h"
#include "common/unicode.h"
#include "store/store.h"

namespace commands {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFigures = "figures";
constexpr std::size_t kFingerprintLength = 64;

bool is_fingerprint(std::string_view text) {
    return text.size() == kFingerprintLength &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The library's own copy of a book's document: "{fingerprint}.{extension}"
// in "downloaded_sources", the extension that of the stored source path in
// lower case. None when the fingerprint or the extension cannot name one.
std::optional<fs::path> source_copy(const fs::path& folder, const store::BookRecord& book) {
    if (!book.source_sha256 || !is_fingerprint(*book.source_sha256)) return std::nullopt;
    std::string extension = common::ascii_lower(fs::path(book.source_path).extension().string());
    if (extension.size() < 2) return std::nullopt;
    extension.erase(0, 1);
    if (!std::all_of(extension.begin(), extension.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    return folder / kDownloadedSources / fmt::format("{}.{}", *book.source_sha256, extension);
}

}  // namespace

common::Result<JsonText> handle_save_book_metadata(const Env& env, const Args& args) {
    const std::string title = args.text("title");
    if (common::trim_unicode_whitespace(title).empty()) return common::fail("Enter a title first.");
    std::int64_t book_id = args.i64("bookId");
    bool user_title = args.json("userTitle").is_null() || args.boolean("userTitle");
    return with_library(*env.app_state, [&](store::Store& store, StudySession&) -> common::Result<JsonText> {
        if (user_title) {
            QD_TRY(library_result(store.rename_book(book_id, title)));
        } else {
            QD_TRY(library_result(store.suggest_book_title(book_id, title)));
        }
        QD_TRY(library_result(store.set_category(book_id, args.text("category"))));
        return Json(nullptr);
    });
}

common::Result<JsonText> handle_fill_missing_book_category(const Env& env, const Args& args) {
    const std::string category = args.text("category");
    std::string_view trimmed = common::trim_unicode_whitespace(category);
    if (trimmed.empty() || common::ascii_iequals(trimmed, "uncategorized")) return Json(nullptr);
    return with_library(*env.app_state, [&](store::Store& store, StudySession&) -> common::Result<JsonText> {
        QD_TRY(library_result(store.fill_missing_category(args.i64("bookId"), category)));
        return Json(nullptr);
    });
}

common::Result<JsonText> handle_fill_missing_book_title(const Env& env, const Args& args) {
    const std::string title = args.text("title");
    if (common::trim_unicode_whitespace(title).empty()) return Json(nullptr);
    return with_library(*env.app_state, [&](store::Store& store, StudySession&) -> common::Result<JsonText> {
        QD_TRY(library_result(store.fill_missing_title(args.i64("bookId"), title)));
        return Json(nullptr);
    });
}

common::Result<JsonText> handle_delete_book(const Env& env, const Args& args) {
    std::int64_t book_id = args.i64("bookId");
    auto guard = lock_runtime(*env.app_state);
    if (!guard) return common::fail(kStartRuntimeFirst);
    std::optional<fs::path> folder = library_folder(guard->database_path());

    // The session removes the copy of a PDF or text book; Markdown and other
    // text documents are kept under their own extension, so that copy is
    // found here before the book's record is gone.
    std::optional<fs::path> copy;
    if (folder) {
        if (auto library = guard->lock_library()) {
            auto book = library->store().book(book_id);
            if (book && *book) copy = source_copy(*folder, **book);
        }
    }

    auto deleted = guard->delete_book(book_id);
    if (!deleted) return common::fail(fmt::format("Could not delete this study: {}", deleted.error().display()));

    // What is left behind now is only disk space: failures are not reported.
    std::error_code ignored;
    if (folder) fs::remove_all(*folder / kFigures / std::to_string(book_id), ignored);
    if (copy && is_file_path(*copy)) fs::remove(*copy, ignored);
    return Json(*deleted);
}

}  // namespace commands
