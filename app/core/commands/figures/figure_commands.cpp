// `page_figures`, `original_pdf_page` and `study_figure`. The two page
// commands read the book and the page under the locks and hand them, with
// the book's figures folder beside the library file, to the figure code on
// the blocking pool. `study_figure` takes no lock: the web figures folder
// belongs to the application, not to a session or an account.
#include "commands/figures/figure_commands.h"

#include "commands/figures/figure_blocking.h"
#include "commands/common/library_access.h"
#include "commands/common/study_tool_task.h"
#include "common/text_case.h"
#include "figures/figure_files.h"

namespace commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBookNotFound = "Book not found";
constexpr const char* kLibraryPathUnavailable = "Library path unavailable.";
constexpr const char* kDataFolderUnavailable = "The application data folder is unavailable.";

struct PageInputs {
    fs::path source;
    fs::path figures_folder;
    std::string page_text;
};

// The book's source and figures folder, and the page's text when `page` is
// given (empty when the book has no such page).
common::Result<PageInputs> gather_page_inputs(AppState& state, std::int64_t book_id,
                                              std::optional<std::int64_t> page) {
    auto runtime = lock_runtime(state);
    if (!runtime) return common::fail(kStartRuntimeFirst);
    std::optional<fs::path> library_dir = library_folder(runtime->database_path());
    if (!library_dir) return common::fail(kLibraryPathUnavailable);
    auto library = runtime->lock_library();
    if (!library) return std::unexpected(std::move(library).error());
    store::Store& store = library->store();

    QD_TRY_ASSIGN(auto book, library_result(store.book(book_id)));
    if (!book) return common::fail(kBookNotFound);
    PageInputs inputs{book->source_path, runtime::figures::book_figures_folder(*library_dir, book_id), ""};
    if (page) {
        QD_TRY_ASSIGN(auto pages, library_result(store.pages_in_range(book_id, *page, *page)));
        if (!pages.empty()) inputs.page_text = std::move(pages.front().text);
    }
    return inputs;
}

// Compared without regard to ASCII case; a path without an extension is no PDF.
bool has_pdf_extension(const fs::path& source) {
    std::string extension = source.extension().string();
    return !extension.empty() && common::ascii_iequals(std::string_view(extension).substr(1), "pdf");
}

std::string original_page_pdf_only_message() { return "The original page view is available for PDF documents."; }

}  // namespace

common::Result<JsonText> handle_page_figures(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    const std::int64_t page = args.i64("page");
    QD_TRY_ASSIGN(PageInputs inputs, gather_page_inputs(*env.app_state, book_id, page));
    QD_TRY_ASSIGN(auto figures, await_tool<std::vector<runtime::figures::Figure>>(
                                    [inputs = std::move(inputs), page]() mutable {
                                        return page_figures_blocking(std::move(inputs.source),
                                                                     std::move(inputs.figures_folder), page,
                                                                     std::move(inputs.page_text));
                                    },
                                    ""));
    return JsonText::written(runtime::figures::write_json(figures));
}

common::Result<JsonText> handle_original_pdf_page(const Env& env, const Args& args) {
    const std::int64_t book_id = args.i64("bookId");
    const std::int64_t page = args.i64("page");
    QD_TRY_ASSIGN(PageInputs inputs, gather_page_inputs(*env.app_state, book_id, std::nullopt));
    if (!has_pdf_extension(inputs.source)) return common::fail(original_page_pdf_only_message());
    QD_TRY_ASSIGN(std::string image, await_tool<std::string>(
                                         [inputs = std::move(inputs), page]() mutable {
                                             return original_pdf_page_blocking(std::move(inputs.source),
                                                                               std::move(inputs.figures_folder), page);
                                         },
                                         ""));
    return Json(std::move(image));
}

common::Result<JsonText> handle_study_figure(const Env& env, const Args& args) {
    std::string query = args.text("query");
    if (!env.app) return common::fail(kDataFolderUnavailable);
    fs::path folder = runtime::figures::web_figures_folder(env.app->data_dir());
    QD_TRY_ASSIGN(auto figure, await_tool<std::optional<runtime::figures::Figure>>(
                                   [folder = std::move(folder), query = std::move(query)]() mutable {
                                       return study_figure_blocking(std::move(folder), std::move(query));
                                   },
                                   ""));
    if (!figure) return JsonText::written("null");
    return JsonText::written(runtime::figures::write_json(*figure));
}

}  // namespace commands
