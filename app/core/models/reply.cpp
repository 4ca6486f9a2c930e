/*
 * Hands a record's compact text on as finished JSON text.
 */
#include "models/reply.h"

#include "models/status_records.h"

namespace models {

shell::JsonText reply_value(const nlohmann::ordered_json& record) { return shell::JsonText::written(record_text(record)); }

}  // namespace models
