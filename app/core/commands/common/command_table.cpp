// The command table: every family's rows, joined once, and the model
// downloads' rows, whose handlers live with the models.
#include <initializer_list>
#include <vector>

#include "commands/common/dispatcher.h"
#include "commands/common/family_tables.h"
#include "models/commands.h"

namespace commands {
namespace {

// Only `download_models` goes to the asynchronous pool; the other two run on the calling thread
// and answer before dispatch() returns.
constexpr CommandSpec kModelCommands[] = {
    {"download_models", false, {}, models::handle_download_models},
    {"models_status", true, {}, models::handle_models_status},
    {"cancel_model_download", true, {}, models::handle_cancel_model_download},
};

}  // namespace

std::span<const CommandSpec> command_table() {
    // Built on the first call and never changed after, so the row pointers that find_command()
    // returns and queued tasks keep stay valid.
    static const std::vector<CommandSpec> table = [] {
        std::vector<CommandSpec> joined;
        // Rows are copied, but their names and argument lists still point into each family's own
        // storage, which must outlive the table. Duplicate names are not rejected: find_command()
        // takes the first in this order.
        for (std::span<const CommandSpec> family :
             {study_command_rows(),
              account_command_rows(),
              figures_command_rows(),
              quiz_command_rows(),
              interview_command_rows(),
              import_command_rows(),
              library_command_rows(),
              cloud_command_rows(),
              std::span<const CommandSpec>(kModelCommands)})
            joined.insert(joined.end(), family.begin(), family.end());
        return joined;
    }();
    return table;
}

}  // namespace commands
