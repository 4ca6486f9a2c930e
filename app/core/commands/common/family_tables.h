// The command table's rows, one list a family of commands; command_table()
// joins them in this order.
#pragma once

#include <span>

#include "commands/common/dispatcher.h"

namespace commands {

std::span<const CommandSpec> study_command_rows();
std::span<const CommandSpec> account_command_rows();
std::span<const CommandSpec> figures_command_rows();
std::span<const CommandSpec> quiz_command_rows();
std::span<const CommandSpec> interview_command_rows();
std::span<const CommandSpec> import_command_rows();
std::span<const CommandSpec> library_command_rows();
std::span<const CommandSpec> cloud_command_rows();

}  // namespace commands
