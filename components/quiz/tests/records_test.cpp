// Reading and writing the quiz, interview, resume and feedback records:
// both forms, skipped and repeated members, the strict and lenient member
// rules, nesting depth, whole texts, error texts with their positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/unicode.h"
#include "quiz/records.h"
#include "quiz/reply_json.h"

namespace records_test {

using namespace runtime::quiz;

// Gives every test one string to compare. A result that was read yields "(read)", which no
// expected error text equals, so a case that wrongly succeeds shows up as a plain mismatch and
// error() is not called on a success.
std::string error_of(const auto& result) {
    if (result) return "(read)";
    return result.error().display();
}

TEST(FeedbackRecord, ObjectAndArrayForms) {
    // The skipped member holds nested containers and a string made of a single closing brace.
    // Skipping has to follow JSON structure: counting braces alone would end the object inside
    // that string.
    auto object = read_interview_feedback(
        R"({"feedback":"Good","score":85,"extra":{"deep":[1,{"x":[true,null]}],"s":"}"}})");
    ASSERT_TRUE(object) << object.error().display();
    EXPECT_EQ(*object, (InterviewFeedback{85, "Good"}));

    // The array form carries no names, so position decides: score comes first and feedback second,
    // whereas the object form above gives them the other way round.
    auto array = read_interview_feedback(R"([85,"Good"])");
    ASSERT_TRUE(array) << array.error().display();
    EXPECT_EQ(*array, (InterviewFeedback{85, "Good"}));

    // Names are compared exactly, after their escapes are decoded.
    auto escaped = read_interview_feedback(R"({"sc\u006fre":5,"Score":9,"feedback":"x"})");
    ASSERT_TRUE(escaped) << escaped.error().display();
    EXPECT_EQ(escaped->score, 5);

    // Only the u8 range limits the score. 150 is accepted, while 300 fails in the error table
    // below because it does not fit 0 to 255.
    auto high = read_interview_feedback(R"({"score":150,"feedback":"x"})");
    ASSERT_TRUE(high);
    EXPECT_EQ(high->score, 150);
}

// Both pointers refer to string literals, which live for the whole program, so the tables can be
// copied or iterated without ownership concerns.
struct ErrorCase {
    const char* text;
    const char* error;
};

TEST(FeedbackRecord, Errors) {
    // The column is the last character consumed when the error is noticed. A missing member is
    // noticed at the closing brace, so "{}" gives 2; a duplicate at the end of the repeated name,
    // 18; a bad number at its last digit, so 300 starting at column 10 gives 12. A wrong container
    // is reported at its opening bracket. An array that is too short points at its closing
    // bracket, but the overlong one points at the end of its extra element, 11 rather than 12.
    // Columns restart after a newline.
    const ErrorCase cases[] = {
        {"{}", "missing field `score` at line 1 column 2"},
        {R"({"feedback":"x"})", "missing field `score` at line 1 column 16"},
        {R"({"score":1})", "missing field `feedback` at line 1 column 11"},
        {R"({"score":1,"score":2,"feedback":"x"})", "duplicate field `score` at line 1 column 18"},
        {"[85]", "invalid length 1, expected struct InterviewFeedback with 2 elements at line 1 column 4"},
        {"[]", "invalid length 0, expected struct InterviewFeedback with 2 elements at line 1 column 2"},
        {R"([85,"a","b"])", "invalid length 3, expected struct InterviewFeedback with 2 elements at line 1 column 11"},
        {R"({"score":85.0,"feedback":"x"})", "invalid type: floating point `85.0`, expected u8 at line 1 column 13"},
        {R"({"score":1e2,"feedback":"x"})", "invalid type: floating point `100.0`, expected u8 at line 1 column 12"},
        {R"({"score":-1,"feedback":"x"})", "invalid value: integer `-1`, expected u8 at line 1 column 11"},
        {R"({"score":300,"feedback":"x"})", "invalid value: integer `300`, expected u8 at line 1 column 12"},
        {"{\n  \"score\": 300\n}", "invalid value: integer `300`, expected u8 at line 2 column 14"},
        {R"({"score":"85","feedback":"x"})", "invalid type: string \"85\", expected u8 at line 1 column 13"},
        {R"({"score":1,"feedback":null})", "invalid type: null, expected a string at line 1 column 26"},
        {R"({"score":1,"feedback":["x"]})", "invalid type: sequence, expected a string at line 1 column 23"},
        {"7", "invalid type: integer `7`, expected struct InterviewFeedback at line 1 column 1"},
        {"null", "invalid type: null, expected struct InterviewFeedback at line 1 column 4"},
        {R"({"score":1,"feedback":"x"} ok)", "trailing characters at line 1 column 28"},
        {R"({"score":1,"feedback":"x"}{})", "trailing characters at line 1 column 27"},
    };
    // The input is streamed into the failure message because all cases share this one line and
    // would otherwise be hard to tell apart.
    for (const ErrorCase& c : cases) EXPECT_EQ(error_of(read_interview_feedback(c.text)), c.error) << c.text;
}

// Malformed JSON is reported with the JSON reader's own words; every
// message still ends with the position.
TEST(RecordText, MalformedJsonCarriesThePosition) {
    // The cases are, in order, a trailing comma, a raw control character, an unknown escape, a
    // missing closing brace, empty text, a number too large for a double, and a byte that is not
    // UTF-8.
    const char* cases[] = {
        R"({"score":1,"feedback":"x",})",
        "{\"score\":1,\"feedback\":\"a\x01\"}",
        R"({"score":1,"feedback":"\q"})",
        R"({"score":1,"feedback":"x")",
        "",
        R"({"score":1e999,"feedback":"x"})",
        "{\"score\":1,\"feedback\":\"\xff\"}",
    };
    for (const char* text : cases) {
        std::string error = error_of(read_interview_feedback(text));
        EXPECT_NE(error, "(read)") << text;
        EXPECT_NE(error.find(" at line 1 column "), std::string::npos) << error;
        // The JSON library starts its own exception texts with this prefix; it must not reach the
        // caller.
        EXPECT_EQ(error.find("json.exception"), std::string::npos) << error;
        // Matters for the last case: if the message quotes the offending input, the raw 0xff byte
        // must not be copied into it unchanged.
        EXPECT_TRUE(common::is_valid_utf8(error)) << error;
    }
}

TEST(RecordText, WhiteSpaceAroundTheValue) {
    // Covers space, carriage return, newline and tab, the four characters JSON allows between
    // tokens. White space after the value is accepted, unlike the "ok" that gives the trailing
    // characters error above.
    auto feedback = read_interview_feedback(" \r\n\t{ \"score\" : 3 ,\n\"feedback\" : \"ok\" }\n\n ");
    ASSERT_TRUE(feedback) << feedback.error().display();
    EXPECT_EQ(*feedback, (InterviewFeedback{3, "ok"}));
}

TEST(QuizRecords, StrictMembers) {
    // Members may come in any order: page is first in the text but last in the struct. The spaces
    // around "kept" survive, since this record's strings are not trimmed.
    auto question = read_quiz_question(
        R"({"page":-4,"question":"Q\n\"q\"","choices":["a","b"],"answer":1,"explanation":"  kept  "})");
    ASSERT_TRUE(question) << question.error().display();
    EXPECT_EQ(*question, (QuizQuestion{"Q\n\"q\"", {"a", "b"}, 1, "  kept  ", -4}));

    // Nothing is converted here: a numeric string is no number, a comma separated string no list,
    // and a number no choice. 9223372036854775808 is one above the largest i64, so it fails by
    // value rather than by type.
    const ErrorCase cases[] = {
        {R"({"question":"q","choices":["a"],"answer":"1","explanation":"e","page":1})",
         "invalid type: string \"1\", expected u64 at line 1 column 44"},
        {R"({"question":"q","choices":"a, b","answer":1,"explanation":"e","page":1})",
         "invalid type: string \"a, b\", expected a sequence at line 1 column 32"},
        {R"({"question":"q","choices":["a",2],"answer":1,"explanation":"e","page":1})",
         "invalid type: integer `2`, expected a string at line 1 column 32"},
        {R"({"question":"q","choices":[],"answer":1,"explanation":"e","page":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 84"},
        {R"("text")", "invalid type: string \"text\", expected struct QuizQuestion at line 1 column 6"},
        {R"(["q",["a"],0,"e"])", "invalid length 4, expected struct QuizQuestion with 5 elements at line 1 column 17"},
    };
    for (const ErrorCase& c : cases) EXPECT_EQ(error_of(read_quiz_question(c.text)), c.error) << c.text;

    // A resume record is strict about its lists too. The same kind of comma separated string is
    // split for key_points in an interview question.
    EXPECT_EQ(error_of(read_resume_analysis(
                  R"({"role":"r","seniority":"s","technologies":"C++, Rust","qualifications":[],"summary":"x"})")),
              "invalid type: string \"C++, Rust\", expected a sequence at line 1 column 54");
}

TEST(QuizRecords, ListsFailAsAWhole) {
    // Elements may mix the object and array forms within one list, and each object may order its
    // members freely.
    auto ranges = read_quiz_page_ranges(R"([{"start":1,"end":4},[7,7],{"end":-2,"start":-9}])");
    ASSERT_TRUE(ranges) << ranges.error().display();
    EXPECT_EQ(*ranges, (std::vector<QuizPageRange>{{1, 4}, {7, 7}, {-9, -2}}));

    // The first element is valid, yet no partial list is returned. The column counts from the
    // start of the whole text, not of the failing element.
    EXPECT_EQ(error_of(read_quiz_page_ranges(R"([{"start":1,"end":4},{"start":2}])")),
              "missing field `end` at line 1 column 32");
    EXPECT_EQ(error_of(read_quiz_page_ranges("[7]")),
              "invalid type: integer `7`, expected struct QuizPageRange at line 1 column 2");
    // A lone record is not promoted to a list of one.
    EXPECT_EQ(error_of(read_quiz_page_ranges(R"({"start":1,"end":2})")),
              "invalid type: map, expected a sequence at line 1 column 1");
    // An empty list is a successful read, so callers must check for emptiness separately from
    // failure.
    auto empty = read_quiz_page_ranges(" [ ] ");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(InterviewRecord, LenientMembers) {
    struct Case {
        const char* members;  // added to a question and a model answer
        InterviewQuestion expected;
    };
    // Builds the expected record from the two required members and applies the case's change. An
    // empty lambda therefore means the member was ignored and its field kept its default.
    auto with = [](auto change) {
        InterviewQuestion q{"Q", "A"};
        change(q);
        return q;
    };
    // Optional members never fail the read in these cases; a value that cannot be used leaves the
    // default. A string given for a list is split at commas, trimmed, and loses its blank pieces,
    // so " alpha , beta ,, gamma " gives three items. In an array, numbers become text while null,
    // booleans, containers and blanks are dropped. A page string may hold one sign and then digits
    // only, within i64. Text members keep their spaces and take numbers as text.
    const Case cases[] = {
        {R"("key_points":" alpha , beta ,, gamma ")",
         with([](auto& q) { q.key_points = {"alpha", "beta", "gamma"}; })},
        {R"("key_points":"  solo item  ")", with([](auto& q) { q.key_points = {"solo item"}; })},
        {R"("key_points":[" padded ",3,null,"",true,2.5,[1],{"a":1}," "])",
         with([](auto& q) { q.key_points = {"padded", "3", "2.5"}; })},
        {R"("key_points":5)", with([](auto&) {})},
        {R"("technologies":"  ","diagram_steps":",a,")", with([](auto& q) { q.diagram_steps = {"a"}; })},
        {R"("page":"12")", with([](auto& q) { q.page = 12; })},
        {R"("page":"+4")", with([](auto& q) { q.page = 4; })},
        {R"("page":"-4")", with([](auto& q) { q.page = -4; })},
        {R"("page":-7)", with([](auto& q) { q.page = -7; })},
        {R"("page":" 12")", with([](auto&) {})},
        {R"("page":"12a")", with([](auto&) {})},
        {R"("page":"+")", with([](auto&) {})},
        {R"("page":"+-3")", with([](auto&) {})},
        {R"("page":"99999999999999999999")", with([](auto&) {})},
        {R"("page":3.7)", with([](auto&) {})},
        {R"("page":18446744073709551615)", with([](auto&) {})},
        {R"("page":null)", with([](auto&) {})},
        {R"("page":[4])", with([](auto&) {})},
        {R"("analogy":42)", with([](auto& q) { q.analogy = "42"; })},
        {R"("analogy":"  spaced  ")", with([](auto& q) { q.analogy = "  spaced  "; })},
        {R"("analogy":["x"],"layman_explanation":true,"code_example":2.5)",
         with([](auto& q) { q.code_example = "2.5"; })},
    };
    for (const Case& c : cases) {
        // The fragment is spliced in after a comma, so each case must supply at least one complete
        // member without a trailing comma.
        std::string text = std::string(R"({"question":"Q","model_answer":"A",)") + c.members + "}";
        auto question = read_interview_question(text);
        // ASSERT rather than EXPECT, because the next line dereferences the result. One failed
        // read therefore ends the test and skips the remaining cases.
        ASSERT_TRUE(question) << text << ": " << question.error().display();
        EXPECT_EQ(*question, c.expected) << text;
    }
}

TEST(InterviewRecord, RequiredMembersAndArrayForm) {
    auto bare = read_interview_question(R"({"question":"Q","model_answer":"A"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, (InterviewQuestion{"Q", "A"}));

    // An array may stop early once both required elements are present. The third fills
    // layman_explanation and the remaining fields keep their defaults.
    auto short_array = read_interview_question(R"(["Q","A","plain"])");
    ASSERT_TRUE(short_array) << short_array.error().display();
    EXPECT_EQ(*short_array, (InterviewQuestion{"Q", "A", "plain"}));

    // The lenient conversions also apply by position: "k1,k2" is split into two key points and "9"
    // becomes page 9.
    auto full_array = read_interview_question(R"(["Q","A","l","an","k1,k2",["t"],"c",[],"9"])");
    ASSERT_TRUE(full_array) << full_array.error().display();
    EXPECT_EQ(*full_array, (InterviewQuestion{"Q", "A", "l", "an", {"k1", "k2"}, {"t"}, "c", {}, 9}));

    EXPECT_EQ(error_of(read_interview_question(R"({"question":"Q"})")),
              "missing field `model_answer` at line 1 column 16");
    // Leniency stops at the required members: an array here is an error, although the same value
    // for analogy is just ignored.
    EXPECT_EQ(error_of(read_interview_question(R"({"question":"Q","model_answer":["A"]})")),
              "invalid type: sequence, expected a string at line 1 column 32");
    // The message names all nine elements even though two would have been enough.
    EXPECT_EQ(error_of(read_interview_question(R"(["Q"])")),
              "invalid length 1, expected struct InterviewQuestion with 9 elements at line 1 column 5");
}

// Levels of objects and arrays inside `"analogy":` so that the whole text
// nests `levels` deep, the record counted.
std::string nested_analogy(int levels, const char* member = "analogy") {
    // The record's own braces are the first level, hence one bracket pair fewer: 3 levels give
    // "[[]]". Levels must be at least 2, since 1 leaves the member without a value and 0 turns
    // into a huge size after the cast.
    std::string value(static_cast<size_t>(levels - 1), '[');
    value += std::string(static_cast<size_t>(levels - 1), ']');
    return std::string(R"({"question":"Q","model_answer":"A",")") + member + "\":" + value + "}";
}

TEST(RecordText, NestingAllowanceCountsOnlyWhatIsRead) {
    EXPECT_TRUE(read_interview_question(nested_analogy(127)));
    // The brackets start at column 46, after 45 characters of prefix. The record is level 1, so
    // the 127th bracket opens level 128, at column 45 + 127 = 172.
    EXPECT_EQ(error_of(read_interview_question(nested_analogy(128))),
              "recursion limit exceeded at line 1 column 172");
    // A skipped member may nest to any depth.
    EXPECT_TRUE(read_interview_question(nested_analogy(5000, "unknown")));

    // In a list, the list is the first level.
    std::string list = "[" + nested_analogy(126) + "]";
    // 126 levels inside the list make 127 in total, the deepest that is still read; one more below
    // crosses the limit.
    EXPECT_TRUE(read_interview_questions(list));
    list = "[" + nested_analogy(127) + "]";
    EXPECT_NE(error_of(read_interview_questions(list)).find("recursion limit exceeded at line 1"), std::string::npos);
}

TEST(RecordWriters, CompactInDeclarationOrder) {
    EXPECT_EQ(write_json(InterviewFeedback{72, "Clear"}), R"({"score":72,"feedback":"Clear"})");
    EXPECT_EQ(write_json(QuizPageRange{-3, 12}), R"({"start":-3,"end":12})");
    EXPECT_EQ(write_json(std::vector<QuizPageRange>{{1, 2}, {3, 4}}), R"([{"start":1,"end":2},{"start":3,"end":4}])");
    EXPECT_EQ(write_json(QuizQuestion{"Which?", {"a", "b"}, 1, "b it is", 7}),
              R"({"question":"Which?","choices":["a","b"],"answer":1,"explanation":"b it is","page":7})");
    EXPECT_EQ(write_json(ResumeAnalysis{"Dev", "Senior", {"C++"}, {}, "S"}),
              R"({"role":"Dev","seniority":"Senior","technologies":["C++"],"qualifications":[],"summary":"S"})");
    // Empty strings, empty lists and a zero page are written out rather than omitted, so the
    // output has all nine members.
    EXPECT_EQ(write_json(InterviewQuestion{"Q", "A", "", "", {"k"}, {}, "", {}, 0}),
              R"({"question":"Q","model_answer":"A","layman_explanation":"","analogy":"","key_points":["k"],)"
              R"("technologies":[],"code_example":"","diagram_steps":[],"page":0})");
    // Escapes: quote, backslash, the five short forms, \u00XX for the other
    // control characters, every other character as its UTF-8 bytes.
    EXPECT_EQ(write_json(InterviewFeedback{0, "\"\\\b\f\n\r\t\x01\x1f\x7f é ✓"}),
              "{\"score\":0,\"feedback\":\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é ✓\"}");
}

TEST(RecordWriters, WhatIsWrittenReadsBack) {
    // Each field has a value, with a quote, a newline and a negative page among them. The list
    // items have no outer spaces on purpose: the lenient reader trims items, so " k1 " would come
    // back as "k1" and the comparison would fail.
    InterviewQuestion question{"Q \"1\"", "A\n", "l", "a", {"k1", "k2"}, {"t"}, "x = 1;", {"s1"}, -12};
    auto back = read_interview_question(write_json(question));
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(*back, question);

    // The second question covers the edge values: no choices, an empty explanation, answer 0 and a
    // negative page.
    std::vector<QuizQuestion> quiz{{"q", {"a", "b", "c"}, 2, "e", 3}, {"r", {}, 0, "", -1}};
    auto quiz_back = read_quiz_questions(write_json(quiz));
    ASSERT_TRUE(quiz_back) << quiz_back.error().display();
    EXPECT_EQ(*quiz_back, quiz);
}

TEST(TutorReply, CutFromTheFirstOpeningToTheLastClosing) {
    const std::string fenced = "Here you go:\n```json\n{\"score\":80,\"feedback\":\"Nice\"}\n```\nHope it helps.";
    auto cut = cut_reply_json(fenced, '{', '}');
    ASSERT_TRUE(cut);
    auto feedback = read_interview_feedback(*cut);
    ASSERT_TRUE(feedback) << feedback.error().display();
    EXPECT_EQ(*feedback, (InterviewFeedback{80, "Nice"}));

    // A brace in the prose widens the cut, and the read fails.
    auto widened = cut_reply_json("Use {braces} wisely: {\"score\":80,\"feedback\":\"Nice\"}", '{', '}');
    // The cut looks only for the two characters and does not parse, so it succeeds here with text
    // starting at "{braces}". Callers learn of the damage from the read that follows.
    ASSERT_TRUE(widened);
    EXPECT_FALSE(read_interview_feedback(*widened));

    EXPECT_EQ(cut_reply_json("no json here", '[', ']').error(), ReplyCutFailure::Invalid);
    // Both characters occur, but the closing one comes before the opening one, so there is no span
    // to cut.
    EXPECT_EQ(cut_reply_json("] then [", '[', ']').error(), ReplyCutFailure::Invalid);
    // An opening bracket with no closing one at all counts as Incomplete, as in a reply that
    // stopped midway. The brace does not help, because only the requested closing character is
    // considered.
    EXPECT_EQ(cut_reply_json("[{\"q\":1}", '[', ']').error(), ReplyCutFailure::Incomplete);
    EXPECT_EQ(cut_reply_json("x [1] y", '[', ']').value(), "[1]");
}

}  // namespace records_test
