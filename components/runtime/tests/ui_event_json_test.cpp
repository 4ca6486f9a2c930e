// The JSON text of every interface event, as the page reads it.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "runtime/controller/ui_event.h"
#include "runtime/controller/ui_event_json.h"
#include "runtime/controller/ui_texts.h"

namespace ui_event_json_test {

using runtime::controller::UiEvent;
using runtime::controller::ui_event_json;
using runtime::controller::ui_events_json;

// One row of the golden table. The text is compared byte for byte, so member order, spacing and
// number format are all part of what a row fixes.
struct Golden {
    UiEvent event;
    std::string json;
};

// Compares each row's event with its text and marks which variant alternative the row used. The
// marks are checked at the end, so the table has to cover the whole variant.
TEST(UiEventJson, EveryVariantHasItsText) {
    // Members arrive unsorted at two depths; the writer gives them sorted.
    auto spec = nlohmann::json::parse(R"({"type":"flow","nodes":[{"label":"b","id":2}],"anchor":{"z":1,"a":[true]}})");
    // The rows fix the payload shapes: an event without fields is a bare string, some events put
    // their text directly under the name, and the others write an object with named members. An
    // empty optional is written as null and its member stays in place. The extreme numbers, such
    // as 18446744073709551615, must come out digit for digit, which a detour through a double
    // would not give. The State row needs the j delimiter because its text contains a parenthesis
    // followed by a quote, which would end a plain raw string.
    const Golden cases[] = {
        {UiEvent::ChooseMode{-4, "Atoms"}, R"({"ChooseMode":{"book_id":-4,"title":"Atoms"}})"},
        {UiEvent::ChooseMode{7, ""}, R"({"ChooseMode":{"book_id":7,"title":""}})"},
        {UiEvent::TranscriptPartial{3, "what is"}, R"({"TranscriptPartial":{"turn":3,"text":"what is"}})"},
        {UiEvent::TranscriptFinal{std::numeric_limits<std::uint64_t>::max(), "What is an ion?"},
         R"({"TranscriptFinal":{"turn":18446744073709551615,"text":"What is an ion?"}})"},
        {UiEvent::QuizTranscript{"B"}, R"({"QuizTranscript":{"text":"B"}})"},
        {UiEvent::QuizListening{}, R"("QuizListening")"},
        {UiEvent::KnowledgeCheck{1, 10, 24, 25},
         R"({"KnowledgeCheck":{"book":1,"start_page":10,"end_page":24,"next_page":25}})"},
        {UiEvent::KnowledgeCheck{1, 10, 24, std::nullopt},
         R"({"KnowledgeCheck":{"book":1,"start_page":10,"end_page":24,"next_page":null}})"},
        {UiEvent::ExerciseOffer{2, 30, 31}, R"({"ExerciseOffer":{"book":2,"page":30,"next_page":31}})"},
        {UiEvent::ExerciseOffer{2, 30, std::nullopt}, R"({"ExerciseOffer":{"book":2,"page":30,"next_page":null}})"},
        {UiEvent::ExerciseChoice{2, 30, std::nullopt, true},
         R"({"ExerciseChoice":{"book":2,"page":30,"next_page":null,"accept":true}})"},
        {UiEvent::ExerciseChoice{2, 30, 40, false},
         R"({"ExerciseChoice":{"book":2,"page":30,"next_page":40,"accept":false}})"},
        {UiEvent::QuizSpeechFinished{0}, R"({"QuizSpeechFinished":{"speech_id":0}})"},
        {UiEvent::QuizSpeechFailed{9, "No voice"}, R"({"QuizSpeechFailed":{"speech_id":9,"error":"No voice"}})"},
        {UiEvent::QuizInputError{"Could not hear you"}, R"({"QuizInputError":"Could not hear you"})"},
        {UiEvent::Progress{"", false}, R"({"Progress":{"phase":"","active":false}})"},
        {UiEvent::Progress{"Ready to study", false}, R"({"Progress":{"phase":"Ready to study","active":false}})"},
        {UiEvent::PageSentenceStarted{1, 2, 4294967295u, "One."},
         R"({"PageSentenceStarted":{"book":1,"page":2,"sentence_index":4294967295,"text":"One."}})"},
        {UiEvent::AnswerChunk{"An ion is"}, R"({"AnswerChunk":"An ion is"})"},
        {UiEvent::Diagram{1, 5, 0, "Show it", "", std::nullopt, spec},
         R"({"Diagram":{"book":1,"page":5,"id":0,"question":"Show it","answer":"","anchor":null,)"
         R"("spec":{"anchor":{"a":[true],"z":1},"nodes":[{"id":2,"label":"b"}],"type":"flow"}}})"},
        {UiEvent::Diagram{1, 5, 12, "q", "", "The cell.", nlohmann::json::object()},
         R"({"Diagram":{"book":1,"page":5,"id":12,"question":"q","answer":"","anchor":"The cell.","spec":{}}})"},
        {UiEvent::PageDone{-1, -9223372036854775807 - 1},
         R"({"PageDone":{"book":-1,"page":-9223372036854775808}})"},
        {UiEvent::StoryFinished{3, 120}, R"({"StoryFinished":{"book":3,"page":120}})"},
        {UiEvent::NavCommand{"next chapter"}, R"({"NavCommand":{"text":"next chapter"}})"},
        {UiEvent::SaveSpokenNote{"mitochondria"}, R"({"SaveSpokenNote":{"text":"mitochondria"}})"},
        {UiEvent::Notice{"Saved."}, R"({"Notice":"Saved."})"},
        {UiEvent::Error{"Could not prepare. Tap Retry to try again."},
         R"({"Error":"Could not prepare. Tap Retry to try again."})"},
        {UiEvent::State{"Paused(Narration)"}, R"j({"State":"Paused(Narration)"})j"},
    };
    // The size comes from the variant itself, so a new alternative adds a false flag here without
    // an edit to the test.
    std::vector<bool> seen(std::variant_size_v<UiEvent::Variant>);
    for (const auto& c : cases) {
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch and still set
        // their marks.
        EXPECT_EQ(ui_event_json(c.event), c.json);
        // Rows of the same alternative share one flag: both ChooseMode rows set the same index.
        seen[c.event.value.index()] = true;
    }
    // An alternative without a row fails here, and the message gives its index in the variant.
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "variant " << i << " has no golden text";
}

TEST(UiEventJson, TextsAreEscapedTheStandardWay) {
    // The literal is split after \x01 because a hex escape takes in as many hex digits as follow,
    // and the letter e is one: unsplit, it would be read as the single byte 0x1e.
    std::string text = "a\nb\"c\\d\x01" "e\b\t\f\r/ …é\x1f\x7f";
    EXPECT_EQ(ui_event_json(UiEvent::AnswerChunk{text}),
              R"({"AnswerChunk":"a\nb\"c\\d\u0001e\b\t\f\r/ …é\u001f)" "\x7f" R"("})");
    // The same text inside an object member must be escaped exactly as it is directly under the
    // event name.
    EXPECT_EQ(ui_event_json(UiEvent::NavCommand{text}),
              R"({"NavCommand":{"text":"a\nb\"c\\d\u0001e\b\t\f\r/ …é\u001f)" "\x7f" R"("}})");
    // Strings inside a specification follow the same rules.
    EXPECT_EQ(ui_event_json(UiEvent::Diagram{1, 1, 1, "", "", "…\n", nlohmann::json{{"t", "x\x01/…"}}}),
              R"({"Diagram":{"book":1,"page":1,"id":1,"question":"","answer":"","anchor":"…\n",)"
              R"("spec":{"t":"x\u0001/…"}}})");
    // Bytes that are not UTF-8 cannot reach the page as they are.
    EXPECT_EQ(ui_event_json(UiEvent::Notice{"bad \xff byte"}), "{\"Notice\":\"bad \xef\xbf\xbd byte\"}");
}

TEST(UiEventJson, ATickIsOneArrayInQueueOrder) {
    // An empty queue still gives a valid JSON array, not an empty text.
    EXPECT_EQ(ui_events_json({}), "[]");
    // The events mix a bare string, an object payload and texts placed directly under the name, so
    // the separators are checked between different shapes.
    std::vector<UiEvent> events{UiEvent::QuizListening{}, UiEvent::Progress{"", false}, UiEvent::State{"Idle"},
                                UiEvent::Notice{"n"}};
    EXPECT_EQ(ui_events_json(events),
              R"(["QuizListening",{"Progress":{"phase":"","active":false}},{"State":"Idle"},{"Notice":"n"}])");
}

TEST(UiTexts, ProgressLinesCarryTheirFlag) {
    using namespace runtime::controller;
    // This line and the paused one below differ in the active flag, which shows that it comes with
    // the constant and is not fixed by progress_event.
    EXPECT_EQ(ui_event_json(progress_event(kProgressNextSegment)),
              R"({"Progress":{"phase":"Preparing the next study segment’s audio…","active":true}})");
    EXPECT_EQ(ui_event_json(progress_event(kProgressPaused)),
              R"({"Progress":{"phase":"Study preparation paused","active":false}})");
    // This compares events, not JSON. The parentheses around the expected event are needed because
    // the preprocessor would otherwise split the macro's arguments at the comma inside the braces.
    EXPECT_EQ(progress_next_pages_event(3), (UiEvent::Progress{"Preparing the next 3 pages while you listen…", true}));
    // U+2026 and U+2019, not three dots or an apostrophe.
    EXPECT_EQ(kProgressNextSentence.phase, "Preparing the next spoken sentence\u2026");
    EXPECT_EQ(kProgressNextSegment.phase, "Preparing the next study segment\u2019s audio\u2026");
}

}  // namespace ui_event_json_test
