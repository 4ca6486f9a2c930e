// `page_diagrams`, `answer_diagrams` and `delete_answer_diagram`. The local
// scan of `page_diagrams` writes to the library while it lists: every page
// of the range not yet scanned with the current scanner gets its diagrams
// from its text, stored with the scanner's version, so that a later call
// derives nothing.
#include <limits>
#include <map>

#include "commands/figures/figure_commands.h"
#include "commands/common/library_access.h"
#include "commands/library/library_replies.h"
#include "diagram/from_page_text.h"

namespace commands {
namespace {

// The local scanner's version; pages scanned with another are scanned again.
// One call covers the first page and at most this many after it.
constexpr std::int64_t kMaxExtraPages = 60;

std::int64_t last_listed_page(std::int64_t start, std::int64_t end) {
    if (start > std::numeric_limits<std::int64_t>::max() - kMaxExtraPages) return end;
    return std::min(end, start + kMaxExtraPages);
}

common::Status scan_local_diagrams(store::Store& library, std::int64_t book_id, const store::PageRecord& page) {
    QD_TRY_ASSIGN(auto version, library_result(library.local_diagram_version(book_id, page.ordinal)));
    if (version == runtime::diagram::kPageTextScanVersion) return common::ok();
    std::vector<std::string> specs;
    for (const nlohmann::json& spec : runtime::diagram::from_page_text(page.text))
        specs.push_back(spec.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return library_result(library.save_local_diagrams(book_id, page.ordinal, runtime::diagram::kPageTextScanVersion, specs));
}

// Script rows carry the cache-mode key of their script; each is compared in
// that form with the key of the book's study style, so the script diagrams
// of a book narrated in any language follow its style.
common::Status key_script_modes(store::Store& library, std::int64_t book_id,
                                std::vector<store::PageDiagramRecord>& rows) {
    std::map<std::string, std::string> keys;
    for (auto& row : rows) {
        if (row.source != "script" || !row.mode) continue;
        auto known = keys.find(*row.mode);
        if (known == keys.end()) {
            QD_TRY_ASSIGN(std::string key, library_result(library.book_cache_mode(book_id, *row.mode)));
            known = keys.emplace(*row.mode, std::move(key)).first;
        }
        row.mode = known->second;
    }
    return common::ok();
}

}  // namespace

common::Result<JsonText> handle_page_diagrams(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    const std::int64_t start = args.i64("startPage");
    const std::int64_t last = last_listed_page(start, args.i64("endPage"));
    QD_TRY_ASSIGN(auto diagrams, with_library(*env.app_state, [&](store::Store& library, StudySession&)
                                                                   -> common::Result<std::vector<PageDiagram>> {
        QD_TRY_ASSIGN(auto book, library_result(library.book(book_id)));
        std::optional<std::string> style = book ? book->mode : std::nullopt;
        QD_TRY_ASSIGN(auto pages, library_result(library.pages_in_range(book_id, start, last)));
        for (const store::PageRecord& page : pages) QD_TRY(scan_local_diagrams(library, book_id, page));

        QD_TRY_ASSIGN(auto rows, library_result(library.page_diagrams(book_id, start, last)));
        std::optional<std::string> script_mode;
        if (style) {
            QD_TRY_ASSIGN(script_mode, library_result(library.book_cache_mode(book_id, *style)));
        }
        QD_TRY(key_script_modes(library, book_id, rows));
        return collect_valid_page_diagrams(std::move(rows), script_mode);
    }));
    return list_reply(diagrams);
}

common::Result<JsonText> handle_answer_diagrams(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    const std::int64_t start = args.i64("startPage");
    const std::int64_t end = args.i64("endPage");
    QD_TRY_ASSIGN(auto diagrams, with_library(*env.app_state, [&](store::Store& library, StudySession&)
                                                                   -> common::Result<std::vector<AnswerDiagram>> {
        QD_TRY_ASSIGN(auto rows, library_result(library.answer_diagrams(book_id, start, end)));
        return collect_answer_diagrams(std::move(rows));
    }));
    return list_reply(diagrams);
}

common::Result<JsonText> handle_delete_answer_diagram(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    const std::int64_t diagram_id = args.i64("id");
    QD_TRY(with_library(*env.app_state, [&](store::Store& library, StudySession&) {
        return library_result(library.delete_answer_diagram(book_id, diagram_id));
    }));
    return Json(nullptr);
}

}  // namespace commands
