// The nested members of four diagram kinds: tree and mind-map nodes, circuit
// components with their parallel groups, timeline events and plot points.
// Each rule reads one record in every shape the tutor writes it and gives the
// canonical record, or null when it does not read (the caller skips it).
//
// Trees and circuits share one budget per diagram, taken in reading order,
// so a runaway answer keeps its first records and loses the later branches.
#pragma once

#include <cstddef>

#include "diagram/read.h"

namespace runtime::diagram {

inline constexpr std::size_t kTreeNodeBudget = 30;
inline constexpr std::size_t kCircuitComponentBudget = 12;

// A node {"children", "label", "note"} at `depth` (the root is 0), or null.
Json normalize_tree_node(const Json& value, std::size_t depth, std::size_t& budget);

// The components and parallel groups of an array at `depth` (the top list
// is 0); always an array, possibly empty.
Json normalize_circuit_part(const Json& value, std::size_t depth, std::size_t& budget);

// An event {"date", "label"} from an object or a [date, label] array, or null.
Json normalize_timeline_event(const Json& value);

// A point [x, y] from an array of at least two numbers, or null.
Json normalize_plot_point(const Json& value);

}  // namespace runtime::diagram
