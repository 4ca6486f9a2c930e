/*
 * Builds one text block that places the current source pages within their book. The chapter around
 * the first page sets a page window, or a short run of preceding pages does when no chapter holds
 * it. That window then decides which lessons are listed and which earlier scripts are quoted.
 * Scripts are collected from the nearest page backwards, so the limits favour recent ones, and are
 * written out in reading order. The result is a plain string between fixed opening and closing
 * instructions, and nothing is written to the store.
 */
#include "narration/teaching_context.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

#include "common/char_class.h"
#include "common/unicode.h"
#include "store/store.h"

namespace runtime::narration {

namespace {

constexpr std::string_view kOpening =
    "\n<teaching_context>\nPlan a connected explanation of the CURRENT source before speaking. Chapter headings give "
    "orientation, not permission to narrate upcoming material. Earlier prepared explanations are continuity context, "
    "not proof that this learner heard or understood them. If this is a direct jump, give a brief prerequisite link "
    "when needed; do not omit essential facts or assume mastery. Avoid restarting definitions already explained "
    "unless the current material adds a distinction or needs a short reminder.\n";
constexpr std::string_view kOutlineHeader = "Source outline within this chapter, when available:\n";
constexpr std::string_view kClosing =
    "\n</teaching_context>\nTeach the current source completely at the chosen depth. Use the context to connect "
    "ideas, not to repeat entire earlier explanations or jump ahead.";

constexpr std::int64_t kWindowWithoutChapter = 10;
constexpr std::size_t kMaxOutlineLines = 24;
constexpr std::size_t kMaxConsideredPages = 30;
constexpr std::size_t kMaxExplanations = 3;
// The head and tail kept from a clipped script add up to 3200 characters, below this limit, so
// they cannot overlap. Keep that relation when changing any of the three values.
constexpr std::size_t kMaxExplanationChars = 3500;
constexpr std::size_t kExplanationHeadChars = 2200;
constexpr std::size_t kExplanationTailChars = 1000;

// Section pages are unsigned while page ordinals are signed. A value too large for the signed type
// becomes its maximum instead of turning negative and upsetting the comparisons.
std::int64_t ordinal(std::size_t page) {
    return page > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(page);
}

// Expects `by` to be zero or more, since a negative one would overflow the check itself. With `by`
// 10, a value of 25 gives 15, and a value three above the minimum gives the minimum.
std::int64_t saturating_sub(std::int64_t value, std::int64_t by) {
    return value < std::numeric_limits<std::int64_t>::min() + by ? std::numeric_limits<std::int64_t>::min()
                                                                  : value - by;
}

// Byte offsets of the character boundaries of `text`, its length last.
std::vector<std::size_t> char_starts(std::string_view text) {
    // The text "é!" gives 0, 2, 3, and an empty text gives just 0, so the list always has one
    // entry more than there are characters.
    std::vector<std::size_t> starts;
    for (std::size_t pos = 0; pos < text.size();) {
        starts.push_back(pos);
        common::next_code_point(text, pos);
    }
    starts.push_back(text.size());
    return starts;
}

// A long script keeps its beginning and its end.
std::string clip_explanation(const std::string& script) {
    const std::vector<std::size_t> starts = char_starts(script);
    const std::size_t chars = starts.size() - 1;
    if (chars <= kMaxExplanationChars) return script;
    // Cuts at character starts, so no multi-byte character is split. Of 4000 characters, the first
    // 2200 and the last 1000 stay and the 800 between them are replaced by the marker.
    return fmt::format("{} \u2026 [middle omitted] \u2026 {}",
                       std::string_view(script).substr(0, starts[kExplanationHeadChars]),
                       std::string_view(script).substr(starts[chars - kExplanationTailChars]));
}

// The narrowest chapter holding `first`; the first stored one on a tie.
std::optional<common::OutlineSection> chapter_of(const std::vector<common::OutlineSection>& sections,
                                                 std::int64_t first) {
    std::optional<common::OutlineSection> best;
    for (const common::OutlineSection& section : sections) {
        // Both end pages belong to the section, so a one-page chapter still matches its own page.
        if (section.kind != "chapter" || ordinal(section.start_page) > first || first > ordinal(section.end_page))
            continue;
        if (!best || ordinal(section.end_page) - ordinal(section.start_page) <
                         ordinal(best->end_page) - ordinal(best->start_page))
            best = section;
    }
    return best;
}

}  // namespace

common::Result<std::string> teaching_context(store::Store& store, std::int64_t book_id,
                                             const std::vector<store::PageRecord>& pages,
                                             answer::prompts::Mode style, std::int64_t first, std::int64_t last) {
    QD_TRY_ASSIGN(const std::vector<common::OutlineSection> sections, store.sections(book_id));
    const std::optional<common::OutlineSection> chapter = chapter_of(sections, first);
    // Without a chapter, a source starting at page 25 looks back to page 15.
    const std::int64_t window_start = chapter ? ordinal(chapter->start_page) : saturating_sub(first, kWindowWithoutChapter);
    const std::int64_t window_end = chapter ? ordinal(chapter->end_page) : last;

    std::string out(kOpening);
    if (chapter) {
        out += fmt::format("Chapter: {} (source pages {}\u2013{}).\n", chapter->title, chapter->start_page,
                           chapter->end_page);
    }
    out += kOutlineHeader;
    std::size_t lines = 0;
    for (const common::OutlineSection& section : sections) {
        if (lines == kMaxOutlineLines) break;
        const std::int64_t start = ordinal(section.start_page);
        // A lesson is placed by its start page alone. One that begins before the window is left
        // out even if it runs into it.
        if (section.kind != "lesson" || start < window_start || start > window_end) continue;
        out += fmt::format("- {} (pages {}\u2013{})\n", section.title, section.start_page, section.end_page);
        ++lines;
    }

    std::vector<std::string> explanations;
    std::size_t considered = 0;
    for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
        if (considered == kMaxConsideredPages || explanations.size() == kMaxExplanations) break;
        if (page->ordinal < window_start || page->ordinal >= first) continue;
        // Counts pages looked up, with or without a script, which bounds the store reads when few
        // earlier pages have been prepared.
        ++considered;
        QD_TRY_ASSIGN(const std::optional<std::string> script, store.script(page->id, style.id()));
        if (!script) continue;
        explanations.push_back(
            fmt::format("Earlier prepared explanation anchored at page {}:\n{}", page->ordinal, clip_explanation(*script)));
    }
    // The entries were collected latest page first, so walking them backwards restores the order
    // of the book.
    for (auto entry = explanations.rbegin(); entry != explanations.rend(); ++entry) {
        if (entry != explanations.rbegin()) out += '\n';
        out += *entry;
    }
    out += kClosing;
    return out;
}

}  // namespace runtime::narration
