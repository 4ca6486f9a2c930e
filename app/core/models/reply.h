// The one place where the model commands' records leave for the front end:
// as a command's reply and as the payload of "models:progress". The records
// are written in declaration order (records.h); the value handed on here is
// the frame's JSON, which keeps object members sorted by name, until the
// reply path carries a record's finished text.
#pragma once

#include <nlohmann/json.hpp>

#include "commands/frame.h"

namespace models {

commands::Json reply_value(const nlohmann::ordered_json& record);

}  // namespace models
