// Tutor records read from an already parsed value (command arguments), the
// record writers of command replies, and the stored related-book settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quiz/related_books.h"
#include "quiz/records.h"

namespace argument_records_test {

using namespace runtime::quiz;
using nlohmann::json;

// A successful read gives "(read)", so a case that should have failed shows up as a text mismatch
// instead of reaching for an error that is not there.
template <class T>
std::string error_of(const common::Result<T>& result) {
    return result ? "(read)" : result.error().display();
}

// The readers here take an already parsed value, so the expected messages carry no line or column.
// Both forms of a record are covered: an object with named members and an array read by position.
TEST(ArgumentRecords, SameRulesWithoutPositions) {
    // Members may come in any order, and the unknown "extra" is skipped together with everything
    // nested in it.
    auto question = quiz_question_from_value(
        json::parse(R"({"page":2,"extra":[[[{}]]],"question":"Q","choices":["a","b"],"answer":1,"explanation":"e"})"));
    ASSERT_TRUE(question) << question.error().display();
    EXPECT_EQ(*question, (QuizQuestion{"Q", {"a", "b"}, 1, "e", 2}));
    // The array order is question, choices, answer, explanation, page. A page of -3 is read as it
    // stands, so the reader does not check that a page exists.
    auto array_form = quiz_question_from_value(json::parse(R"(["Q",["a"],0,"e",-3])"));
    ASSERT_TRUE(array_form) << array_form.error().display();
    EXPECT_EQ(*array_form, (QuizQuestion{"Q", {"a"}, 0, "e", -3}));

    struct Case {
        const char* value;
        const char* error;
    };
    // The answer is unsigned, which splits the number errors in two: -1 is an integer out of range
    // and so an invalid value, while 1.5 is an invalid type. A short array is reported with the
    // length needed, a long one with its full length of 7.
    const Case question_cases[] = {
        {R"({"question":"Q","choices":[],"answer":0,"page":1})", "missing field `explanation`"},
        {R"({"question":"Q","choices":[],"answer":-1,"explanation":"e","page":1})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"question":"Q","choices":[],"answer":1.5,"explanation":"e","page":1})",
         "invalid type: floating point `1.5`, expected u64"},
        {R"(["Q",["a"],0,"e"])", "invalid length 4, expected struct QuizQuestion with 5 elements"},
        {R"(["Q",["a"],0,"e",1,"more",{}])", "invalid length 7, expected fewer elements in array"},
        // The members are read before the length is judged.
        {R"(["Q",["a"],0,"e","1",2])", "invalid type: string \"1\", expected i64"},
        {R"("Q")", "invalid type: string \"Q\", expected struct QuizQuestion"},
    };
    for (const Case& c : question_cases) EXPECT_EQ(error_of(quiz_question_from_value(json::parse(c.value))), c.error);

    // One list may mix the object and array forms, and equal ranges are kept rather than merged.
    auto ranges = quiz_page_ranges_from_value(json::parse(R"([{"start":2,"end":5},[2,5]])"));
    ASSERT_TRUE(ranges) << ranges.error().display();
    EXPECT_EQ(*ranges, (std::vector<QuizPageRange>{{2, 5}, {2, 5}}));
    // The first three fail inside an element, the fourth because the outer value is no array. The
    // last end is one past the largest signed 64-bit number.
    const Case range_cases[] = {
        {"[[2]]", "invalid length 1, expected struct QuizPageRange with 2 elements"},
        {"[[2,5,9]]", "invalid length 3, expected fewer elements in array"},
        {"[7]", "invalid type: integer `7`, expected struct QuizPageRange"},
        {R"({"start":1,"end":2})", "invalid type: map, expected a sequence"},
        {R"([{"start":1,"end":9223372036854775808}])", "invalid value: integer `9223372036854775808`, expected i64"},
    };
    for (const Case& c : range_cases) EXPECT_EQ(error_of(quiz_page_ranges_from_value(json::parse(c.value))), c.error);
}

TEST(ArgumentRecords, NestingIsBounded) {
    // The 200 nested arrays sit in a member the reader would otherwise skip, so this shows that
    // the depth limit holds for ignored members too. The JSON library parses the text without
    // complaint; the refusal comes from the record reader.
    std::string deep = R"({"question":"Q","choices":[],"answer":0,"explanation":"e","page":1,"skipped":)";
    deep += std::string(200, '[') + std::string(200, ']') + "}";
    EXPECT_EQ(error_of(quiz_question_from_value(json::parse(deep))), "recursion limit exceeded");
}

// Records can be written into an open writer or straight to a string. Comparing the two catches a
// member added to one form and forgotten in the other.
TEST(RecordWriters, WriterAndValueFormsAgree) {
    auto through_writer = [](const auto& record) {
        std::string out;
        common::JsonWriter writer(out);
        write_json(writer, record);
        return out;
    };
    // The quotes, the newline and the accented letter bring escaping into the comparison, and the
    // negative page brings in the sign.
    const QuizQuestion question{"Q \"x\"", {"a", "é"}, 1, "e\n", -2};
    const InterviewQuestion interview{"Q", "A", "l", "an", {"k"}, {}, "c", {"s"}, 3};
    const ResumeAnalysis resume{"Dev", "Lead", {"C++"}, {"BSc"}, "S"};
    EXPECT_EQ(through_writer(question), write_json(question));
    EXPECT_EQ(through_writer(interview), write_json(interview));
    EXPECT_EQ(through_writer(resume), write_json(resume));
    // These two are held against literal text, which also pins the member order and the absence of
    // spaces.
    EXPECT_EQ(through_writer(InterviewFeedback{255, "ok"}), R"({"score":255,"feedback":"ok"})");
    EXPECT_EQ(through_writer(QuizPageRange{1, 9}), R"({"start":1,"end":9})");
}

// The repeated 12 shows that writing neither sorts nor removes duplicates.
TEST(RelatedBooks, WrittenCompactlyReadLeniently) {
    EXPECT_EQ(related_books_to_json(std::vector<std::int64_t>{12, 7, 12}), "[12,7,12]");
    EXPECT_EQ(related_books_to_json({}), "[]");
    EXPECT_EQ(parse_related_books(std::string(" [12, 7] ")), (std::vector<std::int64_t>{12, 7}));
    EXPECT_EQ(parse_related_books(std::string("[-3]")), (std::vector<std::int64_t>{-3}));
    // Each text fails for its own reason: empty, not an array, a string or a fraction among the
    // ids, a number past the signed range, an object, a cut-off array, and text after the array.
    // In [1,"2"] the good 1 is dropped with the bad element.
    for (const char* bad : {"", "12", "[1,\"2\"]", "[1.5]", "[9223372036854775808]", "{\"a\":1}", "[1,", "[1] x"})
        EXPECT_TRUE(parse_related_books(std::string(bad)).empty()) << bad;
    EXPECT_TRUE(parse_related_books(std::nullopt).empty());

    const std::vector<QuizPageRange> ranges{{1, 4}, {6, 6}};
    EXPECT_EQ(page_ranges_to_json(ranges), R"([{"start":1,"end":4},{"start":6,"end":6}])");
    EXPECT_EQ(page_ranges_to_json({}), "[]");
    // What the writer produces must read back unchanged; the array form on the next line is
    // accepted although the writer does not produce it.
    EXPECT_EQ(parse_saved_ranges(page_ranges_to_json(ranges)), ranges);
    EXPECT_EQ(parse_saved_ranges(std::string("[[2,3]]")), (std::vector<QuizPageRange>{{2, 3}}));
    for (const char* bad : {"", "[{\"start\":1}]", "[[1,2,3]]", "{}", "[1]"})
        EXPECT_TRUE(parse_saved_ranges(std::string(bad)).empty()) << bad;
    EXPECT_TRUE(parse_saved_ranges(std::nullopt).empty());
}

}  // namespace argument_records_test
