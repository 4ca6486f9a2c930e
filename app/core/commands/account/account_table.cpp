// The command table's rows of the learner's own tutor key and the
// installation's identity.
#include "commands/account/account_commands.h"
#include "commands/common/dispatcher.h"
#include "commands/common/family_tables.h"

namespace commands {
namespace {

using K = ArgKind;
constexpr ArgSpec kSaveApiKeyArgs[] = {{"apiKey", K::Text}};
constexpr ArgSpec kDeviceInfoArgs[] = {{"candidateId", K::Text}};

constexpr CommandSpec kAccountCommands[] = {
    {"save_api_key", true, kSaveApiKeyArgs, handle_save_api_key},
    {"has_saved_key", true, {}, handle_has_saved_key},
    {"forget_saved_key", false, {}, handle_forget_saved_key},
    {"device_info", true, kDeviceInfoArgs, handle_device_info},
};

}  // namespace

std::span<const CommandSpec> account_command_rows() { return kAccountCommands; }

}  // namespace commands
