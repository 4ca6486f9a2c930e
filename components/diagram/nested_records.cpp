/*
 * Reads nested JSON into canonical records, dropping what does not fit instead of failing the
 * whole diagram. Trees and circuits are walked depth first, with one budget passed by reference
 * through the recursion, so what an early branch uses is gone for later ones. Timeline events and
 * plot points are flat and use no budget.
 */
#include "diagram/nested_records.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/text_case.h"

namespace runtime::diagram {

namespace {

// The root is depth 0, so nodes are kept at depths 0 to 4, five levels in all.
constexpr std::size_t kTreeDepthLimit = 5;
constexpr std::size_t kChildLimit = 8;
constexpr std::size_t kGroupDepthLimit = 2;
constexpr std::array<std::string_view, 8> kComponentKinds = {
    "cell", "bulb", "diode", "switch", "ammeter", "resistor", "capacitor", "voltmeter",
};

// A circuit component {"kind", "label"}, or null; unknown kinds use no budget.
Json circuit_component(const Json& element, std::size_t& budget) {
    const Json& kind_value = diagram_member(element, {"k", "kind", "type"});
    if (!kind_value.is_string() || kind_value.get_ref<const std::string&>().empty()) return nullptr;
    // Lower-casing comes before the alias and the lookup, so "Battery" also ends up as "cell".
    std::string kind = common::ascii_lower(kind_value.get_ref<const std::string&>());
    if (kind == "battery") kind = "cell";
    if (std::ranges::find(kComponentKinds, kind) == kComponentKinds.end()) return nullptr;

    // Needs a budget above zero, as the count is unsigned; the loop in normalize_circuit_part
    // checks that before each element. A component without a label still costs one.
    --budget;
    Json component = {{"kind", kind}};
    if (auto label = diagram_text_field(diagram_member(element, {"l", "label"}), 18)) component["label"] = *label;
    return component;
}

}  // namespace

Json normalize_tree_node(const Json& value, std::size_t depth, std::size_t& budget) {
    if (budget == 0 || depth >= kTreeDepthLimit || !value.is_object()) return nullptr;
    auto label = diagram_text_field(diagram_member(value, {"l", "label", "name"}), 48);
    if (!label) return nullptr;
    // Paid before the children are read, so a parent is counted ahead of its descendants. A node
    // refused above costs nothing.
    --budget;

    Json node = {{"label", *label}};
    if (auto note = diagram_text_field(diagram_member(value, {"n", "note"}), 70)) node["note"] = *note;
    const Json& children = diagram_member(value, {"c", "children"});
    if (children.is_array()) {
        Json kept = Json::array();
        // The limit counts elements read, not children kept: if two of the first eight are
        // refused, six remain and the ninth is still not looked at.
        for (std::size_t i = 0; i < children.size() && i < kChildLimit; ++i) {
            Json child = normalize_tree_node(children[i], depth + 1, budget);
            if (!child.is_null()) kept.push_back(std::move(child));
        }
        if (!kept.empty()) node["children"] = std::move(kept);
    }
    return node;
}

Json normalize_circuit_part(const Json& value, std::size_t depth, std::size_t& budget) {
    Json items = Json::array();
    if (!value.is_array()) return items;
    for (const Json& element : value) {
        if (budget == 0) break;
        if (!element.is_object() || element.empty()) continue;

        const Json& group = diagram_member(element, {"par", "parallel"});
        // A group member takes precedence: an element that also names a kind is read as a group
        // only.
        if (!group.is_null()) {
            // Groups are read at depths 0 and 1, so one may sit inside another, but a third level
            // is skipped before it uses any budget.
            if (depth >= kGroupDepthLimit) continue;
            // Components inside a group that is then dropped have still
            // used their budget.
            Json branches = normalize_circuit_part(group, depth + 1, budget);
            // One branch is not parallel. With a budget of 1, a group of two components keeps only
            // the first and is dropped here.
            if (branches.size() < 2) continue;
            Json parallel = Json::object();
            parallel["parallel"] = std::move(branches);
            items.push_back(std::move(parallel));
            continue;
        }
        Json component = circuit_component(element, budget);
        if (!component.is_null()) items.push_back(std::move(component));
    }
    return items;
}

Json normalize_timeline_event(const Json& value) {
    const Json* date = nullptr;
    const Json* label = nullptr;
    // A null for `label` to point at when the array holds only a date; it is declared out here so
    // that it outlives the branch.
    Json none;
    if (value.is_object()) {
        date = &diagram_member(value, {"d", "date"});
        label = &diagram_member(value, {"l", "label"});
    } else if (value.is_array() && !value.empty()) {
        date = &value[0];
        label = value.size() > 1 ? &value[1] : &none;
    } else {
        return nullptr;
    }

    // A year written as a number is read as its JSON text.
    std::optional<std::string> date_text =
        date->is_number() ? diagram_text_field(Json(date->dump()), 24) : diagram_text_field(*date, 24);
    auto label_text = diagram_text_field(*label, 60);
    if (!date_text || !label_text) return nullptr;
    return {{"date", *date_text}, {"label", *label_text}};
}

Json normalize_plot_point(const Json& value) {
    auto point = diagram_range(value);
    if (!point) return nullptr;
    // The range reader's pair is reused as a point, its first number as x and its second as y.
    return Json::array({point->first, point->second});
}

}  // namespace runtime::diagram
