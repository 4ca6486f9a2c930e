// The reading rules and the record rules of diagram members: tree nodes and
// their shared budget, circuit components and parallel groups, timeline
// events, plot points, table rows, quadrants, sets, parts and forces.
#include <gtest/gtest.h>

#include <string>

#include "diagram/group_records.h"
#include "diagram/nested_records.h"

namespace diagram_records_test {

using namespace runtime::diagram;

// Three bytes but one character, so a clipped text below keeps one character fewer than its limit
// in front of it.
const std::string kEllipsis = "\xE2\x80\xA6";

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// A rule answers null for a value it cannot read, so cases write "null" for a rejected record and
// compact JSON with sorted keys for the others.
std::string text_of(const Json& record) { return record.is_null() ? "null" : record.dump(); }

TEST(DiagramReading, TextFields) {
    struct Case {
        Json value;
        std::size_t max;
        std::optional<std::string> text;
    };
    // The row of six two-byte letters shows that the limit counts characters, not bytes: 12 bytes
    // with a limit of 5 keep four letters and the ellipsis. The control-character rows fix the
    // order of work: removed first, then trimmed again, then counted.
    const Case cases[] = {
        {"  plain  ", 10, "plain"},
        {"\xE2\x80\x83" "wide\xE3\x80\x80", 10, "wide"},  // Unicode white space
        {"two\nlines\tand\x7F" "del\xC2\x85", 30, "twolinesanddel"},
        {"abcdef", 5, "abcd" + kEllipsis},
        {"abcde", 5, "abcde"},
        {repeat("\xC3\xA9", 6), 5, repeat("\xC3\xA9", 4) + kEllipsis},
        // Control characters go before the clip, and leave no white space
        // or empty text behind.
        {"\x01\x02" "abcde", 5, "abcde"},
        {" \x01 inner", 10, "inner"},
        {"\x01", 10, std::nullopt},
        {"   ", 10, std::nullopt},
        {Json(), 10, std::nullopt},
        {42, 10, std::nullopt},
        {Json::array({"a"}), 10, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(diagram_text_field(c.value, c.max), c.text) << c.value.dump();
}

TEST(DiagramReading, NumbersRangesAndLists) {
    struct Case {
        Json value;
        std::optional<double> number;
    };
    // "1e400" has the shape of a number and fails on range; "inf", "nan", "0x10" and "12abc"
    // already fail on shape. A JSON true is not a number, though C++ would convert it to 1.
    const Case cases[] = {
        {12, 12.0}, {-3, -3.0}, {2.5, 2.5}, {"12", 12.0}, {" -3.5 ", -3.5}, {".5", 0.5}, {"1e6", 1e6},
        {"+4", 4.0}, {"5.", 5.0}, {"1e400", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
        {"1.2.3", std::nullopt}, {"12abc", std::nullopt}, {"e5", std::nullopt}, {"", std::nullopt},
        {"0x10", std::nullopt}, {true, std::nullopt}, {Json(), std::nullopt}, {Json::array({1}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(diagram_number(c.value), c.number) << c.value.dump();

    // Only the first K elements are read; unreadable ones are not replaced.
    Json values = Json::parse(R"([1, "x", "3", null, 5, 6])");
    // The four elements read are 1, "x", "3" and null; two are numbers, and 5 stays unread though
    // only two were found.
    EXPECT_EQ(diagram_numbers_collect(values, 4), (std::vector<double>{1, 3}));
    EXPECT_TRUE(diagram_numbers_collect(Json(7), 4).empty());

    EXPECT_EQ(diagram_range(Json::parse(R"(["-2", 4, "junk"])")), (std::pair{-2.0, 4.0}));
    EXPECT_FALSE(diagram_range(Json::parse(R"([1])")));
    EXPECT_FALSE(diagram_range(Json::parse(R"([1, "a"])")));

    // Text lists read on past unreadable elements until K entries read.
    Json texts = Json::parse(R"([" a ", 1, {"label": "b"}, {"l": null, "text": "x"}, {"text": "c"}, "", "d", "e"])");
    // " a " is trimmed, 1 is skipped, "b" is second, the null under "l" hides "x", and "c" is the
    // third text, which ends the read before "d".
    EXPECT_EQ(diagram_text_list(texts, 3, 10), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(diagram_text_list(Json("a"), 3, 10).empty());

    // The first name present decides, even when it holds null.
    Json object = Json::parse(R"({"label": null, "name": "n", "l": "first"})");
    EXPECT_EQ(diagram_member(object, {"l", "label"}), "first");
    EXPECT_TRUE(diagram_member(object, {"label", "name"}).is_null());
    EXPECT_EQ(diagram_member(object, {"x", "name"}), "n");
    EXPECT_TRUE(diagram_member(Json::array({1}), {"l"}).is_null());
}

// A node labelled `label` with `children` under "c".
Json node(const std::string& label, Json children = Json()) {
    Json n = {{"l", label}};
    if (!children.is_null()) n["c"] = std::move(children);
    return n;
}

// Follows "children", the name in normalized output; trees built by node() use "c" and would count
// as one.
std::size_t count_nodes(const Json& n) {
    std::size_t count = 1;
    if (n.contains("children")) {
        for (const Json& c : n["children"]) count += count_nodes(c);
    }
    return count;
}

TEST(DiagramRecords, TreeNodes) {
    std::size_t budget = 30;
    Json named = Json::parse(R"({"name": "Root", "note": "n",
                                 "c": [{"label": null, "name": "x", "c": [{"l": "y"}]}, {"l": "Kid"}]})");
    // Root and Kid are kept, 30 - 2 = 28. The null under "label" wins over "name", so that node
    // has no label, and "y" goes with it.
    EXPECT_EQ(text_of(normalize_tree_node(named, 0, budget)), R"({"children":[{"label":"Kid"}],"label":"Root","note":"n"})");
    EXPECT_EQ(budget, 28u);  // the skipped subtree used nothing

    // Ten children read the first eight; an unlabelled one among them is
    // not replaced by the ninth.
    Json ten = Json::array();
    for (int i = 0; i < 10; ++i) ten.push_back(i == 3 ? Json{{"n", "no label"}} : node("k" + std::to_string(i)));
    budget = 30;
    Json wide = normalize_tree_node(node("root", ten), 0, budget);
    // Indexes 0 to 7 are read and index 3 falls out, which leaves 7; the last one is k7, not k8 or
    // k9.
    ASSERT_EQ(wide["children"].size(), 7u);
    EXPECT_EQ(wide["children"].back()["label"], "k7");

    // A chain of seven keeps five levels; the node on level 4 has no children.
    Json chain = node("level6");
    // Builds from the inside out: each pass wraps the chain so far as the only child of the next
    // level up, ending with level0 as the root.
    for (int level = 5; level >= 0; --level) chain = node("level" + std::to_string(level), Json::array({chain}));
    budget = 30;
    Json kept = normalize_tree_node(chain, 0, budget);
    const Json* deepest = &kept;
    for (int level = 0; level < 4; ++level) deepest = &(*deepest)["children"][0];
    EXPECT_EQ((*deepest)["label"], "level4");
    EXPECT_FALSE(deepest->contains("children"));

    // Forty nodes (a root, 8 children, 31 leaves) keep the first 30 depth
    // first: children 0 to 4 whole, child 5 with 3 of its 4 leaves, then
    // nothing; the budget is then used up.
    Json children = Json::array();
    for (int c = 0; c < 8; ++c) {
        Json leaves = Json::array();
        // Seven children with 4 leaves and one with 3 make 31 leaves; with 8 children and the root
        // that is 40.
        for (int l = 0; l < (c < 7 ? 4 : 3); ++l) leaves.push_back(node(std::to_string(c) + "." + std::to_string(l)));
        children.push_back(node("child" + std::to_string(c), leaves));
    }
    // A budget above 40 first shows that depth and width alone cut nothing here, so the loss below
    // is due to the budget.
    budget = 100;
    EXPECT_EQ(count_nodes(normalize_tree_node(node("root", children), 0, budget)), 40u);
    budget = 30;
    Json big = normalize_tree_node(node("root", children), 0, budget);
    EXPECT_EQ(count_nodes(big), 30u);
    EXPECT_EQ(budget, 0u);
    // The root takes 1 and children 0 to 4 take 5 each, 26 in all; child 5 makes 27 and three of
    // its leaves 30. Children 6 and 7 find nothing left.
    ASSERT_EQ(big["children"].size(), 6u);
    EXPECT_EQ(big["children"][5]["children"].size(), 3u);
    EXPECT_EQ(big["children"][5]["children"][2]["label"], "5.2");

    // "c" as a single object gives no children; a non-object is no node.
    budget = 30;
    EXPECT_EQ(text_of(normalize_tree_node(Json{{"l", "a"}, {"c", node("b")}}, 0, budget)), R"({"label":"a"})");
    EXPECT_TRUE(normalize_tree_node(Json("a"), 0, budget).is_null());
    // A well-formed node is refused as well once the budget is 0.
    budget = 0;
    EXPECT_TRUE(normalize_tree_node(node("a"), 0, budget).is_null());
}

// Reads from depth 0, the outermost list. The budget is the caller's own, so a test can look at
// what is left.
Json circuit(const std::string& items, std::size_t& budget) { return normalize_circuit_part(Json::parse(items), 0, budget); }

TEST(DiagramRecords, CircuitItems) {
    struct Case {
        std::string items;
        std::string canonical;
        std::size_t budget_left;
    };
    // The full budget is 12, as the last row shows. The first row keeps a cell, a resistor, two
    // bulbs and a switch, which leaves 7; the group itself costs nothing. In the nesting row the
    // two diodes on the third level use no budget, so 3 are used and 9 left. An empty "par" list
    // still counts as a group, so the "k" next to it is not read and the element is dropped.
    const Case cases[] = {
        {R"([{"k": "cell"}, {"k": "resistor", "l": "R1"}, {"par": [{"k": "bulb"}, {"kind": "bulb"}]}, {"type": "switch"}])",
         R"([{"kind":"cell"},{"kind":"resistor","label":"R1"},{"parallel":[{"kind":"bulb"},{"kind":"bulb"}]},{"kind":"switch"}])", 7},
        // A group with one member is dropped, but that member used the budget.
        {R"([{"parallel": [{"k": "bulb"}, {"k": "LED"}]}, {"k": "cell"}])", R"([{"kind":"cell"}])", 10},
        // "Battery" is a cell; "LED" and " cell" are no component and use no budget.
        {R"([{"k": "Battery", "l": "6 V"}, {"k": "LED"}, {"k": " cell"}, {"k": ""}, {}, "cell", {"k": "VOLTMETER"}])",
         R"([{"kind":"cell","label":"6 V"},{"kind":"voltmeter"}])", 10},
        // Groups nest two deep; the third level is dropped.
        {R"([{"par": [{"k": "cell"}, {"par": [{"k": "bulb"}, {"par": [{"k": "diode"}, {"k": "diode"}]}, {"k": "bulb"}]}]}])",
         R"([{"parallel":[{"kind":"cell"},{"parallel":[{"kind":"bulb"},{"kind":"bulb"}]}]}])", 9},
        // A null group member is no group: the element is read as a component.
        {R"([{"par": null, "k": "ammeter"}, {"par": [], "k": "cell"}])", R"([{"kind":"ammeter"}])", 11},
        {R"({"k": "cell"})", "[]", 12},
    };
    for (const auto& c : cases) {
        std::size_t budget = kCircuitComponentBudget;
        EXPECT_EQ(circuit(c.items, budget).dump(), c.canonical) << c.items;
        EXPECT_EQ(budget, c.budget_left) << c.items;
    }

    // Thirteen components keep the first twelve; the budget stops the read
    // inside a group too.
    Json many = Json::array();
    for (int i = 0; i < 13; ++i) many.push_back({{"k", "resistor"}, {"l", "R" + std::to_string(i)}});
    std::size_t budget = kCircuitComponentBudget;
    Json kept = normalize_circuit_part(many, 0, budget);
    ASSERT_EQ(kept.size(), 12u);
    EXPECT_EQ(kept.back()["label"], "R11");
    // The cell takes 1 and the first bulb the other 1; the second bulb gets nothing, and a group
    // left with one member is dropped.
    budget = 2;
    EXPECT_EQ(circuit(R"([{"k": "cell"}, {"par": [{"k": "bulb"}, {"k": "bulb"}]}])", budget).dump(), R"([{"kind":"cell"}])");
}

TEST(DiagramRecords, TimelineEventsAndPlotPoints) {
    struct Case {
        std::string value;
        std::string canonical;
    };
    // An array is read by position and an object by name. A date may be a number and is written as
    // text, but a label must be text, so 5 is refused. A null under "d" hides "date". The 30
    // letters become 23 and an ellipsis, so a date holds at most 24 characters.
    const Case events[] = {
        {R"(["1914", "War begins", "ignored"])", R"({"date":"1914","label":"War begins"})"},
        {R"({"d": 1945, "l": "War ends"})", R"({"date":"1945","label":"War ends"})"},
        {R"({"date": 1066.5, "label": "Half"})", R"({"date":"1066.5","label":"Half"})"},
        {R"({"d": null, "date": "1900", "l": "x"})", "null"},
        {R"({"d": "1900", "l": 5})", "null"},
        {R"({"d": true, "l": "x"})", "null"},
        {R"(["1914"])", "null"},
        {R"([])", "null"},
        {R"("1914 War")", "null"},
        {R"({"d": ")" + repeat("d", 30) + R"(", "l": "x"})", R"({"date":")" + repeat("d", 23) + kEllipsis + R"(","label":"x"})"},
    };
    for (const auto& e : events) EXPECT_EQ(text_of(normalize_timeline_event(Json::parse(e.value))), e.canonical) << e.value;

    // Coordinates come out as doubles, hence 1.0 for "1"; elements after the second are ignored.
    const Case points[] = {
        {R"(["1", 2, 99])", "[1.0,2.0]"}, {R"([-0.5, "3e2"])", "[-0.5,300.0]"},
        {R"([1])", "null"}, {R"(["a", 2])", "null"}, {R"({"x": 1, "y": 2})", "null"},
    };
    for (const auto& p : points) EXPECT_EQ(text_of(normalize_plot_point(Json::parse(p.value))), p.canonical) << p.value;
}

TEST(DiagramRecords, TableRowsAndCells) {
    struct Case {
        std::string row;
        std::string canonical;
    };
    // Read with two columns: a row with one cell or three is refused whole, neither filled up nor
    // cut. A null or blank cell becomes an empty text and keeps its place, and a nested value
    // becomes its JSON text.
    const Case rows[] = {
        {R"(["x", 1])", R"(["x","1"])"},
        {R"(["y"])", "null"},
        {R"(null)", "null"},
        {R"(["z", true, 3])", "null"},
        {R"([null, "   "])", R"(["",""])"},
        {R"([2.50, false])", R"(["2.5","false"])"},
        {R"([["a", 1], {"k": "v"}])", R"(["[\"a\",1]","{\"k\":\"v\"}"])"},
    };
    for (const auto& r : rows) EXPECT_EQ(text_of(normalize_table_row(Json::parse(r.row), 2)), r.canonical) << r.row;

    // Strings are clipped with "…"; other values are cut without it.
    EXPECT_EQ(diagram_cell_text(repeat("s", 70)), repeat("s", 59) + kEllipsis);
    Json array = Json::array();
    // 13 numbers of 4 digits and one of 3 are 55 digits; 13 commas and 2 brackets make 70
    // characters, ten more than a cell keeps.
    for (int i = 0; i < 14; ++i) array.push_back(i < 13 ? 1000 : 100);  // 70 characters
    ASSERT_EQ(array.dump().size(), 70u);
    EXPECT_EQ(diagram_cell_text(array), array.dump().substr(0, 60));
    EXPECT_EQ(diagram_cell_text(Json::array({"\xC3\xA9t\xC3\xA9"})), "[\"\xC3\xA9t\xC3\xA9\"]");
}

TEST(DiagramRecords, QuadrantsSetsAndParts) {
    struct Case {
        // The rule is part of the case because the same input can be a record for one rule and
        // null for another, as a bare text is.
        Json (*rule)(const Json&);
        std::string value;
        std::string canonical;
    };
    // In the third row "items" is present but holds a text; it still hides the readable "i", so
    // the list is empty. Six items are cut to five. Items may be missing or unreadable, but
    // without a title or label the whole record is null.
    const Case cases[] = {
        {normalize_titled_group, R"(["Strengths", ["fast", "cheap"]])", R"({"items":["fast","cheap"],"title":"Strengths"})"},
        {normalize_titled_group, R"({"title": "Threats"})", R"({"items":[],"title":"Threats"})"},
        {normalize_titled_group, R"({"l": "W", "i": ["a", "b", "c", "d", "e", "f"], "items": "not a list"})", R"({"items":[],"title":"W"})"},
        {normalize_titled_group, R"({"l": "W", "i": ["a", "b", "c", "d", "e", "f"]})", R"({"items":["a","b","c","d","e"],"title":"W"})"},
        {normalize_titled_group, R"({"items": ["no title"]})", "null"},
        {normalize_titled_group, R"([3, ["x"]])", "null"},
        {normalize_titled_group, R"("Opportunities")", "null"},
        {normalize_labeled_group, R"("Mammals")", R"({"items":[],"label":"Mammals"})"},
        {normalize_labeled_group, R"({"label": "Birds", "items": ["feathers", "eggs"]})", R"({"items":["feathers","eggs"],"label":"Birds"})"},
        {normalize_labeled_group, R"(["Fish", "not a list"])", R"({"items":[],"label":"Fish"})"},
        {normalize_labeled_group, R"(["  "])", "null"},
        {normalize_labeled_group, R"(7)", "null"},
        {normalize_note_label, R"("Nucleus")", R"({"label":"Nucleus"})"},
        {normalize_note_label, R"({"l": "Cell wall", "n": "Rigid outer layer"})", R"({"label":"Cell wall","note":"Rigid outer layer"})"},
        {normalize_note_label, R"({"note": "x"})", "null"},
        {normalize_note_label, R"(["Nucleus"])", "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(c.rule(Json::parse(c.value))), c.canonical) << c.value;
}

TEST(DiagramRecords, Forces) {
    struct Case {
        std::string value;
        std::string canonical;
    };
    // Angles are brought into 0 up to but not including 360: -90 becomes 270, 370 becomes 10 and
    // 720 becomes 0. Adding 360 to -1e-20 rounds to 360, so that row insists on 0.0, and the -720
    // row would show a negative zero as "-0.0". Sizes are held between 0.3 and 1.6, and an
    // unreadable size is just left out, while a missing or null angle rejects the force.
    const Case cases[] = {
        {R"({"l": "Weight", "deg": -90, "m": 5})", R"({"angle":270.0,"label":"Weight","size":1.6})"},
        {R"({"label": "Normal", "angle": "90"})", R"({"angle":90.0,"label":"Normal"})"},
        {R"({"label": "Friction"})", "null"},
        {R"({"l": "Pull", "deg": null, "angle": 30})", "null"},
        {R"({"deg": 30})", "null"},
        {R"({"l": "Turn", "a": 370, "m": 0.05})", R"({"angle":10.0,"label":"Turn","size":0.3})"},
        {R"({"l": "Whole", "a": 720, "size": "abc"})", R"({"angle":0.0,"label":"Whole"})"},
        {R"({"l": "Back", "a": -720, "mag": "1"})", R"({"angle":0.0,"label":"Back","size":1.0})"},
        {R"({"l": "Tiny", "a": -1e-20})", R"({"angle":0.0,"label":"Tiny"})"},
        {R"(["Weight", 270])", "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(normalize_force(Json::parse(c.value))), c.canonical) << c.value;
}

}  // namespace diagram_records_test
