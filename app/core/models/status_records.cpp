/*
 * Turns the status structs into JSON objects, nesting the asset and progress records in the full
 * status, and prints such an object as text.
 */
#include "models/status_records.h"

namespace models {

using nlohmann::ordered_json;

ordered_json model_progress_json(const ModelProgress& p) {
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // members in the text.
    ordered_json out = ordered_json::object();
    out["id"] = p.id;
    out["phase"] = p.phase;
    out["received"] = p.received;
    out["total"] = p.total;
    out["overall_received"] = p.overall_received;
    out["overall_total"] = p.overall_total;
    out["bytes_per_sec"] = p.bytes_per_sec;
    return out;
}

ordered_json asset_status_json(const AssetStatus& s) {
    ordered_json out = ordered_json::object();
    out["id"] = s.id;
    out["label"] = s.label;
    out["detail"] = s.detail;
    out["bytes"] = s.bytes;
    out["present"] = s.present;
    return out;
}

ordered_json models_status_json(const ModelsStatus& s) {
    ordered_json out = ordered_json::object();
    out["ready"] = s.ready;
    out["total_bytes"] = s.total_bytes;
    out["missing_bytes"] = s.missing_bytes;
    ordered_json items = ordered_json::array();
    for (const auto& item : s.items) items.push_back(asset_status_json(item));
    out["items"] = std::move(items);
    // Both branches must have one type, so the null is wrapped as a JSON value.
    out["progress"] = s.progress ? model_progress_json(*s.progress) : ordered_json(nullptr);
    out["running"] = s.running;
    out["error"] = s.error ? ordered_json(*s.error) : ordered_json(nullptr);
    out["dir"] = s.dir;
    return out;
}

std::string record_text(const ordered_json& record) {
    // Indent -1 keeps the text on one line; the replace handler matters because the default one
    // throws on invalid UTF-8.
    return record.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace models
