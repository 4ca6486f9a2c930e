/*
 * Answers page questions by walking the outline once per call. Two lookups compare all chapters
 * that qualify and keep the best, while the other three return at the first match, so outline
 * order decides their result. Each returns a copy of the section, or nullopt when none fits.
 */
#include "runtime/controller/section_lookup.h"

#include "common/text_case.h"
#include "common/unicode.h"

namespace runtime::controller {

namespace {

using Section = common::OutlineSection;

// Bounds become signed 64-bit, like `page`, before being compared or subtracted.
std::int64_t section_start_of(const Section& s) { return static_cast<std::int64_t>(s.start_page); }
std::int64_t end_of(const Section& s) { return static_cast<std::int64_t>(s.end_page); }
// Both ends count: pages 5 to 9 include 5 and 9.
bool encloses(const Section& s, std::int64_t page) { return section_start_of(s) <= page && page <= end_of(s); }

bool is_numbered_kind(std::string_view kind) {
    return common::ascii_iequals(kind, "unit") || common::ascii_iequals(kind, "lesson") || is_chapter_kind(kind);
}

// "3 Forces" and " Unit 2" pass; a bare "Chapter" fails, as trimming leaves no space after the
// keyword.
bool is_numbered_title(std::string_view title) {
    const std::string lower = common::full_lower(common::trim_unicode_whitespace(title));
    if (!lower.empty() && lower[0] >= '0' && lower[0] <= '9') return true;
    for (std::string_view keyword : {"chapter ", "unit ", "lesson "})
        if (lower.starts_with(keyword)) return true;
    return false;
}

}  // namespace

bool is_chapter_kind(std::string_view kind) { return common::ascii_iequals(kind, "chapter"); }

std::optional<Section> next_chapter_after(std::span<const Section> sections, std::int64_t page) {
    const Section* best = nullptr;
    for (const Section& s : sections) {
        if (!is_chapter_kind(s.kind) || section_start_of(s) <= page) continue;
        // Strict comparison keeps the earlier listed chapter on a tie.
        if (best == nullptr || section_start_of(s) < section_start_of(*best)) best = &s;
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

std::optional<Section> innermost_chapter(std::span<const Section> sections, std::int64_t page) {
    const Section* best = nullptr;
    for (const Section& s : sections) {
        if (!is_chapter_kind(s.kind) || !encloses(s, page)) continue;
        // For page 15, a chapter on 12 to 20 (difference 8) beats one on 1 to 40 (39).
        if (best == nullptr || end_of(s) - section_start_of(s) < end_of(*best) - section_start_of(*best)) best = &s;
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

std::optional<Section> first_chapter_at(std::span<const Section> sections, std::int64_t page) {
    for (const Section& s : sections)
        if (is_chapter_kind(s.kind) && encloses(s, page)) return s;
    return std::nullopt;
}

std::optional<Section> first_section_at(std::span<const Section> sections, std::int64_t page) {
    for (const Section& s : sections)
        if (encloses(s, page)) return s;
    return std::nullopt;
}

// Takes the first match, not the nearest: with numbered chapters starting on 1 and 40, in that
// order, page 50 gives the one from 1.
std::optional<Section> numbered_section_at(std::span<const Section> sections, std::int64_t page) {
    for (const Section& s : sections) {
        if (!is_numbered_kind(s.kind) || section_start_of(s) <= 0 || section_start_of(s) > page) continue;
        if (is_numbered_title(s.title)) return s;
    }
    return std::nullopt;
}

}  // namespace runtime::controller
