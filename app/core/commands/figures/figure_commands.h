// The commands of the visual material beside a page: the page's concept
// diagrams (from its teaching scripts and from its text), the diagrams of
// the tutor's answers, a PDF page's figures and its rendered original, and
// a licensed picture from the public image archives. All but `study_figure`
// need the study session; they copy what they need out of the library under
// the runtime and library locks, and the figure code runs on the blocking
// pool with no lock held.
#pragma once

#include "commands/common/dispatcher.h"

namespace commands {

#define QD_COMMAND(name) common::Result<JsonText> handle_##name(const Env& env, const Args& args)
// Diagrams (diagram_commands.cpp)
QD_COMMAND(page_diagrams);
QD_COMMAND(answer_diagrams);
QD_COMMAND(delete_answer_diagram);
// Figures (figure_commands.cpp)
QD_COMMAND(page_figures);
QD_COMMAND(original_pdf_page);
QD_COMMAND(study_figure);
#undef QD_COMMAND

}  // namespace commands
