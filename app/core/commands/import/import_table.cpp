// The command table's rows of bringing documents into the library and
// settling their outlines.
#include "commands/common/dispatcher.h"
#include "commands/common/family_tables.h"
#include "commands/import/import_commands.h"

namespace commands {
namespace {

using K = ArgKind;
// The argument lists live at namespace scope, so they last as long as the rows that refer to them.
constexpr ArgSpec kImportDocumentArgs[] = {{"path", K::Path}, {"importId", K::Text, true}};
constexpr ArgSpec kCancelImportArgs[] = {{"importId", K::Text}};
constexpr ArgSpec kRefreshSourceOutlineArgs[] = {{"bookId", K::I64}};

constexpr CommandSpec kImportCommands[] = {
    {"choose_document", false, {}, handle_choose_document},
    {"import_document", false, kImportDocumentArgs, handle_import_document},
    {"cancel_import", true, kCancelImportArgs, handle_cancel_import},
    {"refresh_source_outline", false, kRefreshSourceOutlineArgs, handle_refresh_source_outline},
};

}  // namespace

// The array has static storage, so the returned span stays valid for the whole program. A row
// added to the array is included without a change here.
std::span<const CommandSpec> import_command_rows() { return kImportCommands; }

}  // namespace commands
