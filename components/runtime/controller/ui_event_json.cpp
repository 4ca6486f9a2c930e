/*
 * Writes interface events as JSON through a set of overloads, one for each event type. The
 * variant's held type picks the overload, and each overload writes exactly one complete JSON
 * value, which lets the same code serve a single event and an array of them. Most overloads open
 * their nested objects through a scope guard that closes them on return; the others write a single
 * text or a bare string. The variant and key names are spelled out by hand, so they must stay in
 * step with what the page reads.
 */
#include "runtime/controller/ui_event_json.h"

#include <string_view>

namespace runtime::controller {
namespace {

using common::JsonWriter;

// {"Variant":{ ... }} around the members the caller writes.
struct Members {
    // Opens two objects, as in {"PageDone":{ for a finished page; the keys that follow belong to
    // the inner one.
    Members(JsonWriter& writer, std::string_view variant) : w(writer) { w.begin_object().key(variant).begin_object(); }
    // Closes the inner object, then the outer. The guard must be a named local that lives until
    // the last member is written; a temporary would close both objects at once.
    ~Members() { w.end_object().end_object(); }
    JsonWriter& w;
};

// For a State event with the text Idle this gives {"State":"Idle"}, with no inner object.
void one_text(JsonWriter& w, std::string_view variant, const std::string& text) {
    w.begin_object().key(variant).string(text).end_object();
}

void write(JsonWriter& writer, const UiEvent::ChooseMode& e) {
    Members m(writer, "ChooseMode");
    // The key is "book_id" here, while the other events with a book use "book".
    m.w.key("book_id").i64(e.book_id).key("title").string(e.title);
}
void write(JsonWriter& writer, const UiEvent::TranscriptPartial& e) {
    Members m(writer, "TranscriptPartial");
    m.w.key("turn").u64(e.turn).key("text").string(e.text);
}
void write(JsonWriter& writer, const UiEvent::TranscriptFinal& e) {
    Members m(writer, "TranscriptFinal");
    m.w.key("turn").u64(e.turn).key("text").string(e.text);
}
// Although it has a single text, this event keeps the member form,
// {"QuizTranscript":{"text":"…"}}, unlike QuizInputError below.
void write(JsonWriter& writer, const UiEvent::QuizTranscript& e) {
    Members m(writer, "QuizTranscript");
    m.w.key("text").string(e.text);
}
void write(JsonWriter& writer, const UiEvent::QuizListening&) { writer.string("QuizListening"); }
void write(JsonWriter& writer, const UiEvent::KnowledgeCheck& e) {
    Members m(writer, "KnowledgeCheck");
    m.w.key("book").i64(e.book).key("start_page").i64(e.start_page).key("end_page").i64(e.end_page);
    m.w.key("next_page").optional_i64(e.next_page);
}
void write(JsonWriter& writer, const UiEvent::ExerciseOffer& e) {
    Members m(writer, "ExerciseOffer");
    m.w.key("book").i64(e.book).key("page").i64(e.page).key("next_page").optional_i64(e.next_page);
}
void write(JsonWriter& writer, const UiEvent::ExerciseChoice& e) {
    Members m(writer, "ExerciseChoice");
    // The same three members as ExerciseOffer, in the same order, with the learner's answer after
    // them.
    m.w.key("book").i64(e.book).key("page").i64(e.page).key("next_page").optional_i64(e.next_page);
    m.w.key("accept").boolean(e.accept);
}
void write(JsonWriter& writer, const UiEvent::QuizSpeechFinished& e) {
    Members m(writer, "QuizSpeechFinished");
    m.w.key("speech_id").u64(e.speech_id);
}
void write(JsonWriter& writer, const UiEvent::QuizSpeechFailed& e) {
    Members m(writer, "QuizSpeechFailed");
    m.w.key("speech_id").u64(e.speech_id).key("error").string(e.error);
}
void write(JsonWriter& writer, const UiEvent::QuizInputError& e) { one_text(writer, "QuizInputError", e.text); }
void write(JsonWriter& writer, const UiEvent::Progress& e) {
    Members m(writer, "Progress");
    m.w.key("phase").string(e.phase).key("active").boolean(e.active);
}
void write(JsonWriter& writer, const UiEvent::PageSentenceStarted& e) {
    Members m(writer, "PageSentenceStarted");
    // The sentence index is 32 bits wide and unsigned, so it widens to 64 bits without loss.
    m.w.key("book").i64(e.book).key("page").i64(e.page).key("sentence_index").u64(e.sentence_index);
    m.w.key("text").string(e.text);
}
void write(JsonWriter& writer, const UiEvent::AnswerChunk& e) { one_text(writer, "AnswerChunk", e.text); }
void write(JsonWriter& writer, const UiEvent::Diagram& e) {
    Members m(writer, "Diagram");
    m.w.key("book").i64(e.book).key("page").i64(e.page).key("id").i64(e.id);
    m.w.key("question").string(e.question).key("answer").string(e.answer);
    // The specification goes in as a nested JSON value, not as a quoted string, so the page need
    // not parse it a second time.
    m.w.key("anchor").optional_string(e.anchor).key("spec").json(e.spec);
}
void write(JsonWriter& writer, const UiEvent::PageDone& e) {
    Members m(writer, "PageDone");
    m.w.key("book").i64(e.book).key("page").i64(e.page);
}
void write(JsonWriter& writer, const UiEvent::StoryFinished& e) {
    Members m(writer, "StoryFinished");
    m.w.key("book").i64(e.book).key("page").i64(e.page);
}
// Like SaveSpokenNote below, this writes its one text as a "text" member rather than in the short
// form of Notice, Error and State.
void write(JsonWriter& writer, const UiEvent::NavCommand& e) {
    Members m(writer, "NavCommand");
    m.w.key("text").string(e.text);
}
void write(JsonWriter& writer, const UiEvent::SaveSpokenNote& e) {
    Members m(writer, "SaveSpokenNote");
    m.w.key("text").string(e.text);
}
void write(JsonWriter& writer, const UiEvent::Notice& e) { one_text(writer, "Notice", e.text); }
void write(JsonWriter& writer, const UiEvent::Error& e) { one_text(writer, "Error", e.text); }
void write(JsonWriter& writer, const UiEvent::State& e) { one_text(writer, "State", e.text); }

}  // namespace

// An event type added to the variant needs its own write overload, or this visit does not compile.
void write_ui_event(JsonWriter& writer, const UiEvent& event) {
    std::visit([&](const auto& e) { write(writer, e); }, event.value);
}

// The writer puts its output into `out`, so `out` is declared first and outlives it.
std::string ui_event_json(const UiEvent& event) {
    std::string out;
    JsonWriter writer(out);
    write_ui_event(writer, event);
    return out;
}

// No events give an empty array, not an empty string, so the reply is valid JSON on a quiet tick
// too.
std::string ui_events_json(std::span<const UiEvent> events) {
    std::string out;
    JsonWriter writer(out);
    writer.begin_array();
    for (const auto& event : events) write_ui_event(writer, event);
    writer.end_array();
    return out;
}

}  // namespace runtime::controller
