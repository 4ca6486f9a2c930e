// Telling JSON structure from string contents without parsing, and the
// nesting bound that keeps outside input off a recursive reader's stack.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "studytext/json_scan.h"

namespace json_scan_test {

using runtime::diagram::json_nesting_within;
using runtime::diagram::JsonStringTracker;

// The bytes of `text` that stand outside every string.
std::string structure_of(std::string_view text) {
    JsonStringTracker strings;
    std::string out;
    for (char c : text)
        if (strings.outside_string(c)) out += c;
    return out;
}

TEST(JsonScan, StringsAndTheirEscapesAreNotStructure) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"a":[1,"}]"]})", "{:[1,]}"},
        {R"({"q":"say \"{\" now","n":2})", "{:,:2}"},
        // An escaped backslash ends the escape; the quote after it closes.
        {R"(["a\\",{}])", "[,{}]"},
        {R"(["\\\"]",[]])", "[,[]]"},
        {R"("open [ to the end)", ""},
        {"{}", "{}"},
    };
    for (const auto& [text, structure] : cases) EXPECT_EQ(structure_of(text), structure) << text;
}

TEST(JsonScan, NestingIsCountedOutsideStrings) {
    const std::string deep = std::string(5, '[') + std::string(5, ']');
    EXPECT_TRUE(json_nesting_within(deep, 5));
    EXPECT_FALSE(json_nesting_within(deep, 4));
    EXPECT_TRUE(json_nesting_within(R"({"a":{"b":[]},"c":[[]]})", 3));
    EXPECT_FALSE(json_nesting_within(R"({"a":{"b":[{}]}})", 3));
    EXPECT_TRUE(json_nesting_within(R"({"s":"[[[[[[[[{{{{"})", 1));
    // Closings without openings do not lend depth to what follows.
    EXPECT_FALSE(json_nesting_within("]]]]" + deep, 4));
    EXPECT_TRUE(json_nesting_within("", 0));
    EXPECT_FALSE(json_nesting_within("[", 0));
}

}  // namespace json_scan_test
