/*
 * Gathers the surroundings of one page for a tutor request. Both section lookups run the same scan
 * and differ only in whether it is limited to chapters. Neighbour texts and the previous script
 * are cut to the limits in the header.
 */
#include "narration/page_script.h"

#include <fmt/format.h>

#include "common/unicode.h"
#include "studytext/text_cuts.h"

namespace runtime::narration {

namespace {

// With sections 1-20 and 5-8, page 6 gets the second, since 3 is less than 19. A section whose end
// lies before its start holds no page.
std::optional<common::OutlineSection> narrowest(const std::vector<common::OutlineSection>& sections,
                                                std::int64_t ordinal, bool chapters_only) {
    const common::OutlineSection* best = nullptr;
    for (const common::OutlineSection& section : sections) {
        if (chapters_only && section.kind != "chapter") continue;
        const auto first = static_cast<std::int64_t>(section.start_page);
        const auto last = static_cast<std::int64_t>(section.end_page);
        if (ordinal < first || ordinal > last) continue;
        // The strict comparison is what lets the earlier section win a tie.
        if (best == nullptr || section.end_page - section.start_page < best->end_page - best->start_page)
            best = &section;
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

}  // namespace

std::optional<common::OutlineSection> section_covering(const std::vector<common::OutlineSection>& sections,
                                                       std::int64_t ordinal) {
    return narrowest(sections, ordinal, false);
}

std::optional<common::OutlineSection> find_enclosing_chapter(const std::vector<common::OutlineSection>& sections,
                                                             std::int64_t ordinal) {
    return narrowest(sections, ordinal, true);
}

std::vector<std::string> context_pages_collect(const std::vector<store::PageRecord>& pages,
                                               const store::PageRecord& current, std::optional<PageSpan> chapter) {
    std::vector<std::string> out;
    for (const store::PageRecord& page : pages) {
        // Neighbours are matched by ordinal, not by place in the vector, so a gap in the numbering
        // or the book's edge simply yields fewer entries.
        if (page.ordinal != current.ordinal - 1 && page.ordinal != current.ordinal + 1) continue;
        if (chapter && (page.ordinal < chapter->first || page.ordinal > chapter->last)) continue;
        // Exercises are removed before the cut, so they use up none of the character limit.
        out.push_back(fmt::format("[Context page {}] {}", page.ordinal,
                                  controller::take_chars(strip_exercise_section(page.text), kNeighbourChars)));
    }
    return out;
}

std::string previous_script_ending(std::string_view script) {
    std::vector<std::string_view> words = common::split_unicode_whitespace(script);
    // For 450 words this starts at index 150; the comparison keeps the unsigned subtraction from
    // wrapping on short scripts.
    const std::size_t from = words.size() > kPreviousScriptWords ? words.size() - kPreviousScriptWords : 0;
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) {
        if (!out.empty()) out += ' ';
        out += words[i];
    }
    return out;
}

}  // namespace runtime::narration
