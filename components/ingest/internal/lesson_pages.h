// The numbered-lesson search of numbered_lessons.h in two steps, so that each
// page can be read on its own as soon as its text is known: first a page's
// words and the lesson headings on it, then the sections all pages give.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/outline_section.h"

namespace ingest {

// "3.2 Newton's Laws of Motion" on one page (1-based).
struct LessonHeading {
    std::string title;
    unsigned major = 0;
    unsigned minor = 0;
    std::size_t page = 0;
    bool all_caps = false;
    bool bounded = false;  // the title ended at a mark, not at the word limit
};

struct LessonPage {
    std::vector<std::string_view> words;  // views into the page's text
    std::vector<LessonHeading> headings;  // none on a page naming several chapters
    std::vector<std::size_t> chapter_words;  // where `words` has "chapter", in any case
};

LessonPage read_lesson_page(std::string_view text, std::size_t page);

// with_numbered_lessons over pages read with read_lesson_page; their texts
// must still be there.
std::vector<common::OutlineSection> with_lessons_from_pages(const std::vector<LessonPage>& pages,
                                                            std::size_t page_count,
                                                            const std::vector<common::OutlineSection>& base);

}  // namespace ingest
