// The one place where the model commands' records leave for the front end:
// as a command's reply and as the payload of "models:progress", both as the
// record's finished compact text, so members keep their declaration order.
#pragma once

#include <nlohmann/json.hpp>

#include "shell/json_text.h"

namespace models {

shell::JsonText reply_value(const nlohmann::ordered_json& record);

}  // namespace models
