// The JSON text of the library and session reply records and of the stored
// word boxes, and how records travel through a reply to the page.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "commands/import/ocr_word_box_json.h"
#include "commands/common/reply.h"
#include "commands/common/reply_records.h"
#include "shell/shell.h"

namespace reply_records_test {

using namespace commands;
using nlohmann::json;

// Returns the exact JSON text a record's reply carries. Comparing text instead of parsed values
// matters here: nlohmann::json sorts object members on parsing, so a parsed comparison would miss
// a change in member order.
template <class Record>
std::string text_of(const Record& record) {
    return record_reply(record).text();
}

// Both sides own their strings because some expected texts are joined at run time around the
// sorted spec.
struct Golden {
    std::string got;
    std::string want;
};

// Records with optional fields appear both empty and filled. An empty optional keeps its member
// and writes null, so the page finds the same members either way.
TEST(ReplyRecords, EveryRecordHasItsText) {
    // Members arrive unsorted at two depths.
    auto spec = json::parse(R"({"type":"venn","sets":[{"name":"A","items":["x"]}],"labels":{"b":1,"a":2.5}})");
    // The spec is a dynamic value, so its members come out sorted by name at each depth: "labels"
    // before "sets" before "type", and "items" before "name". The record around it keeps its
    // declared order.
    const char* sorted_spec = R"({"labels":{"a":2.5,"b":1},"sets":[{"items":["x"],"name":"A"}],"type":"venn"})";
    // Edge values sit among the plain ones: a sentence index or page count of 0 stays 0 and does
    // not become null, and an empty question stays "". Quotes, newlines, tabs and the control byte
    // 1 are escaped, while "/", "é" and "…" pass through unchanged.
    const Golden cases[] = {
        {text_of(BookSummary{3, "Cells", std::nullopt, "Uncategorized", "2024-05-01 10:00:00", std::nullopt,
                             std::nullopt, 0, std::nullopt}),
         R"({"id":3,"title":"Cells","mode":null,"category":"Uncategorized","imported_at":"2024-05-01 10:00:00",)"
         R"("last_studied_at":null,"source_sha256":null,"page_count":0,"overview":null})"},
        {text_of(BookSummary{-2, "Ions", "brief_page_v3", "Science", "2024-05-01 10:00:00", "2024-06-01 09:30:00",
                             "ab12", 120, "We studied ions."}),
         R"({"id":-2,"title":"Ions","mode":"brief_page_v3","category":"Science","imported_at":"2024-05-01 10:00:00",)"
         R"("last_studied_at":"2024-06-01 09:30:00","source_sha256":"ab12","page_count":120,)"
         R"("overview":"We studied ions."})"},
        {text_of(ScriptPage{4, std::nullopt, {}}), R"({"page":4,"mode":null,"sentences":[]})"},
        {text_of(ScriptPage{4, "exam@hi", {"One.", "Two \"quoted\"."}}),
         R"({"page":4,"mode":"exam@hi","sentences":["One.","Two \"quoted\"."]})"},
        {text_of(PassageScript{5, 7, {"A.", "B."}}), R"({"page":5,"end_page":7,"sentences":["A.","B."]})"},
        {text_of(PageDiagram{2, "local", std::nullopt, std::nullopt, spec}),
         std::string(R"({"page":2,"source":"local","sentence_index":null,"anchor":null,"spec":)") + sorted_spec + "}"},
        {text_of(PageDiagram{2, "script", 0, "The heart pumps.", json::object()}),
         R"({"page":2,"source":"script","sentence_index":0,"anchor":"The heart pumps.","spec":{}})"},
        {text_of(AnswerDiagram{9, 2, "Why?", "Because.", std::nullopt, spec, "2024-06-01 09:30:00"}),
         std::string(R"({"id":9,"page":2,"question":"Why?","answer":"Because.","anchor":null,"spec":)") +
             sorted_spec + R"(,"created_at":"2024-06-01 09:30:00"})"},
        {text_of(AnswerDiagram{9, 2, "", "", "…", json::object(), "t"}),
         R"({"id":9,"page":2,"question":"","answer":"","anchor":"…","spec":{},"created_at":"t"})"},
        {text_of(StudyLogEntry{"Science", 1, 12, "Line\nbreak", "2024-06-01 09:30:00"}),
         R"({"category":"Science","start_page":1,"end_page":12,"summary":"Line\nbreak",)"
         R"("completed_at":"2024-06-01 09:30:00"})"},
        {text_of(RecentStudyEntry{3, "Cells", "Science", 1, 12, "Recap", "2024-06-01 09:30:00"}),
         R"({"book_id":3,"title":"Cells","category":"Science","start_page":1,"end_page":12,"summary":"Recap",)"
         R"("completed_at":"2024-06-01 09:30:00"})"},
        {text_of(BookProgress{6, 2, std::nullopt}), R"({"page":6,"sentence_index":2,"sentence_text":null})"},
        {text_of(BookProgress{6, 2, "Plants make sugar."}),
         R"({"page":6,"sentence_index":2,"sentence_text":"Plants make sugar."})"},
        {text_of(SourcePage{1, "a/b\t\x01 é"}), R"({"page":1,"text":"a/b\t\u0001 é"})"},
        {text_of(VoiceOption{"hf_alpha", "Alpha · Hindi"}), R"({"id":"hf_alpha","label":"Alpha · Hindi"})"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run shows every record whose text
    // changed.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Numbers are written with the fewest digits that identify the float. Widening 0.1f to double
// first would give 0.10000000149011612 instead of 0.1.
TEST(ReplyRecords, WordBoxesWriteFloatsShortestAndNonFiniteAsNull) {
    using ingest::bundled_ocr::OcrWordBox;
    // 3.0e38f lies just under the float maximum of about 3.4e38, so it must stay a number. NaN and
    // both infinities have no JSON number and become null.
    std::vector<OcrWordBox> boxes{
        {"Cell", 1.0f, 0.1f, 0.25f, 12.5f, 96.0f},
        {"wall\"", 0.0f, 1e-7f, 1234.5f, 3.0e38f, std::nanf("")},
        {"", INFINITY, -INFINITY, 0.3f, 2.0f, 0.1f},
    };
    // Whole values lose their fraction, so 96.0f gives 96, and 1e-7f gives a two-digit exponent,
    // 1e-07. A box with empty text is still written.
    EXPECT_EQ(ocr_word_boxes_json(boxes),
              R"([{"text":"Cell","left":1,"top":0.1,"width":0.25,"height":12.5,"conf":96},)"
              R"({"text":"wall\"","left":0,"top":1e-07,"width":1234.5,"height":3e+38,"conf":null},)"
              R"({"text":"","left":null,"top":null,"width":0.3,"height":2,"conf":0.1}])");
    EXPECT_EQ(ocr_word_boxes_json({}), "[]");
}

TEST(ReplyRecords, RecordsReachThePageInDeclarationOrder) {
    std::string page;
    // The callback holds a reference to the page string, which must therefore outlive the reply.
    // The text is checked right after sending, with no wait, so the callback has to run within
    // send.
    auto reply = shell::Reply::to_page([&](std::string text) { page = std::move(text); });
    // "category" would sort before "id" and "title"; the page gets them as declared.
    std::vector<SourcePage> none;
    std::vector<BookSummary> shelf{{1, "T", std::nullopt, "C", "i", std::nullopt, std::nullopt, 2, std::nullopt}};
    reply.send(list_reply(shelf));
    // Sending adds the "ok" wrapper around the list. Passing the records through a sorted json
    // value on the way would move "category" to the front and fail here.
    EXPECT_EQ(page, R"({"ok":[{"id":1,"title":"T","mode":null,"category":"C","imported_at":"i",)"
                    R"("last_studied_at":null,"source_sha256":null,"page_count":2,"overview":null}]})");

    EXPECT_EQ(list_reply(none).text(), "[]");
    // An absent record is a bare null, and a present one has the same text as the record alone,
    // with nothing to mark it as optional.
    EXPECT_EQ(optional_record_reply(std::optional<BookProgress>()).text(), "null");
    EXPECT_EQ(optional_record_reply(std::optional<BookProgress>(BookProgress{1, 0, "x"})).text(),
              R"({"page":1,"sentence_index":0,"sentence_text":"x"})");
    // A dynamic value is compact with its members sorted by name.
    EXPECT_EQ(JsonText(json{{"z", 1}, {"a", {{"d", nullptr}, {"c", "…"}}}}).text(), R"({"a":{"c":"…","d":null},"z":1})");
    // The context and the error's own message are joined with ": ", and the quotes in the message
    // are escaped inside the "err" string.
    EXPECT_EQ(shell::page_answer_text(common::fail("Could not open", common::Error("disk \"full\""))),
              R"({"err":"Could not open: disk \"full\""})");
}

}  // namespace reply_records_test
