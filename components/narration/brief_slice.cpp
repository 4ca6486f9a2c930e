/*
 * Prepares the text parts of a slice request. Source pages become labelled blocks, with the filter
 * and the amount of text depending on the style, and an earlier script supplies a tail for
 * continuity. The functions keep no state; what they need beyond their arguments is read from the
 * store.
 */
#include "narration/brief_slice.h"

#include <fmt/format.h>

#include "common/unicode.h"
#include "narration/lesson_source.h"
#include "narration/prompt_texts.h"
#include "narration/script.h"
#include "store/store.h"

namespace runtime::narration {

using answer::prompts::Mode;

std::string pages_label(std::int64_t start, std::int64_t end) { return fmt::format("pages {}\u2013{}", start, end); }

std::vector<std::string> slice_source_text(const std::vector<store::PageRecord>& slice_pages, Mode style,
                                           store::Store& store, std::int64_t book_id) {
    const bool story = style == Mode::Story;
    std::vector<std::string> blocks;
    for (const store::PageRecord& page : slice_pages) {
        // The story style judges by the page text alone, while the other styles also pass the
        // store and the book.
        if (story ? has_front_matter_phrase(page.text) : page_is_front_matter(store, book_id, page)) continue;
        const std::string_view text = story ? std::string_view(page.text) : strip_exercise_section(page.text);
        blocks.push_back(fmt::format("[Page {}]\n{}", page.ordinal, text));
    }
    return blocks;
}

std::optional<std::string> previous_slice_script(const std::vector<store::PageRecord>& pages, std::int64_t start,
                                                 store::Store& store, Mode style) {
    // Walking backwards finds the nearest script first, which relies on pages being in ascending
    // ordinal order.
    for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
        if (page->ordinal >= start) continue;
        auto script = store.script(page->id, style.id());
        if (script && *script) return std::move(**script);
    }
    return std::nullopt;
}

std::string script_tail(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size();) {
        // Byte offsets of code point starts are collected so that the cut never splits a UTF-8
        // sequence. With 700 code points the tail begins at starts[99], leaving 601.
        starts.push_back(at);
        common::next_code_point(text, at);
    }
    if (starts.size() <= kSliceTailChars) return std::string(text);
    return std::string(text.substr(starts[starts.size() - kSliceTailChars]));
}

std::string stricter_slice_system(std::string_view label) {
    // The rules are joined first because the template takes them as a single argument.
    const std::string rules = fmt::format("{} {} {} {} {}", kConceptFirstRule, kUnderstandingRule, kInterestRule,
                                          kSubjectRule, kTeachingNotesInstruction);
    return fmt::format(kStricterSliceSystem, label, rules, kSpokenOutputRule, kDiagramRule);
}

}  // namespace runtime::narration
