// The tutor record reader on a record of its own that holds every field
// kind: both record forms, each kind's range and refusals, the three text
// shapes, error positions, the nesting allowance, and the same rules over an
// already parsed value.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/unicode.h"
#include "studytext/record_reader.h"

namespace record_reader_test {

using namespace runtime::quiz;
using K = FieldKind;
using Strings = std::vector<std::string>;

constexpr std::array<FieldSpec, 9> kSampleFields{{
    {"name", K::Text},
    {"tags", K::TextList},
    {"level", K::U8},
    {"count", K::U64},
    {"offset", K::I64},
    {"note", K::OptionalText},
    {"hint", K::LenientText},
    {"steps", K::LenientList},
    {"page", K::LenientInt},
}};
constexpr RecordSpec kSample{"Sample", kSampleFields};

struct Sample {
    std::string name;
    Strings tags;
    std::uint64_t level = 0;
    std::uint64_t count = 0;
    std::int64_t offset = 0;
    std::optional<std::string> note;
    std::string hint;
    Strings steps;
    std::int64_t page = 0;
    bool operator==(const Sample&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sample& s) {
    return out << nlohmann::json{{"name", s.name}, {"tags", s.tags},   {"level", s.level},
                                 {"count", s.count}, {"offset", s.offset}, {"note", s.note ? *s.note : "(none)"},
                                 {"hint", s.hint}, {"steps", s.steps}, {"page", s.page}}
                      .dump();
}

Sample sample_of(FieldValues values) {
    return {values.text(0), values.list(1),          values.u64(2),  values.u64(3), values.i64(4),
            values.optional_text(5), values.text(6), values.list(7), values.i64(8)};
}

std::vector<Sample> samples_of(std::vector<FieldValues> records) {
    std::vector<Sample> out;
    for (FieldValues& values : records) out.push_back(sample_of(std::move(values)));
    return out;
}

// The one record a text holds, or the error's text.
using Read = std::variant<Sample, std::string>;

Read read_one(std::string_view text, TextShape shape = TextShape::One) {
    auto records = read_record_text(text, kSample, shape);
    if (!records) return records.error().display();
    if (records->size() != 1) return "(" + std::to_string(records->size()) + " records)";
    return sample_of(std::move(records->front()));
}

std::string error_of(std::string_view text, TextShape shape = TextShape::One) {
    auto records = read_record_text(text, kSample, shape);
    return records ? "(read)" : records.error().display();
}

std::string value_error_of(const nlohmann::json& value, TextShape shape = TextShape::One) {
    auto records = read_record_value(value, kSample, shape);
    return records ? "(read)" : records.error().display();
}

// The five required members; `rest` is put after them.
std::string with_required(std::string_view rest = "") {
    return std::string(R"({"name":"n","tags":[],"level":0,"count":0,"offset":0)") + std::string(rest) + "}";
}

const Sample kBare{.name = "n"};

TEST(RecordReader, ObjectAndArrayFormsReadTheSameRecord) {
    const Sample full{"Cells", {"bio", "lab"}, 255, 18446744073709551615u, -9223372036854775807 - 1,
                      "kept  ", "a hint", {"one", "two"}, 12};
    const std::string object =
        R"({"page":"12","steps":"one, two","hint":"a hint","note":"kept  ","offset":-9223372036854775808,)"
        R"("count":18446744073709551615,"level":255,"tags":["bio","lab"],"name":"Cells"})";
    const std::string array =
        R"(["Cells",["bio","lab"],255,18446744073709551615,-9223372036854775808,"kept  ","a hint",["one","two"],12])";
    EXPECT_EQ(read_one(object), (Read(full)));
    EXPECT_EQ(read_one(array), (Read(full)));

    // Unknown members are skipped whole, whatever they hold and however often
    // they come; a missing optional or lenient member takes its default.
    const std::string skipping = with_required(
        R"(,"extra":{"deep":[1,{"s":"}]\"{"}],"n":null},"extra":[[[]]],"Name":"other","n\u0061me2":1)");
    EXPECT_EQ(read_one(skipping), (Read(kBare)));
    EXPECT_EQ(read_one(with_required(R"(,"note":null)")), (Read(kBare)));

    // The array form may leave out only the lenient members at its end.
    Sample noted = kBare;
    noted.note = "x";
    EXPECT_EQ(read_one(R"(["n",[],0,0,0,"x"])"), (Read(noted)));
    EXPECT_EQ(read_one(R"(["n",[],0,0,0,null,"h"])"), (Read(Sample{.name = "n", .hint = "h"})));
    EXPECT_EQ(error_of(R"(["n",[],0,0,0])"), "invalid length 5, expected struct Sample with 9 elements at line 1 column 14");
    EXPECT_EQ(error_of(R"(["n",[],0,0,0,null,"","",0,"more"])"),
              "invalid length 10, expected struct Sample with 9 elements at line 1 column 33");
}

TEST(RecordReader, LenientMembersTakeAnyValue) {
    struct Case {
        const char* members;
        Sample expected;
    };
    const Case cases[] = {
        {R"(,"hint":3,"steps":[" a ",["b"],{"c":"d"},2,"e"],"page":"-7")",
         {.name = "n", .hint = "3", .steps = {"a", "2", "e"}, .page = -7}},
        {R"(,"hint":{"x":"y"},"steps":{"a":["b"]},"page":[7])", kBare},
        {R"(,"hint":["x"],"steps":null,"page":{"p":1})", kBare},
        {R"(,"hint":null,"steps":true,"page":2.0)", kBare},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_one(with_required(c.members)), (Read(c.expected))) << c.members;
}

struct ErrorCase {
    const char* members;  // after the required ones, replacing one of them
    const char* error;
};

// Each strict kind's range and the values it refuses. The replaced member
// comes last, so that every position is the end of its value.
TEST(RecordReader, StrictKindsRefuseWhatTheyDoNotHold) {
    const ErrorCase cases[] = {
        {R"("level":256)", "invalid value: integer `256`, expected u8"},
        {R"("level":-1)", "invalid value: integer `-1`, expected u8"},
        {R"("level":true)", "invalid type: boolean `true`, expected u8"},
        {R"("count":1.0)", "invalid type: floating point `1.0`, expected u64"},
        {R"("count":-5)", "invalid value: integer `-5`, expected u64"},
        {R"("count":"5")", "invalid type: string \"5\", expected u64"},
        {R"("offset":9223372036854775808)", "invalid value: integer `9223372036854775808`, expected i64"},
        {R"("offset":2.5e3)", "invalid type: floating point `2500.0`, expected i64"},
        {R"("name":{})", "invalid type: map, expected a string"},
        {R"("name":null)", "invalid type: null, expected a string"},
        {R"("tags":null)", "invalid type: null, expected a sequence"},
        {R"("tags":{"a":"b"})", "invalid type: map, expected a sequence"},
        {R"("tags":["a",["b"]])", "invalid type: sequence, expected a string"},
        {R"("tags":["a",1])", "invalid type: integer `1`, expected a string"},
        {R"("note":5)", "invalid type: integer `5`, expected a string"},
        {R"("note":["x"])", "invalid type: sequence, expected a string"},
    };
    const std::string required[] = {R"("name":"n")", R"("tags":[])", R"("level":0)", R"("count":0)", R"("offset":0)"};
    for (const ErrorCase& c : cases) {
        const std::string_view replaced(c.members, std::string_view(c.members).find(':'));
        std::string text = "{";
        for (const std::string& member : required)
            if (!member.starts_with(replaced)) text += member + ",";
        text += c.members;
        text += "}";
        const std::string error = error_of(text);
        EXPECT_TRUE(error.starts_with(std::string(c.error) + " at line 1 column ")) << text << ": " << error;
        EXPECT_EQ(value_error_of(nlohmann::json::parse(text)), c.error) << text;
    }

    // The ends of each range, and a minus zero, are taken.
    Sample ends = kBare;
    ends.level = 255;
    ends.offset = -9223372036854775807 - 1;
    EXPECT_EQ(read_one(R"({"name":"n","tags":[],"level":255,"count":-0,"offset":-9223372036854775808})"),
              (Read(ends)));
}

TEST(RecordReader, RequiredAndRepeatedMembers) {
    EXPECT_EQ(error_of("{}"), "missing field `name` at line 1 column 2");
    EXPECT_EQ(error_of(R"({"offset":0,"count":0,"level":0,"tags":[]})"), "missing field `name` at line 1 column 42");
    EXPECT_EQ(error_of(R"({"name":"n","tags":[],"level":0,"count":0})"), "missing field `offset` at line 1 column 42");
    // Refused when the second name is met, before its value is read.
    EXPECT_EQ(error_of(R"({"name":"n","name":)"), "duplicate field `name` at line 1 column 18");
    EXPECT_EQ(error_of(with_required(R"(,"page":1,"page":2)")), "duplicate field `page` at line 1 column 68");
}

TEST(RecordReader, TextShapes) {
    // One record, or none for a null where the shape allows it.
    EXPECT_EQ(error_of("null"), "invalid type: null, expected struct Sample at line 1 column 4");
    EXPECT_EQ(read_one(" null ", TextShape::OneOrNull), (Read("(0 records)")));
    EXPECT_EQ(read_one(with_required(), TextShape::OneOrNull), (Read(kBare)));
    EXPECT_EQ(error_of("[]", TextShape::OneOrNull),
              "invalid length 0, expected struct Sample with 9 elements at line 1 column 2");
    EXPECT_EQ(error_of(R"("n")", TextShape::OneOrNull), "invalid type: string \"n\", expected struct Sample at line 1 column 3");

    // A list: its records in order, in either form; any other element, or
    // any other value, refuses the whole list.
    auto list = read_record_text(" [ " + with_required() + R"( , ["m",["t"],1,2,3,"x"] ] )", kSample, TextShape::List);
    ASSERT_TRUE(list) << list.error().display();
    Sample second{"m", {"t"}, 1, 2, 3, "x"};
    EXPECT_EQ(samples_of(std::move(*list)), (std::vector<Sample>{kBare, second}));
    auto empty = read_record_text("[]", kSample, TextShape::List);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(error_of("[" + with_required() + ",null]", TextShape::List),
              "invalid type: null, expected struct Sample at line 1 column 59");
    EXPECT_EQ(error_of("[[[]]]", TextShape::List), "invalid type: sequence, expected a string at line 1 column 3");
    EXPECT_EQ(error_of(with_required(), TextShape::List), "invalid type: map, expected a sequence at line 1 column 1");
    EXPECT_EQ(error_of("3", TextShape::List), "invalid type: integer `3`, expected a sequence at line 1 column 1");

    // Nothing but white space after the value.
    EXPECT_EQ(error_of(with_required() + " \n x"), "trailing characters at line 2 column 2");
    EXPECT_EQ(error_of("null null", TextShape::OneOrNull), "trailing characters at line 1 column 6");
}

// A refused number is placed at its last digit, whatever the lexer read to
// see it end; lines count from 1 and columns in bytes.
TEST(RecordReader, ErrorPositions) {
    for (const char* text : {R"({"level":300})", R"({"level":300 })", R"({"level":300,)", R"({"level":300)"})
        EXPECT_EQ(error_of(text), "invalid value: integer `300`, expected u8 at line 1 column 12") << text;
    EXPECT_EQ(error_of("{\n\"name\":\"\u00e9\",\r\n  \"level\": -1\n}"),
              "invalid value: integer `-1`, expected u8 at line 3 column 13");
    EXPECT_EQ(error_of(R"({"name":"é","level":-1})"), "invalid value: integer `-1`, expected u8 at line 1 column 23");

    // The JSON reader's own refusals keep its words, without its prefix, and
    // end with the position too; a broken byte it quotes is replaced.
    const char* malformed[] = {"", "{", R"({"name":"n",})", "{\"name\":\"\xc3\"}", R"({"name":tru})", "[1,]", "\xef\xbb"};
    for (const char* text : malformed) {
        const std::string error = error_of(text);
        EXPECT_NE(error.find(" at line 1 column "), std::string::npos) << text << ": " << error;
        EXPECT_EQ(error.find("json.exception"), std::string::npos) << error;
        EXPECT_EQ(error.find("parse error"), std::string::npos) << error;
        EXPECT_TRUE(common::is_valid_utf8(error)) << error;
    }
}

// Read levels count from the outermost value; a skipped member's value is
// not counted in a text.
TEST(RecordReader, NestingAllowance) {
    auto nested_steps = [](std::size_t levels, std::string_view member = "steps") {
        // The record is the first level.
        const std::string value = std::string(levels - 1, '[') + std::string(levels - 1, ']');
        return with_required(",\"" + std::string(member) + "\":" + value);
    };
    EXPECT_EQ(error_of(nested_steps(127)), "(read)");
    EXPECT_TRUE(error_of(nested_steps(128)).starts_with("recursion limit exceeded at line 1 column ")) << error_of(nested_steps(128));
    EXPECT_EQ(error_of(nested_steps(4000, "unknown")), "(read)");
    EXPECT_EQ(error_of("[" + nested_steps(126) + "]", TextShape::List), "(read)");
    EXPECT_TRUE(error_of("[" + nested_steps(127) + "]", TextShape::List).starts_with("recursion limit exceeded"));

    // A parsed value is bounded whole, skipped members included.
    EXPECT_EQ(value_error_of(nlohmann::json::parse(nested_steps(127))), "(read)");
    EXPECT_EQ(value_error_of(nlohmann::json::parse(nested_steps(128))), "recursion limit exceeded");
    EXPECT_EQ(value_error_of(nlohmann::json::parse(nested_steps(200, "unknown"))), "recursion limit exceeded");
}

// A parsed value is read by the same rules, member by member in the value's
// own order; an array longer than the record is read to its end first.
TEST(RecordReader, ParsedValues) {
    const nlohmann::json object = nlohmann::json::parse(with_required(R"(,"note":"x","extra":[{}],"steps":"a,b")"));
    auto read = read_record_value(object, kSample, TextShape::One);
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(samples_of(std::move(*read)), (std::vector<Sample>{{"n", {}, 0, 0, 0, "x", "", {"a", "b"}}}));

    auto none = read_record_value(nullptr, kSample, TextShape::OneOrNull);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    const std::pair<const char*, const char*> cases[] = {
        {R"(["n",[],0,0,0,null,"","",0,"more",[[1]]])", "invalid length 11, expected fewer elements in array"},
        {R"(["n",[],0,0,0])", "invalid length 5, expected struct Sample with 9 elements"},
        {R"({"tags":[],"level":0,"count":0,"offset":0})", "missing field `name`"},
        {"null", "invalid type: null, expected struct Sample"},
    };
    for (const auto& [value, error] : cases) EXPECT_EQ(value_error_of(nlohmann::json::parse(value)), error) << value;
    EXPECT_EQ(value_error_of(nlohmann::json::parse(R"(["x"])"), TextShape::List),
              "invalid type: string \"x\", expected struct Sample");

    // A value the program built may hold bytes that are not UTF-8; the error
    // that quotes them is still text.
    nlohmann::json broken = nlohmann::json::parse(with_required());
    broken["level"] = std::string("a\xff");
    const std::string error = value_error_of(broken);
    EXPECT_TRUE(error.starts_with("invalid type: string \"a")) << error;
    EXPECT_TRUE(common::is_valid_utf8(error)) << error;
}

}  // namespace record_reader_test
