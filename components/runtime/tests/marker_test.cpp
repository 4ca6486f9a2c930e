// The diagram line and teaching-notes marker of a streamed reply: what may be
// spoken so far, the JSON object after the marker, and the diagram check.
#include <gtest/gtest.h>

#include <string>

#include "runtime/diagram/marker.h"
#include "runtime/diagram/parse.h"
#include "runtime/narration/script.h"

namespace {

using runtime::diagram::parse;
using runtime::diagram::safe_speak_len;
using runtime::diagram::split_marker;
using runtime::narration::speakable_script_len;

struct LenCase {
    std::string text;
    size_t diagram;   // safe_speak_len
    size_t script;    // speakable_script_len
};

TEST(SpeakableLength, StopsAtTheFirstMarkerOrAPartialOneAtTheEnd) {
    const LenCase cases[] = {
        {"", 0, 0},
        {"Plain text.", 11, 11},
        {"Say this. @@DIAGRAM {}", 10, 10},
        {"A @@DIAGRAM b @@DIAGRAM", 2, 2},
        {"Say this. @", 10, 10},
        {"Say this. @@DIAGRA", 10, 10},
        {"Say this. @@TEACH", 17, 10},
        {"Say this. @@TEACHING_NOTE", 25, 10},
        {"Say this. @@TEACHING_NOTES notes. @@DIAGRAM {}", 34, 10},
        {"@@DIAGRAM then @@TEACHING_NOTES", 0, 0},
        {"Say. @@TEACHING_NOTES x @", 24, 5},
        // An "@" inside the text that does not start a marker is spoken.
        {"Mail a@b.c now", 14, 14},
        {"Ends in @@x", 11, 11},
        // Multi-byte text before a partial marker stays whole.
        {"caf\xC3\xA9 @@", 6, 6},
        {"\xE0\xA4\x95\xE0\xA5\xA4@@DIAG", 6, 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(safe_speak_len(c.text), c.diagram) << c.text;
        EXPECT_EQ(speakable_script_len(c.text), c.script) << c.text;
    }
}

TEST(SplitMarker, SpokenTextAndTheFirstWholeObject) {
    struct Case {
        std::string text;
        std::string spoken;
        std::optional<std::string> json;
    };
    const Case cases[] = {
        {"No diagram here.  ", "No diagram here.  ", std::nullopt},
        {"Look. \n @@DIAGRAM {\"a\":1} after", "Look.", "{\"a\":1}"},
        {"  Look.\xE2\x80\x83@@DIAGRAM{\"a\":{\"b\":[1,2]}}", "  Look.", "{\"a\":{\"b\":[1,2]}}"},
        {"Look. @@DIAGRAM {\"a\":{\"b\":1}", "Look.", std::nullopt},
        {"Look. @@DIAGRAM", "Look.", std::nullopt},
        {"@@DIAGRAM {}", "", "{}"},
        // Braces and quotes inside strings do not count.
        {"x @@DIAGRAM {\"t\":\"} {\"}", "x", "{\"t\":\"} {\"}"},
        {"x @@DIAGRAM {\"t\":\"a\\\"}\"}", "x", "{\"t\":\"a\\\"}\"}"},
        {"x @@DIAGRAM {\"t\":\"a\\\\\"}", "x", "{\"t\":\"a\\\\\"}"},
        // Only the first marker and the first object after it.
        {"x @@DIAGRAM text {\"a\":1} {\"b\":2} @@DIAGRAM {\"c\":3}", "x", "{\"a\":1}"},
    };
    for (const auto& c : cases) {
        auto split = split_marker(c.text);
        EXPECT_EQ(split.spoken, c.spoken) << c.text;
        EXPECT_EQ(split.json, c.json) << c.text;
    }
}

TEST(DiagramParse, AcceptsOnlyAJsonObject) {
    EXPECT_TRUE(parse("{\"type\":\"flow\",\"nodes\":[\"a\",\"b\"]}"));
    EXPECT_EQ(parse("{\"a\": [1, {\"b\": null}]}")->at("a").at(1).at("b"), nullptr);
    for (const char* bad : {"", "[1,2]", "\"text\"", "42", "{", "{\"a\":1} trailing", "{a:1}", "{\"a\":\"\xFF\"}"}) {
        EXPECT_FALSE(parse(bad)) << bad;
    }
    // Deep nesting is refused without recursing into it.
    std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_FALSE(parse(deep));
    std::string fine = "{\"a\":" + std::string(40, '[') + std::string(40, ']') + "}";
    EXPECT_TRUE(parse(fine));
}

}  // namespace
