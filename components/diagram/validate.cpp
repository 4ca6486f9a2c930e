/*
 * Turns a loosely written diagram specification into one canonical JSON object, or refuses it. The
 * type word is mapped through a table of names to a canonical type, which then picks a reader from
 * a second table; templates take their own branch because they may turn into a figure search. A
 * reader gets the raw input and an output object that already holds the type and perhaps an anchor
 * and a title, adds its own members and returns false to refuse. The output starts empty, so input
 * members that are not asked for vanish. A final size test covers the finished object.
 */
#include "diagram/validate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/text_case.h"
#include "common/unicode.h"
#include "diagram/group_records.h"
#include "diagram/nested_records.h"
#include "diagram/svg_markup.h"

namespace runtime::diagram {

namespace {

// Maps an accepted spelling to the word it stands for. The template aliases use it too, and there
// `type` holds a template name, not a diagram type.
struct KindName {
    std::string_view name;
    std::string_view type;
};

// Keys must be lower case, because the input is lower-cased and then compared exactly. Each
// canonical type is also listed as its own name, without which a canonical specification would be
// refused when validated again.
constexpr auto kKindNames = std::to_array<KindName>({
    {"flowchart", "flowchart"}, {"flow", "flowchart"}, {"steps", "flowchart"}, {"process", "flowchart"},
    {"cycle", "cycle"},
    {"timeline", "timeline"},
    {"tree", "tree"}, {"org", "tree"}, {"orgchart", "tree"}, {"org_chart", "tree"}, {"hierarchy", "tree"},
    {"mindmap", "mindmap"}, {"mind", "mindmap"}, {"mind_map", "mindmap"},
    {"table", "table"}, {"compare", "table"}, {"comparison", "table"},
    {"matrix", "matrix"}, {"2x2", "matrix"}, {"swot", "matrix"}, {"quadrant", "matrix"},
    {"chart", "chart"}, {"bar", "chart"}, {"pie", "chart"}, {"line_chart", "chart"},
    {"plot", "plot"}, {"graph", "plot"},
    {"forces", "forces"}, {"force", "forces"}, {"fbd", "forces"}, {"free_body", "forces"},
    {"circuit", "circuit"},
    {"svg", "svg"}, {"vector", "svg"}, {"drawing", "svg"},
    {"venn", "venn"},
    {"econ", "econ"}, {"economics", "econ"}, {"supply_demand", "econ"},
    {"parts", "parts"}, {"labeled_parts", "parts"}, {"labelled_parts", "parts"},
    {"rays", "rays"}, {"ray", "rays"}, {"optics", "rays"}, {"ray_diagram", "rays"},
    {"molecule", "molecule"}, {"mol", "molecule"}, {"structure", "molecule"},
    {"equation", "equation"}, {"eq", "equation"}, {"math", "equation"},
    {"model3d", "model3d"}, {"3d", "model3d"},
    {"figure", "figure"}, {"image", "figure"}, {"picture", "figure"},
    {"template", "template"}, {"tpl", "template"},
});

// A template name outside this list is not refused; it becomes a figure search.
constexpr auto kBuiltInTemplates = std::to_array<std::string_view>({
    "heart", "neuron", "eye", "nephron", "flower", "plant_cell", "animal_cell",
});

// Looked up after lower-casing and underscoring, so keys must be written that way. A target must
// be one of the built-in templates, or the alias would lead to a figure search.
constexpr auto kTemplateAliases = std::to_array<KindName>({
    {"human_heart", "heart"}, {"human_eye", "eye"}, {"kidney", "nephron"},
    {"plant", "plant_cell"}, {"animal", "animal_cell"}, {"cell", "animal_cell"},
});

// Compared in underscored form, so "Convex lens" and "convex-lens" both match the first entry.
constexpr auto kKnownOptics = std::to_array<std::string_view>({
    "convex_lens", "concave_lens", "convex_mirror", "concave_mirror", "plane_mirror",
});

constexpr auto kEconShifts = std::to_array<std::string_view>({
    "demand_left", "demand_right", "supply_left", "supply_right",
});

// Matched against whole runs of letters, with case kept.
constexpr auto kFormulaNames = std::to_array<std::string_view>({
    "x", "e", "pi", "ln", "sin", "cos", "tan", "abs", "log", "exp", "sqrt",
});

// Bounds the absolute value; exactly 1e12 still passes.
constexpr double kChartValueLimit = 1e12;
// The width of a plot's x range must stay below this, so a width of exactly 1,000,000 is not
// taken.
constexpr double kPlotSpanLimit = 1'000'000;
constexpr std::size_t kSmilesBytes = 120;

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    // An exact, case-sensitive match: callers that accept mixed case have to lower the name first.
    return std::ranges::find(names, name) != names.end();
}

// The replace handler puts U+FFFD in place of invalid UTF-8. With the library's default handler,
// dump would throw on such a string.
std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A string lower-cased in A-Z only, nothing else changed; or nothing.
std::optional<std::string> lower_string(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return common::ascii_lower(value.get_ref<const std::string&>());
}

// Characters are swapped one for one, so two spaces give two underscores and will not match a name
// written with one.
std::string underscored(std::string text) {
    std::ranges::replace(text, ' ', '_');
    std::ranges::replace(text, '-', '_');
    return text;
}

// A text that does not read leaves the member absent, not null or empty. The model and figure
// readers depend on this when they test for the key.
void put_text(Json& out, const char* name, const Json& value, std::size_t max_chars) {
    if (auto text = diagram_text_field(value, max_chars)) out[name] = std::move(*text);
}

// The first `limit` elements of an array read by `rule`, those that read.
template <typename Rule>
Json read_records(const Json& value, std::size_t limit, Rule rule) {
    Json records = Json::array();
    // Anything but an array gives an empty list, so callers need only their test on the count.
    if (!value.is_array()) return records;
    // The limit counts elements looked at, not records kept. With a limit of 4, five elements and
    // a third that the rule refuses by returning null, three records come back and the fifth is
    // not tried.
    for (std::size_t i = 0; i < value.size() && i < limit; ++i) {
        Json record = rule(value[i]);
        if (!record.is_null()) records.push_back(std::move(record));
    }
    return records;
}

// The minimum is tested on the list as read, after the cap, and before anything is written to the
// output.
bool read_steps(const Json& in, Json& out, std::size_t most, std::size_t least) {
    auto steps = diagram_text_list(diagram_member(in, {"steps", "s", "nodes"}), most, 60);
    if (steps.size() < least) return false;
    out["steps"] = std::move(steps);
    return true;
}

bool read_flowchart(const Json& in, Json& out) { return read_steps(in, out, 10, 2); }

// The first number is the maximum: a cycle holds three to eight steps, a flowchart two to ten.
bool read_cycle(const Json& in, Json& out) { return read_steps(in, out, 8, 3); }

bool read_timeline(const Json& in, Json& out) {
    Json events = read_records(diagram_member(in, {"ev", "events"}), 12, normalize_timeline_event);
    // An event that does not read still uses up one of the 12 places looked at.
    if (events.size() < 2) return false;
    out["events"] = std::move(events);
    return true;
}

bool read_tree(const Json& in, Json& out) {
    // The budget starts afresh for each specification, and depth counting starts at 0 for the
    // root.
    std::size_t budget = kTreeNodeBudget;
    Json root = normalize_tree_node(diagram_member(in, {"root", "r"}), 0, budget);
    // A root on its own is not a tree; it must have kept a "children" member. Mind maps come
    // through here too and follow the same rule.
    if (root.is_null() || !root.contains("children")) return false;
    out["root"] = std::move(root);
    return true;
}

bool read_table(const Json& in, Json& out) {
    auto cols = diagram_text_list(diagram_member(in, {"cols", "columns", "h"}), 5, 30);
    if (cols.size() < 2) return false;
    // Rows are read against the number of columns kept, not the number given, so the columns have
    // to be read first. The count is taken before the list is moved into the output.
    std::size_t columns = cols.size();
    Json rows = read_records(diagram_member(in, {"rows", "r"}), 10,
                             [columns](const Json& row) { return normalize_table_row(row, columns); });
    if (rows.empty()) return false;
    out["cols"] = std::move(cols);
    out["rows"] = std::move(rows);
    return true;
}

bool read_matrix(const Json& in, Json& out) {
    const Json& quadrants = diagram_member(in, {"q", "quadrants"});
    if (!quadrants.is_array() || quadrants.size() < 4) return false;
    Json kept = read_records(quadrants, 4, normalize_titled_group);
    // All of the first four quadrants must read. Five quadrants with a bad second one are refused,
    // since the fifth does not take its place; with four good ones the fifth is ignored.
    if (kept.size() != 4) return false;
    out["quadrants"] = std::move(kept);
    put_text(out, "x", diagram_member(in, {"x"}), 30);
    put_text(out, "y", diagram_member(in, {"y"}), 30);
    return true;
}

bool read_chart(const Json& in, Json& out) {
    std::string kind = lower_string(diagram_member(in, {"k", "kind"})).value_or("bar");
    // An unknown kind falls back to bars, so the kind alone does not refuse a chart.
    if (kind != "pie" && kind != "line") kind = "bar";
    std::vector<double> values = diagram_numbers_collect(diagram_member(in, {"values", "v"}), 12);
    if (values.size() < 2) return false;
    for (double v : values) {
        // One value out of bounds refuses the whole chart instead of being dropped, which would
        // shift the later values against their labels. Negative values are refused for a pie only.
        if (std::fabs(v) > kChartValueLimit || (kind == "pie" && v < 0)) return false;
    }
    out["kind"] = kind;
    // Labels are optional, and their number is not compared with the number of values.
    out["labels"] = diagram_text_list(diagram_member(in, {"labels", "l"}), 12, 24);
    out["values"] = values;
    put_text(out, "unit", diagram_member(in, {"unit"}), 24);
    put_text(out, "xlabel", diagram_member(in, {"xlabel"}), 24);
    put_text(out, "ylabel", diagram_member(in, {"ylabel"}), 24);
    return true;
}

bool read_plot(const Json& in, Json& out) {
    std::vector<std::string> functions = diagram_text_list(diagram_member(in, {"fx", "functions", "y"}), 3, 60);
    // A function outside the simple formula language is dropped on its own; the plot can still
    // stand on the remaining functions or on its points.
    std::erase_if(functions, [](const std::string& f) { return !is_simple_formula_text(f); });
    Json points = read_records(diagram_member(in, {"pts", "points"}), 60, normalize_plot_point);
    // One function is enough, and so are two points; a single point without a function is refused.
    if (functions.empty() && points.size() < 2) return false;

    std::pair<double, double> x{-5.0, 5.0};
    if (auto range = diagram_range(diagram_member(in, {"x", "range"}))) {
        // A reversed, empty or too wide range leaves the default of -5 to 5 in place instead of
        // refusing the plot. For example, 4 to 1 and 0 to 1,000,000 both end as -5 to 5.
        if (range->second > range->first && range->second - range->first < kPlotSpanLimit) x = *range;
    }
    out["functions"] = std::move(functions);
    out["points"] = std::move(points);
    out["x"] = Json::array({x.first, x.second});
    put_text(out, "xlabel", diagram_member(in, {"xlabel"}), 30);
    put_text(out, "ylabel", diagram_member(in, {"ylabel"}), 30);
    return true;
}

bool read_forces(const Json& in, Json& out) {
    Json forces = read_records(diagram_member(in, {"f", "forces"}), 8, normalize_force);
    if (forces.empty()) return false;
    out["body"] = diagram_text_field(diagram_member(in, {"body", "b"}), 24).value_or("Body");
    out["forces"] = std::move(forces);
    if (auto incline = diagram_number(diagram_member(in, {"incline"}))) {
        // Out-of-range angles are pulled to the nearest bound: 80 becomes 70 and -10 becomes 0.
        // Without an incline the member stays absent, which keeps it apart from an incline of 0.
        out["incline"] = std::clamp(*incline, 0.0, 70.0);
    }
    return true;
}

bool read_circuit(const Json& in, Json& out) {
    std::size_t budget = kCircuitComponentBudget;
    Json items = normalize_circuit_part(diagram_member(in, {"items", "i"}), 0, budget);
    // For this JSON type empty() is true for null as well as for an empty list, so one test covers
    // both.
    if (items.empty()) return false;
    out["items"] = std::move(items);
    return true;
}

bool read_svg(const Json& in, Json& out) {
    const Json& markup = diagram_member(in, {"svg", "code", "xml", "body"});
    if (!markup.is_string()) return false;
    // The fence is stripped first, so the checks below see exactly the text that is stored.
    std::string svg = strip_code_fence(markup.get_ref<const std::string&>());
    // Both tags are searched byte for byte, so upper-case tag names are refused.
    if (svg.find("<svg") == std::string::npos || svg.find("</svg>") == std::string::npos) return false;
    if (!svg_markup_allowed(svg)) return false;
    out["svg"] = std::move(svg);
    put_text(out, "title", diagram_member(in, {"title", "name"}), 60);
    return true;
}

bool read_venn(const Json& in, Json& out) {
    Json sets = read_records(diagram_member(in, {"sets", "s"}), 3, normalize_labeled_group);
    // Two or three sets are needed, while the shared list is written even when it is empty.
    if (sets.size() < 2) return false;
    out["both"] = diagram_text_list(diagram_member(in, {"both", "common"}), 5, 30);
    out["sets"] = std::move(sets);
    return true;
}

// Nothing is required here, so this reader always succeeds. The kind is fixed whatever the input
// says, and a shift that is not in the list is left out.
bool read_econ(const Json& in, Json& out) {
    out["kind"] = "supply_demand";
    auto shift = lower_string(diagram_member(in, {"shift"}));
    if (shift && contains(kEconShifts, *shift)) out["shift"] = *shift;
    put_text(out, "xlabel", diagram_member(in, {"xlabel"}), 24);
    put_text(out, "ylabel", diagram_member(in, {"ylabel"}), 24);
    return true;
}

// Needs both a centre and at least two readable parts out of the first ten.
bool read_parts(const Json& in, Json& out) {
    auto center = diagram_text_field(diagram_member(in, {"center", "c", "whole"}), 40);
    if (!center) return false;
    Json parts = read_records(diagram_member(in, {"parts", "p"}), 10, normalize_note_label);
    if (parts.size() < 2) return false;
    out["center"] = *center;
    out["parts"] = std::move(parts);
    return true;
}

bool read_rays(const Json& in, Json& out) {
    auto optic = lower_string(diagram_member(in, {"optic", "o"}));
    if (!optic || !contains(kKnownOptics, underscored(*optic))) return false;
    auto focal = diagram_number(diagram_member(in, {"f", "focal"}));
    // The sign is dropped before clamping: -15 gives 15, and 0 is raised to 1. A missing focal
    // length counts as 10.
    double f = std::clamp(focal ? std::fabs(*focal) : 10.0, 1.0, 500.0);
    auto object = diagram_number(diagram_member(in, {"u", "object"}));
    // The default distance is twice the clamped focal length, 20 for a focal length of 10. As that
    // length lies between 1 and 500, the default lies between 2 and 1000 and is not changed by the
    // clamp.
    double u = std::clamp(object ? std::fabs(*object) : 2 * f, 0.5, 2000.0);
    out["optic"] = underscored(*optic);
    out["f"] = f;
    out["u"] = u;
    return true;
}

// The ranges are spelled out in ASCII, so any byte of a multi-byte UTF-8 character fails. Only the
// characters are checked, not the SMILES grammar.
bool is_smiles_char(char c) {
    constexpr std::string_view kSigns = "()[]=#-+@/\\%.";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kSigns.find(c) != std::string_view::npos;
}

bool read_molecule(const Json& in, Json& out) {
    const Json& value = diagram_member(in, {"smiles", "s"});
    if (!value.is_string()) return false;
    std::string_view smiles = common::trim_unicode_whitespace(value.get_ref<const std::string&>());
    // Too long a text is refused, not clipped, because a shortened SMILES string would stand for
    // another molecule or for none.
    if (smiles.empty() || smiles.size() > kSmilesBytes || !std::ranges::all_of(smiles, is_smiles_char)) return false;
    out["smiles"] = std::string(smiles);
    put_text(out, "name", diagram_member(in, {"name", "n"}), 50);
    return true;
}

bool read_equation(const Json& in, Json& out) {
    auto tex = diagram_text_field(diagram_member(in, {"tex", "e", "eq"}), 200);
    if (!tex) return false;
    out["tex"] = *tex;
    return true;
}

bool read_model3d(const Json& in, Json& out) {
    put_text(out, "id", diagram_member(in, {"id", "mesh"}), 80);
    put_text(out, "query", diagram_member(in, {"q", "query", "topic"}), 60);
    // Either member is enough. The output held at most type, anchor and title on entry, so these
    // keys can only come from the two lines above.
    return out.contains("id") || out.contains("query");
}

bool read_figure(const Json& in, Json& out) {
    put_text(out, "query", diagram_member(in, {"q", "query", "topic"}), 60);
    return out.contains("query");
}

// The template name: trimmed, lower-cased, spaces and hyphens as "_", with
// the aliases resolved.
std::optional<std::string> template_name(const Json& in) {
    const Json& value = diagram_member(in, {"id", "name"});
    if (!value.is_string()) return std::nullopt;
    std::string name =
        underscored(common::ascii_lower(common::trim_unicode_whitespace(value.get_ref<const std::string&>())));
    // Resolved in one step: "Kidney" is lowered to "kidney" and gives "nephron". A name without an
    // alias is returned as it is, and validate decides whether it is built in.
    for (const auto& alias : kTemplateAliases) {
        if (name == alias.name) return std::string(alias.type);
    }
    return name;
}

// Expects a name already found among the built-in templates. It stays out of the rule table
// because it takes that name as an extra argument. The highlight list is written even when empty,
// the labels only when there are some.
bool read_template(const Json& in, Json& out, const std::string& name) {
    out["id"] = name;
    out["highlight"] = diagram_text_list(diagram_member(in, {"hl", "highlight"}), 8, 40);
    auto labels = diagram_text_list(diagram_member(in, {"labels", "lb"}), 14, 40);
    if (!labels.empty()) out["labels"] = std::move(labels);
    return true;
}

// An unknown template becomes a search for a figure of the named thing.
// Its query is a text field like every other, so a blank name is refused.
std::optional<Json> template_figure(const Json& in, const std::string& name, const Json& anchor) {
    auto query = diagram_text_field(diagram_member(in, {"q", "query"}), 60);
    if (!query) {
        std::string words = name;
        // Undoes the underscoring so that the search gets plain words: "Blood-Vessel" arrives here
        // as "blood_vessel" and becomes "blood vessel".
        std::ranges::replace(words, '_', ' ');
        query = diagram_text_field(Json(words), 60);
    }
    if (!query) return std::nullopt;
    // A fresh object, so the title and the template type already read by validate are left behind.
    Json figure = Json::object();
    figure["anchor"] = anchor;
    figure["query"] = *query;
    figure["type"] = "figure";
    return figure;
}

using KindReader = bool (*)(const Json& in, Json& out);

struct KindRule {
    std::string_view type;
    KindReader read;
};

// Tree and mindmap share a reader and differ only in the type already set. "template" is missing
// because validate handles it before the lookup. A new type needs an entry here and in kKindNames;
// with a name but no rule it would be refused.
constexpr auto kKindRules = std::to_array<KindRule>({
    {"flowchart", read_flowchart}, {"cycle", read_cycle}, {"timeline", read_timeline},
    {"tree", read_tree}, {"mindmap", read_tree}, {"table", read_table}, {"matrix", read_matrix},
    {"chart", read_chart}, {"plot", read_plot}, {"forces", read_forces}, {"circuit", read_circuit},
    {"svg", read_svg}, {"venn", read_venn}, {"econ", read_econ}, {"parts", read_parts},
    {"rays", read_rays}, {"molecule", read_molecule}, {"equation", read_equation},
    {"model3d", read_model3d}, {"figure", read_figure},
});

// Only case and outer white space are forgiven: " Mind_Map " is found, "mind map" is not. The
// returned view points into the constant table, so it outlives the local name.
std::optional<std::string_view> canonical_type(const Json& in) {
    const Json& value = diagram_member(in, {"t", "type"});
    if (!value.is_string()) return std::nullopt;
    std::string name = common::ascii_lower(common::trim_unicode_whitespace(value.get_ref<const std::string&>()));
    for (const auto& kind : kKindNames) {
        if (kind.name == name) return kind.type;
    }
    return std::nullopt;
}

}  // namespace

// Splits the text into runs of letters and requires each run to be a listed name. "2*sin(x)" and
// "log10(x)" pass, as digits end a run just as signs do; "sinx" and "Sin(x)" fail. Only the
// characters and names are checked, not the syntax, and an empty text passes.
bool is_simple_formula_text(std::string_view text) {
    constexpr std::string_view kSigns = " ()*+,-./^";
    if (text.size() > 60) return false;
    std::size_t run_start = 0;
    // Goes one step past the end, where a pretended space closes the last run. Without it the name
    // at the end of "2*foo" would not be checked.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        char c = i < text.size() ? text[i] : ' ';
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter) continue;
        // Two neighbouring signs or digits leave an empty run, which is skipped.
        if (i > run_start && !contains(kFormulaNames, text.substr(run_start, i - run_start))) return false;
        run_start = i + 1;
        if (i < text.size() && !(c >= '0' && c <= '9') && kSigns.find(c) == std::string_view::npos) return false;
    }
    return true;
}

std::optional<Json> validate(const Json& spec) {
    if (!spec.is_object() || spec.empty()) return std::nullopt;
    auto type = canonical_type(spec);
    if (!type) return std::nullopt;

    Json out = Json::object();
    out["type"] = *type;
    put_text(out, "anchor", diagram_member(spec, {"a", "anchor"}), 120);
    // Read for every kind before its reader runs; the svg reader then writes the title again under
    // its own limit of 60.
    put_text(out, "title", diagram_member(spec, {"title"}), 70);

    if (*type == "template") {
        auto name = template_name(spec);
        if (!name) return std::nullopt;
        // Returns before the size test. The figure holds no more than an anchor, a query and its
        // type, the two texts being read with limits of 120 and 60.
        if (!contains(kBuiltInTemplates, *name)) return template_figure(spec, *name, out.value("anchor", Json()));
        read_template(spec, out, *name);
    } else {
        auto rule = std::ranges::find(kKindRules, *type, &KindRule::type);
        if (rule == kKindRules.end() || !rule->read(spec, out)) return std::nullopt;
    }
    // Measured in bytes of the compact text, not in characters. A specification of exactly the
    // limit passes, and a longer one is refused, not cut.
    if (compact(out).size() > kMaxSpecBytes) return std::nullopt;
    return out;
}

std::vector<Json> validate_derived_diagrams(const std::vector<Json>& specs) {
    std::vector<Json> canonical;
    for (const Json& spec : specs) {
        auto valid = validate(spec);
        if (!valid) continue;
        // Added after validation, because validate drops this member as unknown. It therefore does
        // not count towards the size limit. Calling find is fine here, since a valid result means
        // that the specification was an object.
        if (auto source = spec.find("source"); source != spec.end()) (*valid)["source"] = *source;
        canonical.push_back(std::move(*valid));
    }
    return canonical;
}

}  // namespace runtime::diagram
