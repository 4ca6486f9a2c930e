// The list records of five diagram kinds: table rows, matrix quadrants, Venn
// sets, labelled parts and forces. Each rule reads one list element into its
// canonical record, or gives null when the element breaks the rule; the
// caller reads only the first N elements and drops the nulls.
#pragma once

#include <cstddef>
#include <string>

#include "diagram/read.h"

namespace runtime::diagram {

inline constexpr std::size_t kCellChars = 60;

// One cell or value label, at most 60 characters: null gives "", a string
// reads as a text field ("" when blank), anything else is its compact JSON
// text cut to 60 characters without "…".
std::string diagram_cell_text(const Json& value);

// A row of exactly `columns` cell texts, or null.
Json normalize_table_row(const Json& value, std::size_t columns);

// A quadrant {"items", "title"} from an object or a [title, items] array, or null.
Json normalize_titled_group(const Json& value);

// A set {"items", "label"} from a string, an object or a [label, items] array, or null.
Json normalize_labeled_group(const Json& value);

// A part {"label", "note"} from a string or an object, or null.
Json normalize_note_label(const Json& value);

// A force {"angle", "label", "size"}, the angle reduced to [0, 360) degrees
// and the size, when given, brought into [0.3, 1.6]; or null.
Json normalize_force(const Json& value);

}  // namespace runtime::diagram
