// The tutor's SVG drawings: the code fence around them, and the allow-list
// that lets plain drawing through and refuses scripts, event handlers,
// foreign content and every reference that leaves the drawing.
#include <gtest/gtest.h>

#include <string>

#include "diagram/svg_markup.h"
#include "diagram/validate.h"

namespace diagram_svg_test {

using runtime::diagram::Json;
using runtime::diagram::svg_markup_allowed;

// One drawing that gathers what the allow-list has to let through: an XML declaration and a
// comment ahead of the root, both namespace declarations, attributes in either kind of quote,
// inline style, and references that stay inside the drawing. Those references are spelt three
// ways: url(#g), url( '#m' ) with spaces and quotes, and &#35;m, which decodes to #m. The direct
// check and the fenced round trip further down both use this string, so a construct added here is
// tested in both.
const std::string kLabelledDrawing =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a labelled heart -->\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" viewBox=\"0 0 200 100\">"
    "<title>Heart</title>"
    "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#f00\"/></linearGradient>"
    "<marker id=\"m\" markerWidth=\"10\" markerHeight=\"10\" refX=\"9\" refY=\"5\" orient=\"auto\">"
    "<path d=\"M0,0 L10,5 L0,10 z\"/></marker></defs>"
    "<g transform=\"translate(10,10)\" font-family=\"sans-serif\" style=\"fill: #333; stroke-width: 2\">"
    "<rect width=\"80\" height=\"40\" rx=\"4\" fill=\"url(#g)\" stroke=\"#333\"/>"
    "<text x='40' y='25' text-anchor=\"middle\">Left &amp; right atrium <tspan dy=\"12\">(top)</tspan></text>"
    "<line x1=\"80\" y1=\"20\" x2=\"120\" y2=\"20\" stroke=\"black\" marker-end=\"url( '#m' )\"/>"
    "<use href=\"#m\" xlink:href=\"&#35;m\" />"
    "</g></svg>";

TEST(DiagramSvg, PlainDrawingPassesAndEverythingElseIsRefused) {
    EXPECT_TRUE(svg_markup_allowed(kLabelledDrawing));
    // Words around the root element and a bare > among them are accepted, whereas a bare < in text
    // is refused in the list below.
    EXPECT_TRUE(svg_markup_allowed("Here it is: <svg></svg> > done"));

    // Each entry should be wrong in one way, so that its refusal can be put down to that
    // construct. The link and image entries point at the local #x, which shows that the element
    // itself is refused and not its target. Several entries hide a reference behind an encoding:
    // &#x6A; decodes to j, &#x68; to h, and the CSS escape \72 to r, so u\72l reads as url.
    const char* refused[] = {
        "<svg><script>alert(1)</script></svg>",
        "<svg><SCRIPT/></svg>",
        "<svg><svg:script/></svg>",
        "<svg onload=\"alert(1)\"></svg>",
        "<svg><rect onclick='x()'/></svg>",
        "<svg><foreignObject><div/></foreignObject></svg>",
        "<svg><style>rect{fill:red}</style></svg>",
        "<svg><a href=\"#x\"><text>x</text></a></svg>",
        "<svg><image href=\"#x\"/></svg>",
        "<svg><animate attributeName=\"href\" to=\"javascript:alert(1)\"/></svg>",
        // References that leave the drawing, however they are spelt.
        "<svg><use href=\"https://example.com/a.svg#x\"/></svg>",
        "<svg><use xlink:href=\"javascript:alert(1)\"/></svg>",
        "<svg><use href=\"&#x6A;avascript:alert(1)\"/></svg>",
        "<svg><use href=\" #x\"/></svg>",
        "<svg><rect fill=\"url(http://example.com/p)\"/></svg>",
        "<svg><rect fill=\"URL(//example.com/p)\"/></svg>",
        "<svg><rect fill=\"url(&#x68;ttp://example.com/p)\"/></svg>",
        "<svg><rect style=\"fill:url(https://example.com/p)\"/></svg>",
        "<svg><rect style=\"background:image-set('x.png' 1x)\"/></svg>",
        "<svg><rect fill=\"u\\72l(x)\"/></svg>",
        "<svg><rect fill=\"&bogus;\"/></svg>",
        "<svg xmlns=\"http://www.w3.org/1999/xhtml\"></svg>",
        "<svg xml:base=\"http://example.com/\"></svg>",
        // Declarations and constructs an HTML parser reads differently.
        "<!DOCTYPE svg [<!ENTITY x \"y\">]><svg></svg>",
        "<?xml-stylesheet href=\"http://example.com/s.css\"?><svg></svg>",
        "<svg><title><![CDATA[ ><img src=x onerror=alert(1)> ]]></title></svg>",
        "<svg><!--> <img src=x onerror=alert(1)> --></svg>",
        "<svg><!-- a -- b --></svg>",
        // Not well formed.
        "<svg><text>a < b</text></svg>",
        "<svg><rect width=10/></svg>",
        "<svg><rect x=\"1\" y=\"2\"",
        "<svg></svg",
        "<svg><rect fill=\"red></svg>",
        "<svg><text>\xFF</text></svg>",
    };
    // The markup is streamed into the message because the loop goes on after a failure and the
    // entry could not be told apart otherwise.
    for (const char* markup : refused) EXPECT_FALSE(svg_markup_allowed(markup)) << markup;
}

TEST(DiagramSvg, CodeFenceRemoval) {
    struct Case {
        std::string text;
        std::string kept;
    };
    // The opening fence goes only together with the line it stands on, so in the one-line case the
    // leading backticks stay while the closing ones are removed. A missing closing fence is
    // tolerated, and backticks in the middle of the markup are left alone.
    const Case cases[] = {
        {"```svg\n<svg></svg>\n```\n", "<svg></svg>"},
        {"  <svg></svg>  ", "<svg></svg>"},
        {"```\n<svg></svg>", "<svg></svg>"},
        {"```<svg></svg>```", "```<svg></svg>"},
        {"``", "``"},
        {"<svg>```</svg>", "<svg>```</svg>"},
    };
    for (const auto& c : cases) EXPECT_EQ(runtime::diagram::strip_code_fence(c.text), c.kept) << c.text;
}

TEST(DiagramSvg, SpecificationsCarryOnlyAllowedMarkup) {
    auto svg_spec = [](const std::string& markup) { return Json{{"t", "svg"}, {"svg", markup}}; };
    // The language tag on the fence is xml here, and the markup must still come back byte for
    // byte, with its declaration, comment and character references unchanged.
    auto plain = runtime::diagram::validate(svg_spec("```xml\n" + kLabelledDrawing + "\n```"));
    // A fatal check, since the next line dereferences the result.
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->at("svg"), kLabelledDrawing);
    EXPECT_FALSE(runtime::diagram::validate(svg_spec("<svg><script>fetch('x')</script></svg>")));
    EXPECT_FALSE(runtime::diagram::validate(svg_spec("<svg><circle r=\"4\" onload=\"x()\"/></svg>")));
    EXPECT_FALSE(runtime::diagram::validate(svg_spec("<svg><use href=\"file:///etc/passwd\"/></svg>")));
    // Element names count by case: an upper-case root is not taken for a drawing.
    EXPECT_FALSE(runtime::diagram::validate(svg_spec("<SVG></SVG>")));
}

}  // namespace diagram_svg_test
