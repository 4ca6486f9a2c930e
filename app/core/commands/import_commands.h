// The commands that bring documents into the library and settle their
// outlines: `choose_document` (the native file dialog), `import_document`
// (which then starts background recognition and outline inference) and
// `refresh_source_outline`. Each runs as an asynchronous command after its
// arguments were read.
#pragma once

#include "commands/dispatcher.h"

namespace commands {

#define QD_COMMAND(name) common::Result<JsonText> handle_##name(const Env& env, const Args& args)
QD_COMMAND(choose_document);         // choose_document.cpp
QD_COMMAND(import_document);         // import_document_command.cpp
QD_COMMAND(refresh_source_outline);  // source_outline_refresh.cpp
#undef QD_COMMAND

}  // namespace commands
