/*
 * Turns one loosely shaped JSON element into a canonical record, or into a null JSON value when a
 * required part is missing. The normalizers don't call one another: each checks the element's
 * shape, reads its texts or numbers through the shared field readers, and builds a fresh object.
 * Quadrants and sets end in the same helper, so both carry an "items" list even when it is empty.
 * No state is kept between calls.
 */
#include "diagram/group_records.h"

#include <algorithm>
#include <cmath>

namespace runtime::diagram {

namespace {

using Texts = std::vector<std::string>;

// The first `max_chars` characters, with nothing added.
std::string first_chars(std::string text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes (10xxxxxx) are not counted, so the cut falls on the first byte
        // of a character and never splits one. With a limit of 2, "añb" is cut at byte 3 and keeps
        // "añ".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars++ == max_chars) {
            text.resize(i);
            break;
        }
    }
    return text;
}

Json items_and(const char* name, std::string text, Texts items) {
    Json record = Json::object();
    record["items"] = std::move(items);
    record[name] = std::move(text);
    return record;
}

}  // namespace

std::string diagram_cell_text(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return diagram_text_field(value, kCellChars).value_or("");
    // The replace handler matters: by default dump() throws on a string holding invalid UTF-8, and
    // here the bad bytes are substituted instead.
    return first_chars(value.dump(-1, ' ', false, Json::error_handler_t::replace), kCellChars);
}

Json normalize_table_row(const Json& value, std::size_t columns) {
    // A row of the wrong length is refused, not padded or cut, and so is every row of a table with
    // fewer than two columns.
    if (!value.is_array() || value.size() != columns || columns < 2) return nullptr;
    Json row = Json::array();
    for (const Json& cell : value) row.push_back(diagram_cell_text(cell));
    return row;
}

Json normalize_titled_group(const Json& value) {
    if (value.is_object()) {
        auto title = diagram_text_field(diagram_member(value, {"l", "title"}), 30);
        if (!title) return nullptr;
        return items_and("title", *title, diagram_text_list(diagram_member(value, {"items", "i"}), 5, 40));
    }
    if (value.is_array() && !value.empty()) {
        auto title = diagram_text_field(value[0], 30);
        if (!title) return nullptr;
        // The size is tested first because reading a const array past its end is undefined; a lone
        // title gives an empty list.
        return items_and("title", *title, value.size() > 1 ? diagram_text_list(value[1], 5, 40) : Texts{});
    }
    return nullptr;
}

Json normalize_labeled_group(const Json& value) {
    if (value.is_string()) {
        auto label = diagram_text_field(value, 30);
        if (!label) return nullptr;
        return items_and("label", *label, {});
    }
    if (value.is_object()) {
        auto label = diagram_text_field(diagram_member(value, {"l", "label"}), 30);
        if (!label) return nullptr;
        return items_and("label", *label, diagram_text_list(diagram_member(value, {"items", "i"}), 5, 30));
    }
    if (value.is_array() && !value.empty()) {
        auto label = diagram_text_field(value[0], 30);
        if (!label) return nullptr;
        return items_and("label", *label, value.size() > 1 ? diagram_text_list(value[1], 5, 30) : Texts{});
    }
    return nullptr;
}

Json normalize_note_label(const Json& value) {
    std::optional<std::string> label;
    std::optional<std::string> note;
    if (value.is_string()) {
        label = diagram_text_field(value, 40);
    } else if (value.is_object()) {
        label = diagram_text_field(diagram_member(value, {"l", "label"}), 40);
        note = diagram_text_field(diagram_member(value, {"n", "note"}), 60);
    }
    // Also reached by arrays, numbers and null, which set neither text. Only the label is
    // required; a missing note just leaves its key out.
    if (!label) return nullptr;
    Json part = Json::object();
    part["label"] = *label;
    if (note) part["note"] = *note;
    return part;
}

Json normalize_force(const Json& value) {
    if (!value.is_object()) return nullptr;
    auto direction = diagram_number(diagram_member(value, {"deg", "angle", "a"}));
    auto label = diagram_text_field(diagram_member(value, {"l", "label"}), 24);
    if (!direction || !label) return nullptr;

    // fmod keeps the sign of its first argument, so -90 stays -90 and needs the added turn to
    // become 270, while 450 gives 90 directly.
    double angle = std::fmod(*direction, 360.0);
    if (angle < 0) angle += 360.0;
    // A tiny negative remainder rounds up to a whole turn; -720 leaves -0.0.
    if (angle >= 360.0 || angle == 0.0) angle = 0.0;
    Json force = Json::object();
    force["angle"] = angle;
    force["label"] = *label;
    if (auto size = diagram_number(diagram_member(value, {"m", "size", "mag"}))) {
        // Out-of-range sizes are pulled in, not refused: 5 becomes 1.6 and 0.1 becomes 0.3.
        force["size"] = std::clamp(*size, 0.3, 1.6);
    }
    return force;
}

}  // namespace runtime::diagram
