/*
 * Feeds message text to parse_page_message and compares the parsed JSON with the UTF-8 expected.
 * Text that is JSON apart from broken Unicode or extreme nesting must still give a usable object,
 * while text that is not JSON must come back discarded, which callers can tell with
 * is_discarded().
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/page_message.h"

namespace page_message_test {

using shell::Json;
using shell::parse_page_message;

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(PageMessage, HalfASurrogatePairReadsAsTheReplacementCharacter) {
    struct Case {
        const char* escaped;   // the string's JSON text as JSON.stringify writes it
        std::string expected;  // its UTF-8
    };
    const Case cases[] = {
        {R"(half a pair \ud83d end)", "half a pair " + kReplacement + " end"},
        {R"(\ude00 low half first)", kReplacement + " low half first"},
        {R"(cut at the end \uD83D)", "cut at the end " + kReplacement},
        {R"(\ud83d\u0041)", kReplacement + "A"},
        {R"(\ud83d\ud83d\ude00)", kReplacement + "\xF0\x9F\x98\x80"},
        {R"(\ude00\ud83d)", kReplacement + kReplacement},
        {R"(whole \ud83d\ude00 pair)", "whole \xF0\x9F\x98\x80 pair"},
        {R"(\\ud83d is not an escape)", "\\ud83d is not an escape"},
        {R"(\"\ud83d\")", "\"" + kReplacement + "\""},
        {R"(\u00e9\n)", "\xC3\xA9\n"},
    };
    for (const auto& c : cases) {
        std::string text = std::string(R"({"token":"t","cmd":"debug_log","args":{"msg":")") + c.escaped + "\"}}";
        Json message = parse_page_message(text);
        ASSERT_TRUE(message.is_object()) << c.escaped;
        EXPECT_EQ(message["args"]["msg"], c.expected) << c.escaped;
        EXPECT_EQ(message["token"], "t");
        EXPECT_EQ(message["cmd"], "debug_log");
    }
}

TEST(PageMessage, KeysAndInvalidBytesAreMendedToo) {
    // The literal is split before b because b is a hex digit and would otherwise join the \xBD
    // escape.
    Json message = parse_page_message(R"({"\ud83d":1,"raw":")" + std::string("a\xED\xA0\xBD" "b") + "\"}");
    ASSERT_TRUE(message.is_object());
    EXPECT_EQ(message[kReplacement], 1);
    std::string raw = message["raw"];
    // How many replacement characters stand between a and b is left open.
    EXPECT_TRUE(raw.starts_with("a" + kReplacement) && raw.ends_with(kReplacement + "b")) << raw;
}

TEST(PageMessage, TextThatIsNotJsonIsDiscarded) {
    for (const char* text : {"", "{", "{\"cmd\":\"x\"", "not json", "{\"a\":\"\\ud83d}", "{\"a\":\"\\uZZZZ\"}"})
        EXPECT_TRUE(parse_page_message(text).is_discarded()) << text;
}

TEST(PageMessage, DeepNestingIsLeftOut) {
    std::string deep = std::string(300, '[') + std::string(300, ']');
    Json message = parse_page_message(R"({"cmd":"x","args":{"deep":)" + deep + "}}");
    ASSERT_TRUE(message.is_object());
    EXPECT_EQ(message["cmd"], "x");
    // Counts the steps down to the innermost array; all 300 levels kept would give 299.
    const Json* inner = &message["args"]["deep"];
    int depth = 0;
    while (inner->is_array() && !inner->empty()) {
        inner = &inner->front();
        ++depth;
    }
    EXPECT_LT(depth, 256);
}

}  // namespace page_message_test
