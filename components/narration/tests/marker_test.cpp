// The diagram line and teaching-notes marker of a streamed reply: what may be
// spoken so far, the JSON object after the marker, and the spoken sentence a
// diagram's anchor belongs to.
#include <gtest/gtest.h>

#include <string>

#include "diagram/marker.h"
#include "narration/script.h"

namespace marker_test {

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
        // A code fence around the object, and words before it, are dropped.
        {"One sentence.  \n@@DIAGRAM ```json\n{\"t\":\"eq\"}\n```\nBye.", "One sentence.", "{\"t\":\"eq\"}"},
        {"Look. @@DIAGRAM see below", "Look.", std::nullopt},
        // Only the first marker and the first object after it.
        {"x @@DIAGRAM text {\"a\":1} {\"b\":2} @@DIAGRAM {\"c\":3}", "x", "{\"a\":1}"},
    };
    for (const auto& c : cases) {
        auto split = split_marker(c.text);
        EXPECT_EQ(split.spoken, c.spoken) << c.text;
        EXPECT_EQ(split.json, c.json) << c.text;
    }
}

TEST(AnchorSentence, BestShareOfTheAnchorWordsFromHalfOn) {
    using Sentences = std::vector<std::string>;
    struct Case {
        Sentences sentences;
        std::optional<std::string> anchor;
        std::optional<size_t> index;
    };
    const Sentences two = {"Water vapour rises from the sea.", "Then water vapour condenses into clouds."};
    const Case cases[] = {
        // Four anchor words: the first sentence holds two (0.5), the second all four.
        {two, "water vapour condenses clouds", 1},
        {{two[0]}, "water vapour condenses clouds", 0},
        // Case and punctuation do not count, short words are dropped, repeats count.
        {two, "THE water-VAPOUR of it", 0},
        {two, "clouds, clouds, sea", 1},
        {two, "a of in to", std::nullopt},
        {two, "", std::nullopt},
        {two, std::nullopt, std::nullopt},
        {{}, "water vapour", std::nullopt},
        // 4 of 9 words is under half; 4 of 8 is enough.
        {{"one two three four"}, "one three four five six seven eight nine two", std::nullopt},
        {{"one three four five"}, "one three four five six seven eight nine", 0},
        // Equal scores: the earlier sentence.
        {{"Nothing here.", "Salt dissolves in water.", "Salt dissolves quickly."}, "salt dissolves", 1},
        // Lower-casing beyond ASCII, and letters of other scripts: a single
        // Devanagari letter is three bytes and counts as a word.
        {{"Stra\xC3\x9F" "e", "\xC3\x9C" "BER ALLES"}, "\xC3\xBC" "ber", 1},
        {{"x", "\xE0\xA4\x95 \xE0\xA4\x96"}, "\xE0\xA4\x95", 1},
        {{"state-of-the-art"}, "State of the art", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runtime::diagram::anchor_sentence(c.sentences, c.anchor), c.index) << c.anchor.value_or("(none)");
    }
}

}  // namespace marker_test
