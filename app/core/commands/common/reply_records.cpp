/*
 * Writes the reply records member by member through common::JsonWriter, so the order of the key()
 * calls is the order in the JSON text. Each overload opens one object, follows every key with
 * exactly one value call and closes the object. The reply templates pick the overload by the
 * record's type. A member added to a struct stays out of the replies until its overload names it.
 */
#include "commands/common/reply_records.h"

namespace commands {

void write_json(common::JsonWriter& w, const BookSummary& r) {
    w.begin_object();
    // The writer `w` holds the progress of the object, so the chain can be split between
    // statements after any value without changing the output.
    w.key("id").i64(r.id).key("title").string(r.title).key("mode").optional_string(r.mode);
    w.key("category").string(r.category).key("imported_at").string(r.imported_at);
    w.key("last_studied_at").optional_string(r.last_studied_at).key("source_sha256").optional_string(r.source_sha256);
    w.key("page_count").i64(r.page_count).key("overview").optional_string(r.overview);
    w.end_object();
}

void write_json(common::JsonWriter& w, const ScriptPage& r) {
    w.begin_object();
    w.key("page").i64(r.page).key("mode").optional_string(r.mode).key("sentences").string_list(r.sentences);
    w.end_object();
}

// Unlike a ScriptPage, this carries no mode, but it does give the last page covered.
void write_json(common::JsonWriter& w, const PassageScript& r) {
    w.begin_object();
    w.key("page").i64(r.page).key("end_page").i64(r.end_page).key("sentences").string_list(r.sentences);
    w.end_object();
}

void write_json(common::JsonWriter& w, const PageDiagram& r) {
    w.begin_object();
    w.key("page").i64(r.page).key("source").string(r.source);
    w.key("sentence_index").optional_i64(r.sentence_index).key("anchor").optional_string(r.anchor);
    // The specification is embedded as a JSON value, not as quoted text; one that was never set is
    // a null value and is written as null.
    w.key("spec").json(r.spec);
    w.end_object();
}

void write_json(common::JsonWriter& w, const AnswerDiagram& r) {
    w.begin_object();
    w.key("id").i64(r.id).key("page").i64(r.page).key("question").string(r.question);
    w.key("answer").string(r.answer).key("anchor").optional_string(r.anchor).key("spec").json(r.spec);
    w.key("created_at").string(r.created_at);
    w.end_object();
}

void write_json(common::JsonWriter& w, const StudyLogEntry& r) {
    w.begin_object();
    w.key("category").string(r.category).key("start_page").i64(r.start_page).key("end_page").i64(r.end_page);
    w.key("summary").string(r.summary).key("completed_at").string(r.completed_at);
    w.end_object();
}

// Entries here come from different books, so the book's id and title precede the members shared
// with StudyLogEntry.
void write_json(common::JsonWriter& w, const RecentStudyEntry& r) {
    w.begin_object();
    w.key("book_id").i64(r.book_id).key("title").string(r.title).key("category").string(r.category);
    w.key("start_page").i64(r.start_page).key("end_page").i64(r.end_page);
    w.key("summary").string(r.summary).key("completed_at").string(r.completed_at);
    w.end_object();
}

// A position on page 3 whose sentence is not cached gives
// {"page":3,"sentence_index":0,"sentence_text":null}, so the page and index are still usable.
void write_json(common::JsonWriter& w, const BookProgress& r) {
    w.begin_object();
    w.key("page").i64(r.page).key("sentence_index").i64(r.sentence_index);
    w.key("sentence_text").optional_string(r.sentence_text);
    w.end_object();
}

void write_json(common::JsonWriter& w, const SourcePage& r) {
    w.begin_object().key("page").i64(r.page).key("text").string(r.text).end_object();
}

void write_json(common::JsonWriter& w, const VoiceOption& r) {
    w.begin_object().key("id").string(r.id).key("label").string(r.label).end_object();
}

}  // namespace commands
