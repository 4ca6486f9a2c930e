// Diagrams derived from page text: a golden table of pages and the
// specifications they give (labelled figures, topic diagrams, cycles,
// flowcharts, lenses, molecules and equations), the limit of two, and the
// canonical form with "source" = "local" of every result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagram/from_page_text.h"
#include "diagram/validate.h"

namespace diagram_page_text_test {

using runtime::diagram::from_page_text;
using runtime::diagram::Json;
using Strings = std::vector<std::string>;

// Canned diagrams by kind and heading; every other result in full.
std::string summary(const Json& spec) {
    // A missing member reads as an empty text, so a result without a type still gives a line to
    // compare and not an exception.
    const std::string type = spec.value("type", "");
    // Canned diagrams are reduced to their heading to keep the table short;
    // CannedDiagramsKeepTheirTexts looks at some of their inner texts.
    if (type == "parts") return "parts: " + spec.value("center", "");
    if (type == "tree") return "tree: " + spec["root"].value("label", "");
    // dump() writes no spaces and sorts the keys, so an expected text in the table must have its
    // keys in alphabetical order: highlight, id, source, type.
    return spec.dump();
}

// numbered(2, "The method") gives "The method", "1. Pour the sample number 1" and "2. Pour the
// sample number 2" on three lines. The heading is where a case puts its keyword, and the count
// lets cases sit on both sides of a step limit.
std::string numbered(int count, std::string_view heading) {
    std::string text(heading);
    for (int i = 1; i <= count; ++i) text += "\n" + std::to_string(i) + ". Pour the sample number " + std::to_string(i);
    return text;
}

struct Case {
    const char* name;
    std::string page;
    // In the order of the results; an empty list means the page must give no diagram.
    Strings expected;
};

// Several rows sit on the two sides of a rule. A line of 4 + 44 = 48 bytes becomes an equation and
// one of 4 + 45 = 49 does not; nine numbered steps under a cycle heading come back as a flowchart,
// and eleven steps give nothing. A changed limit needs its rows on both sides moved with it.
const std::vector<Case>& golden() {
    // A lens page without an object distance expects 1.6 times the focal length: 15 gives 24 and
    // 10 gives 16. The focal length 600 is dropped in favour of 10. Signs and units are not part
    // of the numbers read: "-12.5 cm" gives 12.5 and ".5 m" gives 0.5.
    static const std::vector<Case> cases = {
        {"empty page", "", {}},
        {"no keyword", "The weather was pleasant and the walk was long.", {}},

        // Labelled figures.
        {"heart count 4",
         "The heart has an atrium on each side; the atria fill while the bicuspid or mitral valve closes.",
         {R"({"highlight":["right_atrium","left_atrium","mitral_valve"],"id":"heart","source":"local","type":"template"})"}},
        {"heart phrases without heart", "The atrium and the ventricle pump blood.", {}},
        {"plant cell keeps a tie",
         "A plant cell has a cell wall, a chloroplast, a vacuole, a nucleus, mitochondria and a ribosome.",
         {R"({"highlight":["cell_wall","chloroplast","vacuole"],"id":"plant_cell","source":"local","type":"template"})"}},
        {"neuron with one phrase", "A neuron carries signals along its axon.", {}},
        {"neuron with two phrases", "A neuron carries signals along its axon from each dendrite.",
         {R"({"highlight":["dendrites","axon"],"id":"neuron","source":"local","type":"template"})"}},
        {"eye needs a space before eye", "Grey light passes the lens.", {}},
        {"eye at the page start", "Eye parts: the lens focuses light.",
         {R"({"highlight":["lens"],"id":"eye","source":"local","type":"template"})"}},
        {"cornea gives two", "The cornea covers the iris and the pupil.",
         {R"({"highlight":["cornea","iris","pupil"],"id":"eye","source":"local","type":"template"})", "parts: Cornea"}},

        // Topic diagrams, with the whole-word stems.
        {"insulin with IRS", "Insulin binds and IRS-1 docks next.", {"parts: Insulin Receptor"}},
        {"irs inside first", "Insulin was first purified long ago.", {}},
        {"liver unfed", "The liver of an unfed animal makes bile.", {"parts: Liver"}},
        {"liver well-fed", "The liver of a well-fed animal makes bile.", {"parts: Liver (Fed State)"}},
        {"liver glucose", "The liver takes up glucose.", {"parts: Liver (Fed State)"}},
        {"membrane and blastocyst", "The membrane has lipid rafts. The blastocyst implants.",
         {"parts: Plasma Membrane", "tree: Blastocyst"}},
        {"two already: the cycle is dropped", "The cornea and the Krebs cycle\nA -> B -> C -> D",
         {R"({"highlight":["cornea"],"id":"eye","source":"local","type":"template"})", "parts: Cornea"}},

        // Cycles and flowcharts.
        {"krebs cycle from numbered steps",
         "The Krebs cycle step by step\n1. Acetyl CoA joins oxaloacetate\n2. Citrate is rearranged\n"
         "3. Carbon dioxide is released. Then more.",
         {R"({"source":"local","steps":["Acetyl CoA joins oxaloacetate","Citrate is rearranged","Carbon dioxide is released"],"type":"cycle"})"}},
        {"arrow line of four after one of nine",
         "The water cycle\na > b > c > d > e > f > g > h > i\nEvaporation -> Condensation \u2192 Rain -> Collection",
         {R"({"source":"local","steps":["Evaporation","Condensation","Rain","Collection"],"type":"cycle"})"}},
        {"bicycle is no cycle", "A bicycle trip\nA -> B -> C", {}},
        {"nine steps: no cycle, a flowchart",
         numbered(9, "The nitrogen cycle, step by step"),
         {R"({"source":"local","steps":["Pour the sample number 1","Pour the sample number 2","Pour the sample number 3","Pour the sample number 4","Pour the sample number 5","Pour the sample number 6","Pour the sample number 7","Pour the sample number 8","Pour the sample number 9"],"type":"flowchart"})"}},
        {"eleven steps: no flowchart", numbered(11, "The procedure"), {}},
        {"three steps without a keyword", numbered(3, "Work it out"), {}},
        {"step two missing",
         "The method\n1. Heat the water\n3. Stir the mixture\n4. Cool the beaker", {}},
        {"steps written step n",
         "Process\nStep 1: Wash the slide\nstep 2 - Add a drop; then wait\nStep 3) Place the cover",
         {R"({"source":"local","steps":["Wash the slide","Add a drop","Place the cover"],"type":"flowchart"})"}},

        // Lenses and mirrors.
        {"lens with object distance", "A convex lens of focal length 15 cm; the object is placed at 30 cm.",
         {R"({"f":15.0,"optic":"convex_lens","source":"local","type":"rays","u":30.0})"}},
        {"lens without distance", "A convex lens of focal length 15 cm forms an image.",
         {R"({"f":15.0,"optic":"convex_lens","source":"local","type":"rays","u":24.0})"}},
        {"focal length out of range", "A convex lens of focal length 600 forms an image.",
         {R"({"f":10.0,"optic":"convex_lens","source":"local","type":"rays","u":16.0})"}},
        {"first optic wins, signs ignored",
         "A concave mirror and a convex lens: focal length -12.5 cm, distance of .5 m.",
         {R"({"f":12.5,"optic":"convex_lens","source":"local","type":"rays","u":0.5})"}},
        {"optic without focal or image", "A convex lens is made of glass.", {}},

        // Molecules.
        {"benzene by formula", "Organic compounds include C6H6 and ethanol.",
         {R"({"name":"Benzene","smiles":"c1ccccc1","source":"local","type":"molecule"})"}},
        {"ethanol by name twice", "Organic compounds: ethanol burns, C6 H6 is a ring and ethanol dissolves.",
         {R"({"name":"Ethanol","smiles":"CCO","source":"local","type":"molecule"})"}},
        {"methanol is not ethanol", "Organic compounds: methanol, more methanol and C6H6.",
         {R"({"name":"Benzene","smiles":"c1ccccc1","source":"local","type":"molecule"})"}},
        {"subscript formula not read", "The organic compound C\u2082H\u2084 burns.", {}},
        {"methane only by name", "Organic compounds: methane and CH4, then methane again.",
         {R"({"name":"Methane","smiles":"C","source":"local","type":"molecule"})"}},
        {"formula without a keyword", "C6H6 and C6H6.", {}},

        // Equations.
        {"motion equation", "Velocity after time t:\nv = u + at",
         {R"({"source":"local","tex":"v = u + at","type":"equation"})"}},
        {"times sign", "F = m \u00D7 a", {R"({"source":"local","tex":"F = m \\times  a","type":"equation"})"}},
        {"squares", "x\u00B2 + y\u00B2 = r\u00B2", {R"({"source":"local","tex":"x^2 + y^2 = r^2","type":"equation"})"}},
        {"three long words", "area = length x width", {}},
        {"49 bytes", "y = " + std::string(45, '1'), {}},
        {"48 bytes", "y = " + std::string(44, '1'),
         {R"({"source":"local","tex":"y = )" + std::string(44, '1') + R"(","type":"equation"})"}},
        {"two equals signs", "a = b = c", {}},
        {"forbidden character", "a < b = c", {}},
        {"first qualifying line", "sum = 1 + 2\nq = 5",
         {R"({"source":"local","tex":"sum = 1 + 2","type":"equation"})"}},
    };
    // The table is built at the first call and lives until the program ends, so both tests can
    // hold references into it.
    return cases;
}

// Compares the whole list of summaries for a page, so a missing, extra or reordered diagram fails
// the row.
TEST(DiagramsFromPageText, GoldenTable) {
    for (const Case& c : golden()) {
        const std::vector<Json> specs = from_page_text(c.page);
        Strings got;
        for (const Json& spec : specs) got.push_back(summary(spec));
        // EXPECT goes on after a failure, so one run shows every row that broke, by its name.
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// Uses the same pages for a second rule: a derived specification must already have the form
// validate gives, so validating it changes nothing. This covers what summary hides, such as a
// member of a canned diagram that validate would alter.
TEST(DiagramsFromPageText, EveryResultIsCanonicalAndLocal) {
    for (const Case& c : golden()) {
        for (const Json& spec : from_page_text(c.page)) {
            EXPECT_EQ(spec.value("source", ""), "local") << c.name;
            // "source" is checked on its own above and taken out of a copy, so that the comparison
            // covers just the diagram.
            Json bare = spec;
            bare.erase("source");
            const auto canonical = runtime::diagram::validate(bare);
            // Must stop the test here on failure, since the next line reads the optional.
            ASSERT_TRUE(canonical) << c.name;
            EXPECT_EQ(*canonical, bare) << c.name;
        }
    }
}

// Reads single texts deep inside two canned diagrams, which the golden table names only by their
// heading.
TEST(DiagramsFromPageText, CannedDiagramsKeepTheirTexts) {
    const std::vector<Json> specs = from_page_text("The embryology of week two: the trophoblast.");
    // The size is settled before specs[0] is read, as indexing an empty vector is undefined.
    ASSERT_EQ(specs.size(), 1u);
    // The specifications are const, and on a const value operator[] does not add a missing key:
    // the key has to be there. A changed tree shape can therefore stop the program rather than
    // fail one check.
    const Json& inner = specs[0]["root"]["children"][0];
    EXPECT_EQ(inner["label"], "Inner cell mass");
    EXPECT_EQ(inner["children"][1]["note"], "Forms primary yolk sac");
    EXPECT_EQ(specs[0]["root"]["children"][1]["children"][1]["note"], "Outer invasive multinucleated layer");

    const std::vector<Json> insulin = from_page_text("Insulin receptor signalling");
    ASSERT_EQ(insulin.size(), 1u);
    // Five parts are required before the last one, index 4, is read.
    ASSERT_EQ(insulin[0]["parts"].size(), 5u);
    EXPECT_EQ(insulin[0]["parts"][4]["label"], "Akt / PKB");
    EXPECT_EQ(insulin[0]["parts"][4]["note"], "Promotes GLUT4 translocation");
}

}  // namespace diagram_page_text_test
