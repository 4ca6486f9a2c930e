/*
 * Picks the voice emotion for a page, looking first at the requested style and then at the words
 * in the book's title.
 */
#include "narration/speaking_style.h"

#include <string>

#include "common/text_case.h"
#include "store/store.h"

namespace runtime::narration {

using answer::prompts::Mode;
using tts::expressive::Emotion;

bool book_is_story(const store::BookRecord& book) {
    const std::string title = common::to_lower(book.title);
    for (const char* word : {"story", "novel", "fiction"})
        if (title.find(word) != std::string::npos) return true;
    return false;
}

Emotion narration_speaking_style(store::Store& store, std::int64_t book_id, Mode style) {
    // Story style is settled before the store is read, so a failed book lookup cannot change it.
    if (style == Mode::Story) return Emotion::FriendlyNarrator;
    auto book = store.book(book_id);
    if (book && *book && book_is_story(**book)) return Emotion::FriendlyNarrator;
    return Emotion::WarmTeacher;
}

}  // namespace runtime::narration
