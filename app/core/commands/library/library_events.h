// The events that the library's background work sends to every window:
// "outline:ready" and "book:ocr-ready" with the book id, "book:ocr-progress"
// with {"bookId","done","total"} in that order. With no shell (a null app)
// nothing is sent; a failure to deliver an event is never reported.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/shell.h"

namespace commands {

void emit_outline_ready(shell::App* app, std::int64_t book_id);
void emit_ocr_ready(shell::App* app, std::int64_t book_id);
void emit_ocr_progress(shell::App* app, std::int64_t book_id, std::size_t done, std::size_t total);

}  // namespace commands
