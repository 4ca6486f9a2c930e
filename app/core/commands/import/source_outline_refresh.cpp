/*
 * Settles a book's outline by trying sources from the most to the least reliable and stopping at
 * the first that serves. The command handler copies what it needs out of the locked runtime and
 * runs the work as a blocking task. That task checks the book's marker, picks an outline, and only
 * when the result is settled writes the marker and sends the event. An error or an unsettled
 * result leaves the marker unset, so the next call tries again.
 */
#include "commands/import/source_outline_refresh.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "commands/common/frame.h"
#include "commands/import/import_commands.h"
#include "commands/common/library_access.h"
#include "commands/library/library_events.h"
#include "commands/common/runtime_access.h"
#include "common/text_case.h"
#include "ingest/document.h"
#include "ingest/numbered_lessons.h"
#include "runtime/library.h"
#include "narration/narration.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace commands {
namespace {

namespace fs = std::filesystem;
namespace key = store::setting_key;
using Outline = std::vector<common::OutlineSection>;

// The test is case-sensitive: a lesson titled "Page 3" is a placeholder, while "Pages of History"
// counts as real.
bool real_lesson(const common::OutlineSection& section) {
    return section.kind == "lesson" && !std::string_view(section.title).starts_with("Page ");
}

bool has_lessons(const Outline& outline) { return std::ranges::any_of(outline, real_lesson); }

bool is_pdf_source(const std::string& source_path) {
    return common::ascii_lower(fs::path(source_path).extension().string()) == ".pdf";
}

// The document's own outline; a PDF that cannot be read has none (and says
// so on the error stream), as has one whose file is gone.
std::optional<Outline> document_outline(const std::string& source_path) {
    // Another file type or a missing file gives none without a message; only a PDF that fails to
    // be read is reported.
    if (!is_pdf_source(source_path) || !is_file_path(source_path)) return std::nullopt;
    auto outline = ingest::source_outline(source_path);
    if (!outline) {
        std::fprintf(stderr, "Could not read the book's contents: %s\n", outline.error().display().c_str());
        return std::nullopt;
    }
    return std::move(*outline);
}

// What one pass decided: settled (Finish), or nothing saved.
enum class Step { Settled, Unsettled };

common::Result<Step> save_outline(store::Store& store, std::int64_t book_id, const Outline& outline) {
    QD_TRY_ASSIGN(const bool saved, library_result(store.save_source_outline(book_id, outline)));
    return saved ? Step::Settled : Step::Unsettled;
}

// The order of the checks is the order of preference, and each return ends the search. Settled
// does not mean that something was saved: stored lessons that are kept settle the book too.
common::Result<Step> settle_outline(store::Store& store, runtime::narration::Narration& narration,
                                    std::int64_t book_id) {
    QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, library_result(store.book(book_id)));
    if (!book) return common::fail("Book not found");
    const bool pdf = is_pdf_source(book->source_path);
    QD_TRY_ASSIGN(Outline stored, library_result(store.sections(book_id)));
    for (auto& section : stored) {
        // Page numbers count from 1, so a stored 0 is raised to 1 before the sections are used as
        // a base for numbered lessons.
        section.start_page = std::max<std::size_t>(section.start_page, 1);
        section.end_page = std::max<std::size_t>(section.end_page, 1);
    }

    const std::optional<Outline> own = pdf ? document_outline(book->source_path) : std::nullopt;
    if (own && has_lessons(*own)) return save_outline(store, book_id, *own);
    if (has_lessons(stored)) return Step::Settled;

    QD_TRY_ASSIGN(const std::vector<store::PageRecord> pages, library_result(store.pages(book_id)));
    std::vector<std::string> texts;
    texts.reserve(pages.size());
    for (const auto& page : pages) texts.push_back(page.text);
    // Builds on the PDF's own outline when there is one, even one without lessons, and otherwise
    // on the stored sections.
    const Outline numbered = ingest::with_numbered_lessons(texts, texts.size(), own ? *own : stored);
    if (has_lessons(numbered)) return save_outline(store, book_id, numbered);

    // No source gave lessons, so the PDF's own outline is saved as it is, ahead of the stored
    // sections.
    if (own) return save_outline(store, book_id, *own);
    if (!pdf || !stored.empty()) return Step::Settled;
    // Written before the model is asked, so the book is already marked as pending if that call
    // fails.
    QD_TRY(library_result(store.set_setting(key::ai_outline_pending_v1(book_id), "1")));
    auto inferred = narration.infer_missing_outline(store, book_id);
    if (!inferred)
        return std::unexpected(std::move(inferred).error().context("Could not build the book's contents"));
    return *inferred ? Step::Settled : Step::Unsettled;
}

}  // namespace

common::Result<bool> refresh_source_outline_blocking(shell::App* app, const fs::path& database,
                                                     runtime::narration::Narration& narration, std::int64_t book_id) {
    QD_TRY_ASSIGN(store::Store store, library_result(runtime::open_library(database)));
    QD_TRY_ASSIGN(const std::optional<std::string> marker,
                  library_result(store.setting(key::source_outline_v6(book_id))));
    // A missing marker is an empty optional, which never equals "1", so a new book goes on to be
    // settled.
    if (marker == "1") return true;
    QD_TRY_ASSIGN(const Step step, settle_outline(store, narration, book_id));
    if (step == Step::Unsettled) return false;
    // The marker comes after the outline: a failure in between repeats the work on the next call
    // instead of marking a book that was never settled.
    QD_TRY(library_result(store.set_setting(key::source_outline_v6(book_id), "1")));
    emit_outline_ready(app, book_id);
    return true;
}

common::Result<JsonText> handle_refresh_source_outline(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    fs::path database;
    std::shared_ptr<runtime::narration::Narration> narration;
    {
        // The lock is held only while the path and the shared pointer are copied. The blocking
        // task can take long and must not keep other commands from the runtime; the pointer keeps
        // the narration alive meanwhile.
        auto guard = lock_runtime(*env.app_state);
        if (!guard) return common::fail(kStartRuntimeFirst);
        database = guard->database_path();
        narration = guard->narration();
    }
    if (!narration) return common::fail(kStartRuntimeFirst);
    shell::App* app = env.app;
    auto outcome = run_blocking<common::Result<bool>>(
        [&] { return refresh_source_outline_blocking(app, database, *narration, book_id); });
    // Two layers of failure: the outer one means that the blocking call itself failed, the inner
    // one below is the refresh's own error.
    if (!outcome) return common::fail(outcome.error().text);
    QD_TRY_ASSIGN(const bool settled, std::move(*outcome));
    return Json(settled);
}

}  // namespace commands
