// The commands that bring documents into the library and settle their
// outlines: `choose_document` (the native file dialog), `import_document`
// (which then starts background recognition and outline inference),
// `cancel_import` (synchronous: it only sets the import's stop flag) and
// `refresh_source_outline`. The others run as asynchronous commands after
// their arguments were read.
#pragma once

#include "commands/common/dispatcher.h"

namespace commands {

#define QD_COMMAND(name) common::Result<JsonText> handle_##name(const Env& env, const Args& args)
QD_COMMAND(choose_document);         // choose_document.cpp
QD_COMMAND(import_document);         // import_document_command.cpp
QD_COMMAND(cancel_import);           // import_document_command.cpp
QD_COMMAND(refresh_source_outline);  // source_outline_refresh.cpp
#undef QD_COMMAND

}  // namespace commands
