// The speaking style a page of narration is synthesised in: the friendly
// narrator for story retellings and for books that are stories, the warm
// teacher for everything else.
#pragma once

#include <cstdint>

#include "answer/prompts/mode.h"
#include "store/books.h"
#include "tts/expressive/emotion.h"

namespace store {
class Store;
}

namespace runtime::narration {

// The lower-cased title holds "story", "novel" or "fiction".
bool book_is_story(const store::BookRecord& book);

// A book that cannot be read, or is missing, is taught by the warm teacher.
tts::expressive::Emotion narration_speaking_style(store::Store& store, std::int64_t book_id,
                                                  answer::prompts::Mode style);

}  // namespace runtime::narration
