// The forgiving conversions of a record's lenient members, over every kind
// of JSON value: none of them fails, each falls back to its empty value.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "studytext/lenient_value.h"

namespace lenient_value_test {

using nlohmann::json;
using runtime::quiz::lenient_int;
using runtime::quiz::lenient_list;
using runtime::quiz::lenient_text;
using Strings = std::vector<std::string>;

// A number gives its JSON spelling, up to 18446744073709551615, which no signed 64-bit integer
// could hold. Booleans, null, arrays and objects give empty text, even an array whose one element
// is a string.
TEST(LenientText, StringsAsTheyAreNumbersAsTheirJson) {
    const std::pair<json, std::string> cases[] = {
        {"  kept  ", "  kept  "}, {"", ""},     {3, "3"},  {-4, "-4"},         {2.5, "2.5"},
        {18446744073709551615u, "18446744073709551615"}, {nullptr, ""}, {true, ""}, {json::array({"x"}), ""},
        {json::object({{"a", "b"}}), ""},
    };
    // EXPECT_EQ does not stop the loop, so the dumped value tells which row failed.
    for (const auto& [value, text] : cases) EXPECT_EQ(lenient_text(value), text) << value.dump();
}

// The two forms differ: a string is split at commas, while an array's string is trimmed but stays
// one text, so "e, f" is kept whole. Blank pieces are dropped in both. A number counts only inside
// an array: 1 there gives "1", a bare 7 gives an empty list.
TEST(LenientList, StringsSplitAtCommasArraysKeepTheirTexts) {
    const std::pair<json, Strings> cases[] = {
        {" alpha , beta ,, gamma ", {"alpha", "beta", "gamma"}},
        {",", {}},
        {"  ", {}},
        {"one", {"one"}},
        // Unicode white space is trimmed too.
        {"\u00a0x\u2003,\u3000y", {"x", "y"}},
        {json::parse(R"([" a ", "", " ", 1, -2.5, true, null, ["b"], {"c": "d"}, "e, f"])"), {"a", "1", "-2.5", "e, f"}},
        {json::array(), {}},
        {7, {}},
        {nullptr, {}},
        {json::object({{"a", "b"}}), {}},
    };
    for (const auto& [value, list] : cases) EXPECT_EQ(lenient_list(value), list) << value.dump();
}

TEST(LenientInt, SignedIntegersAndExactDecimalStrings) {
    // The lowest value is written as -9223372036854775807 - 1 because 9223372036854775808 does not
    // fit a signed 64-bit literal before the minus applies. The unsigned rows show that the value
    // decides, not the stored type: 2^63-1 is kept, 2^63 gives 0 and is neither clamped nor
    // wrapped.
    const std::pair<json, std::int64_t> cases[] = {
        {12, 12},
        {-7, -7},
        {json(std::int64_t{-9223372036854775807 - 1}), -9223372036854775807 - 1},
        {json(std::uint64_t{9223372036854775807u}), 9223372036854775807},
        {json(std::uint64_t{9223372036854775808u}), 0},
        {"12", 12},
        {"+4", 4},
        {"-4", -4},
        {"-9223372036854775808", -9223372036854775807 - 1},
        {"9223372036854775808", 0},
        {" 12", 0},
        {"12 ", 0},
        {"12a", 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"+-3", 0},
        {"++3", 0},
        {"1.0", 0},
        {3.7, 0},
        {true, 0},
        {nullptr, 0},
        {json::array({4}), 0},
    };
    for (const auto& [value, number] : cases) EXPECT_EQ(lenient_int(value), number) << value.dump();
}

}  // namespace lenient_value_test
