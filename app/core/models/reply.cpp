#include "models/reply.h"

#include "models/records.h"

namespace models {

commands::Json reply_value(const nlohmann::ordered_json& record) { return commands::Json::parse(record_text(record)); }

}  // namespace models
