/*
 * Plans lesson slices from page texts and the outline, then adjusts brief plans to what stored
 * scripts already cover. plan_brief_slices forms groups, drops leading ones without a lesson page
 * when planning from the beginning, and passes the rest through the language split. brief_slices
 * walks that plan and, where a recorded end differs from the planned one, plans the remaining
 * pages afresh. Pages are expected in ascending ordinal order, since the last record is taken as
 * the end of the book.
 */
#include "narration/brief_lessons.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "answer/prompts/mode.h"
#include "ingest/page_language.h"
#include "narration/page_text_repair.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace runtime::narration {

namespace {

constexpr std::string_view kBriefStyleId = answer::prompts::style_id(answer::prompts::Mode::Brief);

std::int64_t last_ordinal(const std::vector<store::PageRecord>& pages) {
    return pages.empty() ? 0 : pages.back().ordinal;
}

// Drops the leading groups that hold no page `opens` accepts; keeps all
// when none does.
template <class Opens>
std::vector<PageSpan> from_first_lesson(const std::vector<store::PageRecord>& pages, std::vector<PageSpan> groups,
                                        Opens opens) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const store::PageRecord& page : pages) {
            if (page.ordinal < groups[g].first || page.ordinal > groups[g].last || !opens(page)) continue;
            // The accepted group is kept whole, including pages in it that come before the one
            // that was accepted.
            groups.erase(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(g));
            return groups;
        }
    }
    return groups;
}

bool opens_lesson(const store::PageRecord& page) {
    return word_count(page.text) >= kOpeningPageWords && !has_front_matter_phrase(page.text);
}

// Decimal, with an optional "+".
std::optional<std::int64_t> parse_ordinal(std::string_view text) {
    // from_chars takes a "-" but no "+", so the plus is removed here. "+-5" keeps its plus and is
    // therefore rejected rather than read as -5.
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-') text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12a" stops early at "a" and gives nothing, as does a
    // value too large for 64 bits.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::vector<PageSpan> plan_brief_slices(const std::vector<store::PageRecord>& pages,
                                        const std::vector<common::OutlineSection>& sections,
                                        std::optional<PageSpan> range, bool story) {
    // A range starting further in was chosen deliberately by its first page, so its leading groups
    // are not dropped.
    const bool from_beginning = !range || range->first == 1;
    std::vector<PageSpan> groups;
    if (story) {
        const std::int64_t lo = range ? range->first : 1;
        const std::int64_t hi = range ? range->last : last_ordinal(pages);
        const std::optional<std::int64_t> first = first_lesson_page(pages);
        // The detected first lesson page counts only inside the range; with pages 40 to 60 asked
        // for and a first lesson on page 9, slicing starts from the range instead.
        if (first && lo <= *first && *first <= hi) {
            groups = five_page_slices(pages, PageSpan{*first, hi});
        } else {
            groups = five_page_slices(pages, range);
            if (from_beginning) groups = from_first_lesson(pages, std::move(groups), opens_lesson);
        }
    } else {
        groups = concept_groups(pages, sections, range);
        if (from_beginning)
            groups = from_first_lesson(pages, std::move(groups), [](const store::PageRecord& page) {
                return is_readable_page_text(page.text) && opens_lesson(page);
            });
    }
    return split_slices_by_language(pages, groups);
}

std::vector<PageSpan> split_slices_by_language(const std::vector<store::PageRecord>& pages,
                                               const std::vector<PageSpan>& slices) {
    if (pages.empty()) return slices;
    std::vector<PageSpan> out;
    for (const PageSpan& slice : slices) {
        std::int64_t piece_start = slice.first;
        std::optional<std::string> current;
        for (const store::PageRecord& page : pages) {
            if (page.ordinal < slice.first || page.ordinal > slice.last) continue;
            std::optional<std::string> language = ingest::detect_page_language(page.text);
            if (!language) continue;
            // For a slice 1–5 with English on 1 and 2, nothing detected on 3 and Hindi on 4 and 5,
            // the cut falls at 4 and gives 1–3 and 4–5. Undetected pages at the front join the
            // first detected language.
            if (current && *language != *current) {
                out.push_back({piece_start, page.ordinal - 1});
                piece_start = page.ordinal;
            }
            current = std::move(language);
        }
        // The last piece runs to the slice's own end, so the pieces cover the same span as the
        // slice without gaps.
        out.push_back({piece_start, slice.last});
    }
    return out;
}

common::Result<std::vector<PageSpan>> brief_slices(store::Store& store, const std::vector<store::PageRecord>& pages,
                                                   const std::vector<common::OutlineSection>& sections,
                                                   std::optional<PageSpan> range, bool story) {
    std::vector<PageSpan> plan = plan_brief_slices(pages, sections, range, story);
    if (story) return plan;
    const std::int64_t limit = range ? range->last : last_ordinal(pages);

    std::vector<PageSpan> out;
    std::size_t next = 0;
    while (next < plan.size()) {
        const PageSpan slice = plan[next];
        std::int64_t end = slice.last;
        const auto owner = std::find_if(pages.begin(), pages.end(),
                                        [&](const store::PageRecord& page) { return page.ordinal == slice.first; });
        if (owner != pages.end()) {
            QD_TRY_ASSIGN(const std::string mode, store.page_cache_mode(owner->id, kBriefStyleId));
            QD_TRY_ASSIGN(const std::optional<std::string> recorded,
                          store.setting(store::setting_key::teaching_source_end(owner->id, mode)));
            const std::optional<std::int64_t> value = recorded ? parse_ordinal(*recorded) : std::nullopt;
            // A recorded end before the slice's start or past the limit is ignored. One shorter
            // than the planned slice is honoured just like a longer one.
            if (value && slice.first <= *value && *value <= limit) {
                QD_TRY_ASSIGN(const std::optional<std::string> script, store.script(owner->id, kBriefStyleId));
                // The recorded end counts only while the script it describes is still stored;
                // otherwise the planned end stands.
                if (script) end = *value;
            }
        }
        out.push_back({slice.first, end});
        if (end == slice.last) {
            ++next;
            continue;
        }
        // With a plan of 1–4 and 5–8, a limit of 20 and a recorded end of 6 for page 1, 1–6 is
        // emitted and 7–20 is planned again. The old plan's later slices would overlap or leave
        // gaps. The new range always begins after the emitted slice, which lets the loop finish.
        plan = end < limit ? plan_brief_slices(pages, sections, PageSpan{end + 1, limit}, false)
                           : std::vector<PageSpan>{};
        next = 0;
    }
    return out;
}

}  // namespace runtime::narration
