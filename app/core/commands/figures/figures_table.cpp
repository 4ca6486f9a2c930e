// The command table's rows of the diagrams and figures beside a page.
#include "commands/common/dispatcher.h"
#include "commands/common/family_tables.h"
#include "commands/figures/figure_commands.h"

namespace commands {
namespace {

using K = ArgKind;
// The argument names are the keys the page sends and the handlers look up, so a spelling changed
// here has to change in the handler too.
constexpr ArgSpec kPageDiagramsArgs[] = {{"bookId", K::I64}, {"startPage", K::I64}, {"endPage", K::I64}};
constexpr ArgSpec kAnswerDiagramsArgs[] = {{"bookId", K::I64}, {"startPage", K::I64}, {"endPage", K::I64}};
constexpr ArgSpec kDeleteAnswerDiagramArgs[] = {{"bookId", K::I64}, {"id", K::I64}};
// `handle_page_figures` and `handle_original_pdf_page` read exactly these two, with
// `args.i64("bookId")` and `args.i64("page")`.
constexpr ArgSpec kPageFiguresArgs[] = {{"bookId", K::I64}, {"page", K::I64}};
constexpr ArgSpec kOriginalPdfPageArgs[] = {{"bookId", K::I64}, {"page", K::I64}};
constexpr ArgSpec kStudyFigureArgs[] = {{"query", K::Text}};

constexpr CommandSpec kFiguresCommands[] = {
    {"page_diagrams", false, kPageDiagramsArgs, handle_page_diagrams},
    {"answer_diagrams", false, kAnswerDiagramsArgs, handle_answer_diagrams},
    {"delete_answer_diagram", false, kDeleteAnswerDiagramArgs, handle_delete_answer_diagram},
    {"page_figures", false, kPageFiguresArgs, handle_page_figures},
    {"original_pdf_page", false, kOriginalPdfPageArgs, handle_original_pdf_page},
    {"study_figure", false, kStudyFigureArgs, handle_study_figure},
};

}  // namespace

// The span points into the constexpr table, which has static storage, so callers may keep it
// without copying the rows.
std::span<const CommandSpec> figures_command_rows() { return kFiguresCommands; }

}  // namespace commands
