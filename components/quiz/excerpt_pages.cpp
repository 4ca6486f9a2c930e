/*
 * Selects pages by how much readable text they hold and cuts excerpts by character. Both walk the
 * text with `next_code_point`, which moves the byte position on, so counts are in characters while
 * offsets stay in bytes.
 */
#include "quiz/excerpt_pages.h"

#include "common/char_class.h"
#include "common/unicode.h"

namespace runtime::quiz {
namespace {

// Stops as soon as enough are found, so a long page is rarely read to its end.
bool holds_alphanumerics(std::string_view text, size_t wanted) {
    size_t found = 0;
    for (size_t pos = 0; pos < text.size() && found < wanted;) {
        if (common::is_alphanumeric(common::next_code_point(text, pos))) ++found;
    }
    return found >= wanted;
}

// The result points into `pages`, so the caller must keep those records alive and in place while
// using it.
std::vector<const store::PageRecord*> pages_with_alphanumerics(std::span<const store::PageRecord> pages,
                                                               size_t wanted) {
    std::vector<const store::PageRecord*> fit;
    for (const store::PageRecord& page : pages) {
        if (holds_alphanumerics(page.text, wanted)) fit.push_back(&page);
    }
    return fit;
}

// The byte offset after `chars` characters from `from`, or the text's end.
size_t advance_chars(std::string_view text, size_t from, size_t chars) {
    size_t pos = from;
    for (size_t n = 0; n < chars && pos < text.size(); ++n) common::next_code_point(text, pos);
    return pos;
}

}  // namespace

std::vector<const store::PageRecord*> quiz_pages(std::span<const store::PageRecord> pages) {
    return pages_with_alphanumerics(pages, kQuizPageAlphanumerics);
}

std::vector<const store::PageRecord*> interview_pages(std::span<const store::PageRecord> pages) {
    return pages_with_alphanumerics(pages, kInterviewPageAlphanumerics);
}

// In UTF-8 "héllo", start 1 and length 2 give bytes 1 to 4, "él". A start past the end leaves both
// offsets at the text's end, which `substr` accepts.
std::string excerpt_window(std::string_view text, size_t start, size_t length) {
    size_t begin = advance_chars(text, 0, start);
    size_t end = advance_chars(text, begin, length);
    return std::string(text.substr(begin, end - begin));
}

}  // namespace runtime::quiz
