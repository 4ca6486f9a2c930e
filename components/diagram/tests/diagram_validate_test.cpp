// Diagram specifications to their canonical text: every kind under its
// names, member order, clipping, list limits, refusals and the size bound;
// every canonical text validates to itself; parsing from text.
#include <gtest/gtest.h>

#include <string>

#include "diagram/parse.h"
#include "diagram/validate.h"

namespace diagram_validate_test {

using runtime::diagram::Json;
using runtime::diagram::parse;
using runtime::diagram::validate;

// Stands in for an empty result so that accepted and refused inputs fit one string comparison. It
// cannot be mistaken for a canonical text, because those are JSON objects and begin with a brace.
constexpr const char* kRefused = "refused";

// Turns the optional result of validate into text. Comparing the dump and not the Json value makes
// member order and number format part of the check: 3 and 3.0 are equal as values but differ as
// text.
std::string canonical_text(const Json& input) {
    auto out = validate(input);
    return out ? out->dump() : kRefused;
}

// A std::string matches this overload exactly, so it is parsed as a JSON document and not wrapped
// as a JSON string value. Malformed text makes Json::parse throw, which fails the test instead of
// counting as a refusal; inputs that are not JSON belong in the parse test at the end.
std::string canonical_text(const std::string& input) { return canonical_text(Json::parse(input)); }

// Counts repetitions of the piece, not bytes: a two-byte character repeated 120 times gives 240
// bytes.
std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// One input document and the exact text expected for it, compared byte for byte.
struct Golden {
    std::string input;
    std::string canonical;  // kRefused when refused
};

// Longer than the 120 characters an anchor may have, so it comes back as 119 letters and an
// ellipsis.
const std::string kLong200 = repeat("a", 200);
// Exactly at the anchor limit in characters but twice that in bytes. It has to pass whole, which a
// limit counted in bytes would not allow.
const std::string kExact120 = repeat("\xC3\xA9", 120);  // 120 characters, 240 bytes
// A single character in three bytes of UTF-8. It counts towards a limit as one, which is why
// clipped texts keep N - 1 characters of their own. The table below is built from these strings at
// start-up, in order of definition, so they must stay above it.
const std::string kEllipsis = "\xE2\x80\xA6";

// Where a member has several names, the first one present decides even if its value is useless: a
// null "steps" hides a good "s", and a numeric "t" hides a good "type". Numbers are brought into
// range and not refused: an angle of 370 becomes 10 and -90 becomes 270, a force size of 5 becomes
// 1.6 and 0.05 becomes 0.3, an incline of 80 becomes 70. A focal length loses its sign before it
// is bounded, so -900 becomes 500 and -0.2 becomes 1; an object distance left out is twice the
// focal length.
const Golden kGoldens[] = {
    // Kind names trimmed and lower-cased, short member names, ascending order,
    // unknown members dropped.
    {R"({"t":" Flow ","s":["Light","Sugar"],"a":"the green leaf","junk":1})",
     R"({"anchor":"the green leaf","steps":["Light","Sugar"],"type":"flowchart"})"},
    // "t" wins over "type"; a null member is absent and the next name not tried.
    {R"({"t":"process","type":"cycle","steps":["a","b"],"s":["x","y","z"]})",
     R"({"steps":["a","b"],"type":"flowchart"})"},
    {R"({"t":"steps","steps":null,"s":["x","y","z"]})", kRefused},
    // Text lists: strings and labelled objects, unreadable elements skipped,
    // at most 10 kept.
    {R"({"type":"flowchart","nodes":[{"label":"A"},3,{"text":"B"},"  ",{"l":null,"label":"x"},"C"]})",
     R"({"steps":["A","B","C"],"type":"flowchart"})"},
    {R"({"t":"flow","s":["1","2","3","4","5","6","7","8","9","10","11","12"]})",
     R"({"steps":["1","2","3","4","5","6","7","8","9","10"],"type":"flowchart"})"},
    {R"({"t":"cycle","steps":["a","b","c"]})", R"({"steps":["a","b","c"],"type":"cycle"})"},
    {R"({"t":"timeline","ev":[["1914","War begins"],{"d":1945,"l":"War ends"},"plain",{"d":"1950"}]})",
     R"({"events":[{"date":"1914","label":"War begins"},{"date":"1945","label":"War ends"}],"type":"timeline"})"},
    {R"({"t":"org","title":"Company","root":{"name":"CEO","c":[{"l":"CTO","n":"tech"},{"label":null,"name":"x"}]}})",
     R"({"root":{"children":[{"label":"CTO","note":"tech"}],"label":"CEO"},"title":"Company","type":"tree"})"},
    {R"({"t":"Mind_Map","r":{"l":"Energy","children":[{"l":"Heat"},{"l":"Light"}]}})",
     R"({"root":{"children":[{"label":"Heat"},{"label":"Light"}],"label":"Energy"},"type":"mindmap"})"},
    {R"({"t":"compare","h":["A","B"],"r":[["x",1],["y"],null,["z",true,3],[null,2.50]]})",
     R"({"cols":["A","B"],"rows":[["x","1"],["","2.5"]],"type":"table"})"},
    {R"({"t":"swot","q":[["Strengths",["fast","cheap"]],{"title":"Threats"},{"l":"W","i":["slow"]},{"title":"O","items":[]}],"x":"Effort"})",
     R"({"quadrants":[{"items":["fast","cheap"],"title":"Strengths"},{"items":[],"title":"Threats"},{"items":["slow"],"title":"W"},{"items":[],"title":"O"}],"type":"matrix","x":"Effort"})"},
    // Numbers are doubles: 3 is written 3.0.
    {R"({"t":"bar","labels":["a","b","c"],"v":[3,"4.5"," 7 "],"unit":"kg"})",
     R"({"kind":"bar","labels":["a","b","c"],"type":"chart","unit":"kg","values":[3.0,4.5,7.0]})"},
    {R"({"t":"pie","k":"PIE","values":[1,2]})", R"({"kind":"pie","labels":[],"type":"chart","values":[1.0,2.0]})"},
    {R"({"t":"line_chart","values":[-1,2]})", R"({"kind":"bar","labels":[],"type":"chart","values":[-1.0,2.0]})"},
    {R"({"t":"chart","k":"donut","values":[1e6,"1e6",0.1]})",
     R"({"kind":"bar","labels":[],"type":"chart","values":[1000000.0,1000000.0,0.1]})"},
    {R"j({"t":"graph","fx":["sin(x)","x^2+1","sinx"],"x":[10,2]})j",
     R"j({"functions":["sin(x)","x^2+1"],"points":[],"type":"plot","x":[-5.0,5.0]})j"},
    {R"({"t":"plot","pts":[["1",2,99],[1],["a",2],[3,4]],"range":[0,"10"],"ylabel":"v"})",
     R"({"functions":[],"points":[[1.0,2.0],[3.0,4.0]],"type":"plot","x":[0.0,10.0],"ylabel":"v"})"},
    {R"({"t":"fbd","f":[{"l":"Weight","deg":-90,"m":5},{"label":"Normal","angle":"90"},{"label":"Friction"},{"deg":null,"angle":3,"l":"x"}],"incline":-5})",
     R"({"body":"Body","forces":[{"angle":270.0,"label":"Weight","size":1.6},{"angle":90.0,"label":"Normal"}],"incline":0.0,"type":"forces"})"},
    {R"({"t":"force","b":"Block","forces":[{"l":"Pull","a":370,"size":0.05}],"incline":80})",
     R"({"body":"Block","forces":[{"angle":10.0,"label":"Pull","size":0.3}],"incline":70.0,"type":"forces"})"},
    {R"({"t":"circuit","i":[{"k":"Battery","l":"6 V"},{"kind":"resistor"},{"par":[{"k":"bulb"},{"k":"bulb"}]},{"type":"switch"},{"k":"LED"},{"k":" cell"}]})",
     R"({"items":[{"kind":"cell","label":"6 V"},{"kind":"resistor"},{"parallel":[{"kind":"bulb"},{"kind":"bulb"}]},{"kind":"switch"}],"type":"circuit"})"},
    // The fence goes; the drawing's own title replaces the common one.
    {R"({"t":"drawing","name":"Cell","code":"```svg\n<svg viewBox=\"0 0 10 10\"><circle cx=\"5\" cy=\"5\" r=\"4\"/></svg>\n```"})",
     R"({"svg":"<svg viewBox=\"0 0 10 10\"><circle cx=\"5\" cy=\"5\" r=\"4\"/></svg>","title":"Cell","type":"svg"})"},
    {R"({"t":"vector","title":")" + repeat("t", 65) + R"(","name":"Cell","xml":" <svg></svg> "})",
     R"({"svg":"<svg></svg>","title":")" + repeat("t", 59) + kEllipsis + R"(","type":"svg"})"},
    {R"({"t":"venn","s":["Mammals",{"label":"Birds","items":["feathers","eggs"]},7],"common":["warm blood"]})",
     R"({"both":["warm blood"],"sets":[{"items":[],"label":"Mammals"},{"items":["feathers","eggs"],"label":"Birds"}],"type":"venn"})"},
    {R"({"t":"Economics","shift":"Demand_Right","kind":"x","xlabel":"Q"})",
     R"({"kind":"supply_demand","shift":"demand_right","type":"econ","xlabel":"Q"})"},
    {R"({"t":"econ","shift":" supply_left"})", R"({"kind":"supply_demand","type":"econ"})"},
    {R"({"t":"labelled_parts","whole":"Cell","p":["Nucleus",{"l":"Cell wall","n":"Rigid outer layer"},{"note":"x"}]})",
     R"({"center":"Cell","parts":[{"label":"Nucleus"},{"label":"Cell wall","note":"Rigid outer layer"}],"type":"parts"})"},
    {R"({"t":"optics","o":"CONVEX LENS"})", R"({"f":10.0,"optic":"convex_lens","type":"rays","u":20.0})"},
    {R"({"t":"ray","optic":"plane-mirror","focal":-0.2})", R"({"f":1.0,"optic":"plane_mirror","type":"rays","u":2.0})"},
    {R"({"t":"rays","optic":"concave_mirror","f":-900,"object":"-0.1"})",
     R"({"f":500.0,"optic":"concave_mirror","type":"rays","u":0.5})"},
    {R"({"t":"mol","s":"  C1=CC=CC=C1  ","n":"Benzene"})", R"({"name":"Benzene","smiles":"C1=CC=CC=C1","type":"molecule"})"},
    {R"({"t":"math","e":"E = mc^2"})", R"({"tex":"E = mc^2","type":"equation"})"},
    {R"({"t":"3d","mesh":"heart_v2"})", R"({"id":"heart_v2","type":"model3d"})"},
    {R"({"t":"image","topic":"volcano"})", R"({"query":"volcano","type":"figure"})"},
    {R"({"t":"tpl","name":"Human Heart","hl":["aorta"],"title":"The heart"})",
     R"({"highlight":["aorta"],"id":"heart","title":"The heart","type":"template"})"},
    {R"({"t":"template","id":"kidney","labels":["glomerulus"]})",
     R"({"highlight":[],"id":"nephron","labels":["glomerulus"],"type":"template"})"},
    // An unknown template is a figure search, without its title.
    {R"({"t":"template","id":"Solar-System","title":"Planets"})", R"({"anchor":null,"query":"solar system","type":"figure"})"},
    {R"({"t":"template","id":"volcano","q":"Volcano cross section","a":"the magma rises"})",
     R"({"anchor":"the magma rises","query":"Volcano cross section","type":"figure"})"},

    // Clipping to N - 1 characters and "…", control characters removed.
    {R"({"t":"eq","e":"x","a":")" + kLong200 + R"("})",
     R"({"anchor":")" + repeat("a", 119) + kEllipsis + R"(","tex":"x","type":"equation"})"},
    {R"({"t":"eq","e":"x","a":")" + kExact120 + R"("})", R"({"anchor":")" + kExact120 + R"(","tex":"x","type":"equation"})"},
    {R"({"t":"eq","e":"x","title":"  Two\nwords\t "})", R"({"tex":"x","title":"Twowords","type":"equation"})"},

    // Refusals.
    {R"({})", kRefused},
    {R"([{"t":"eq","e":"x"}])", kRefused},
    {R"({"t":5,"type":"flowchart","steps":["a","b"]})", kRefused},
    {R"({"t":"quadrants","q":[]})", kRefused},
    {R"({"t":"mind map","root":{"l":"a","c":[{"l":"b"}]}})", kRefused},
    {R"({"t":"cycle","steps":["a","b"]})", kRefused},
    {R"({"t":"figure","q":null,"query":"volcano"})", kRefused},
    {R"({"t":"timeline","events":[["1914","War"]]})", kRefused},
    {R"({"t":"tree","root":{"l":"alone"}})", kRefused},
    {R"({"t":"table","cols":["only"],"rows":[["x"]]})", kRefused},
    {R"({"t":"table","cols":["A","B"],"rows":[["x"]]})", kRefused},
    {R"({"t":"matrix","q":[["A"],["B"],{"items":["no title"]},["D"],["E"]]})", kRefused},
    {R"({"t":"chart","values":[5]})", kRefused},
    {R"({"t":"chart","k":"pie","values":[5,-1]})", kRefused},
    {R"({"t":"chart","values":[1,2e12]})", kRefused},
    {R"({"t":"plot","fx":["sinx"],"pts":[[1,2]]})", kRefused},
    {R"({"t":"forces","f":[{"label":"Friction"}]})", kRefused},
    {R"({"t":"circuit","items":[{"k":"LED"}]})", kRefused},
    {R"({"t":"svg","svg":"<svg><rect/>"})", kRefused},
    {R"({"t":"venn","sets":["Mammals"]})", kRefused},
    {R"({"t":"parts","center":"Cell","parts":["Nucleus"]})", kRefused},
    {R"({"t":"parts","parts":["Nucleus","Wall"]})", kRefused},
    {R"({"t":"rays","optic":" convex_lens"})", kRefused},
    {R"({"t":"rays","optic":"prism"})", kRefused},
    {R"({"t":"molecule","smiles":"C C"})", kRefused},
    {R"({"t":"molecule","smiles":")" + repeat("C", 121) + R"("})", kRefused},
    {R"({"t":"equation","tex":" \n "})", kRefused},
    {R"({"t":"model3d","title":"Heart"})", kRefused},
    {R"({"t":"template","id":3})", kRefused},
};

// Sends each input through Json::parse, validate and dump. Bad elements in a list are dropped one
// by one, and the specification is refused when too few remain: a cycle needs three steps, while a
// flowchart does with two. A reversed plot range such as [10,2] falls back to [-5,5] without
// refusing the plot.
TEST(DiagramValidate, GoldenCanonicalTexts) {
    for (const auto& g : kGoldens) EXPECT_EQ(canonical_text(g.input), g.canonical) << g.input;
}

// Checks that a second pass changes nothing, so a canonical text can be validated again without
// drifting. Clipping is the delicate case: 119 characters and an ellipsis make exactly 120, which
// is within the limit and is not clipped again.
TEST(DiagramValidate, CanonicalTextsValidateToThemselves) {
    for (const auto& g : kGoldens) {
        // A refused input has no canonical text to feed back, and the marker itself is not JSON.
        if (g.canonical == kRefused) continue;
        Json canonical = Json::parse(g.canonical);
        // A figure search made from a template loses only its null anchor.
        Json expected = canonical;
        // The order of the two conditions matters. On a Json that is not const, operator[] inserts
        // a null member when the name is missing, so asking for "anchor" first would add one to
        // every other kind. For a figure without an anchor the inserted null is erased again at
        // once.
        if (expected["type"] == "figure" && expected["anchor"].is_null()) expected.erase("anchor");
        EXPECT_EQ(canonical_text(canonical), expected.dump()) << g.canonical;
    }
}

// Tries both limits at their edge: 120 characters of SMILES pass here while 121 are refused in the
// table above, and a canonical text may have 32000 bytes but not 32001.
TEST(DiagramValidate, SmilesAndCanonicalSizeBounds) {
    EXPECT_NE(canonical_text(Json{{"t", "mol"}, {"s", repeat("C", 120)}}), kRefused);

    // {"svg":"…","type":"svg"} adds 23 bytes to the markup.
    auto svg_of_bytes = [](std::size_t bytes) {
        // The opening and closing tags take 11 and 13 bytes, so the filler is the requested size
        // less 24. A request below 24 would wrap around, as the sizes are unsigned. The markup has
        // no quotes or backslashes, which the dump would escape and so upset the byte count.
        const std::string open = "<svg><text>", close = "</text></svg>";
        return Json{{"t", "svg"}, {"svg", open + repeat("a", bytes - open.size() - close.size()) + close}};
    };
    // 31977 bytes of markup and 23 around them make 32000, the largest text accepted.
    std::string at_limit = canonical_text(svg_of_bytes(32000 - 23));
    EXPECT_EQ(at_limit.size(), 32000u);
    // One more byte of markup gives 32001 and is refused; markup is not clipped to fit as labels
    // are.
    EXPECT_EQ(canonical_text(svg_of_bytes(32000 - 22)), kRefused);

    // Clipped texts count towards the limit after clipping: 10 rows of 5
    // cells of 60 characters stay small.
    Json rows = Json::array();
    // About 500000 bytes of cell text go in, far above the limit, so the table can pass only if
    // rows and cells are cut before the size is measured.
    for (int i = 0; i < 50; ++i) rows.push_back(Json::array({repeat("x", 5000), repeat("y", 5000)}));
    auto table = validate(Json{{"t", "table"}, {"cols", {"A", "B"}}, {"rows", rows}});
    // Fatal, because the checks that follow read through the result.
    ASSERT_TRUE(table);
    EXPECT_EQ(table->at("rows").size(), 10u);
    // A cell holds 60 characters: 59 of the input and the ellipsis.
    EXPECT_EQ(table->at("rows")[0][0], repeat("x", 59) + kEllipsis);
}

// The list function drops refused entries and keeps the order of the rest, and it carries "source"
// over, which plain validation discards.
TEST(DiagramValidate, DerivedDiagramsKeepTheirSource) {
    // The second entry is there to be refused, as two steps are too few for a cycle. The last two
    // differ in whether "source" is null or absent.
    std::vector<Json> derived = {
        Json::parse(R"({"t":"flow","s":["a","b"],"source":"local"})"),
        Json::parse(R"({"t":"cycle","s":["a","b"],"source":"local"})"),
        Json::parse(R"({"t":"eq","e":"x","source":null})"),
        Json::parse(R"({"t":"eq","e":"y"})"),
    };
    std::vector<Json> canonical = runtime::diagram::validate_derived_diagrams(derived);
    // Fatal, since the indexes below need three entries. They no longer match the input:
    // canonical[1] comes from derived[2] because the cycle is gone.
    ASSERT_EQ(canonical.size(), 3u);
    EXPECT_EQ(canonical[0].dump(), R"({"source":"local","steps":["a","b"],"type":"flowchart"})");
    // A null source stays as an explicit null, while the next entry, which had none, gains no
    // member.
    EXPECT_EQ(canonical[1].dump(), R"({"source":null,"tex":"x","type":"equation"})");
    EXPECT_EQ(canonical[2].dump(), R"({"tex":"y","type":"equation"})");
    // Elsewhere "source" is a member like any unknown one.
    EXPECT_EQ(canonical_text(derived[0]), R"({"steps":["a","b"],"type":"flowchart"})");
}

// The check looks at words, characters and length, not at grammar: thirty times "x+" passes
// although it ends in an operator. Names must be known and in lower case, so sin(x) passes while
// sinx and X do not.
TEST(DiagramValidate, FormulaCheck) {
    struct Case {
        std::string text;
        bool simple;
    };
    // The last two cases mark the length limit: thirty times "x+" is 60 characters and passes, and
    // one more x makes 61 and is refused.
    const Case cases[] = {
        {"sin(x)", true}, {"x^2+1", true}, {"2x", true}, {"x2", true}, {"sqrt(abs(x))/pi - e^x", true},
        {"log(x, 2) * ln(x) + exp(-x) + tan(x) - cos(x)", true},
        {"sinx", false}, {"X", false}, {"y = x", false}, {"x % 2", false}, {"x" + kEllipsis, false},
        {repeat("x+", 30), true}, {repeat("x+", 30) + "x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(runtime::diagram::is_simple_formula_text(c.text), c.simple) << c.text;
}

// Unlike Json::parse, this parse reports bad input as an empty result, so each refusal below is
// also a check that nothing is thrown.
TEST(DiagramParse, OneJsonDocumentThenValidation) {
    // White space around the document is allowed; a further word after it is refused in the list
    // below.
    EXPECT_EQ(parse(R"(  {"eq":"a+b","t":"eq"}  )")->dump(), R"({"tex":"a+b","type":"equation"})");
    // These fail at different stages. Some are not JSON at all, some are JSON but not an object,
    // and {"a":1} is a sound object that names no kind and so falls to validation. A code fence is
    // not removed here as it is around drawings.
    for (const char* bad : {"", "[1,2]", "\"text\"", "42", "{", R"({"t":"eq","e":"x"} word)", "{t:\"eq\"}",
                            "{\"t\":\"eq\",\"e\":\"\xFF\"}", R"({"a":1})", "```json\n{\"t\":\"eq\",\"e\":\"x\"}\n```"}) {
        EXPECT_FALSE(parse(bad)) << bad;
    }
    // The later of two members of one name counts.
    EXPECT_EQ(parse(R"({"t":"eq","e":"x","e":"y"})")->at("tex"), "y");

    // Deep nesting is refused before the recursive parser sees it; a few
    // dozen levels in a member no rule reads are only dropped.
    std::string deep = R"({"t":"eq","e":"x","z":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    // The brackets balance, so depth is the reason for the refusal and not syntax. Without a check
    // ahead of it, a recursive parser could exhaust the stack on 100000 levels and end the whole
    // test run.
    EXPECT_FALSE(parse(deep));
    std::string fine = R"({"t":"eq","e":"x","z":)" + std::string(40, '[') + std::string(40, ']') + "}";
    // Forty levels are parsed, and "z" then disappears like any unknown member, so the depth limit
    // must not be set so low that it refuses this input.
    EXPECT_EQ(parse(fine)->dump(), R"({"tex":"x","type":"equation"})");
}

}  // namespace diagram_validate_test
