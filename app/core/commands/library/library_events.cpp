/*
 * Builds the JSON payloads of the library's background events and hands them to the shell. The
 * ready events share one helper whose payload is the bare id, such as 42, since a decimal integer
 * is already valid JSON.
 */
#include "commands/library/library_events.h"

#include <string>

#include "common/json_writer.h"

namespace commands {
namespace {

void emit_book_id(shell::App* app, const char* event, std::int64_t book_id) {
    if (app) app->emit(event, shell::JsonText::written(std::to_string(book_id)));
}

}  // namespace

void emit_outline_ready(shell::App* app, std::int64_t book_id) { emit_book_id(app, "outline:ready", book_id); }

void emit_ocr_ready(shell::App* app, std::int64_t book_id) { emit_book_id(app, "book:ocr-ready", book_id); }

void emit_ocr_progress(shell::App* app, std::int64_t book_id, std::size_t done, std::size_t total) {
    // Checked first, so no payload is built when there is no shell.
    if (!app) return;
    std::string payload;
    common::JsonWriter writer(payload);
    writer.begin_object().key("bookId").i64(book_id).key("done").u64(done).key("total").u64(total).end_object();
    app->emit("book:ocr-progress", shell::JsonText::written(std::move(payload)));
}

}  // namespace commands
