// How a command's result becomes its reply. A handler answers
// `common::Result<JsonText>`:
//
//   return Json(nullptr);                  // a dynamic value: converts implicitly
//   return list_reply(summaries);          // records, each in its declared member order
//   return optional_record_reply(progress);
//   return JsonText::written(ui_events_json(events));  // text a writer already made
//
// A record type takes part by declaring `write_json(common::JsonWriter&, const R&)`
// in its own namespace (found by argument-dependent lookup). Never build a
// record as a `Json` object: that sorts its members by name.
#pragma once

#include <optional>
#include <ranges>
#include <string>

#include "common/json_writer.h"
#include "shell/json_text.h"

namespace commands {

using shell::JsonText;

template <class Record>
JsonText record_reply(const Record& record) {
    std::string out;
    common::JsonWriter writer(out);
    write_json(writer, record);
    return JsonText::written(std::move(out));
}

// A JSON array of the records in the order given.
template <std::ranges::input_range Records>
JsonText list_reply(const Records& records) {
    std::string out;
    common::JsonWriter writer(out);
    writer.begin_array();
    for (const auto& record : records) write_json(writer, record);
    writer.end_array();
    return JsonText::written(std::move(out));
}

// The record, or null.
template <class Record>
JsonText optional_record_reply(const std::optional<Record>& record) {
    if (!record) return JsonText::written("null");
    return record_reply(*record);
}

}  // namespace commands
