// The compact record writer: separators, floats and held values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "common/json_writer.h"

namespace json_writer_test {

// The writer appends, so each call starts from an empty string to get the text of one value alone.
std::string f32_text(float value) {
    std::string out;
    common::append_json_f32(out, value);
    return out;
}

TEST(JsonWriter, FloatsAreTheShortestTextThatReadsBack) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {1.0f, "1"},  // a whole float has no fraction part
        {0.1f, "0.1"},
        {-2.5f, "-2.5"},
        {0.0f, "0"},
        {-0.0f, "-0"},
        {1e20f, "1e+20"},
        {123456.79f, "123456.79"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::nanf(""), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
    };
    // The text is compared exactly. That is the only check on the sign of -0, since -0 equals 0 as
    // a float.
    for (const auto& c : cases) {
        EXPECT_EQ(f32_text(c.value), c.text) << c.value;
        // NaN and the infinities have no JSON number form and become null, so there is nothing to
        // read back.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(std::strtof(c.text, nullptr), c.value) << c.text;
            EXPECT_TRUE(nlohmann::json::accept(c.text)) << c.text;
        }
    }
}

TEST(JsonWriter, MembersKeepTheOrderTheyAreWrittenIn) {
    std::string out;
    common::JsonWriter w(out);
    w.begin_array();
    // The largest unsigned 64-bit value must come out in full, without passing through a signed or
    // floating type.
    w.begin_object().key("z").i64(-1).key("a").u64(18446744073709551615u).key("m").null().end_object();
    w.begin_object().end_object();
    w.begin_array().end_array();
    w.string_list({"x", "y"}).optional_string(std::nullopt).optional_i64(4).boolean(false).f32(0.5f);
    // Keys of a parsed value come out sorted, as nlohmann::json holds them: "b", "a" turns into
    // "a", "b". The writer's own keys above stay as z, a, m. Here 2.0 also keeps its fraction,
    // unlike a whole float given to f32.
    w.json(nlohmann::json::parse(R"({"b":{"d":1,"c":2.0},"a":null})"));
    w.end_array();
    EXPECT_EQ(out, R"([{"z":-1,"a":18446744073709551615,"m":null},{},[],["x","y"],null,4,false,0.5,)"
                   R"({"a":null,"b":{"c":2.0,"d":1}}])");
    EXPECT_TRUE(nlohmann::json::accept(out));
}

TEST(JsonWriter, KeysAreEscapedLikeValues) {
    std::string out;
    common::JsonWriter(out).begin_object().key("a\"b\n").string("\x02").end_object();
    EXPECT_EQ(out, R"({"a\"b\n":"\u0002"})");
}

}  // namespace json_writer_test
