// The JSON text of the interface events, the page's only reader of them.
// An event with members is {"Variant":{members in declared order}}; an event
// of one text is {"Variant":"text"}; the member-less QuizListening is the bare
// string "QuizListening". Optional members are written as null, never left
// out; a diagram's specification comes out with every object's members sorted
// by name. Compact, with the escapes of "common/json_writer.h".
#pragma once

#include <span>
#include <string>

#include "common/json_writer.h"
#include "runtime/controller/ui_event.h"

namespace runtime::controller {

void write_ui_event(common::JsonWriter& writer, const UiEvent& event);
std::string ui_event_json(const UiEvent& event);
// The events as one JSON array, in queue order: the reply of a tick.
std::string ui_events_json(std::span<const UiEvent> events);

}  // namespace runtime::controller
