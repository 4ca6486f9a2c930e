#include "ingest/text_quality.h"

#include <algorithm>
#include <cstddef>

#include "common/unicode.h"
#include "ingest/internal/kruti_dev.h"

namespace ingest {
namespace {

// A text layer of this many words whose unusable glyphs are fewer than one
// character in kUsableLayerShare is still the page's text.
constexpr size_t kUsableLayerWords = 8;
constexpr size_t kUsableLayerShare = 20;
// All but one page in this many have words of their own in a text PDF.
constexpr size_t kTextPdfShare = 20;

bool is_bad(char32_t c) {
    return c == 0x25A1 || c == 0xFFFD || (c >= 0xE000 && c <= 0xF8FF) || c <= 0x08 || (c >= 0x0E && c <= 0x1F) ||
           (c >= 0x7F && c <= 0x84) || (c >= 0x86 && c <= 0x9F);
}

bool is_box(char32_t c) { return c >= 0x2500 && c <= 0x27BF; }

// Glyph ids the extractor wrote for glyphs it could not map ("(cid:12)",
// "/CID+12"): how many, and how many characters they take up.
struct GlyphIds {
    size_t count = 0;
    size_t chars = 0;
};

void add_glyph_ids(std::string_view text, std::string_view opening, std::string_view closing, GlyphIds& ids) {
    for (size_t at = text.find(opening); at != std::string_view::npos; at = text.find(opening, at + opening.size())) {
        ++ids.count;
        size_t end = at + opening.size();
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (text.substr(end).starts_with(closing)) end += closing.size();
        ids.chars += end - at;
    }
}

struct GlyphCounts {
    size_t bad = 0;
    size_t cid = 0;
    size_t cid_chars = 0;
    size_t box = 0;
    size_t visible = 0;
    size_t longest_box_run = 0;

    bool unusable() const { return bad >= 2 || cid >= 2 || boxed(); }
    bool boxed() const { return box >= 24 && 5 * box >= visible && longest_box_run > 5; }
};

GlyphCounts count_glyphs(std::string_view text) {
    GlyphCounts counts;
    size_t run = 0;
    for (size_t pos = 0; pos < text.size();) {
        char32_t c = common::next_code_point(text, pos);
        if (is_bad(c)) ++counts.bad;
        if (!common::is_unicode_whitespace(c)) ++counts.visible;
        if (is_box(c)) {
            ++counts.box;
            counts.longest_box_run = std::max(counts.longest_box_run, ++run);
        } else {
            run = 0;
        }
    }
    GlyphIds ids;
    add_glyph_ids(text, "(cid:", ")", ids);
    add_glyph_ids(text, "/CID+", "", ids);
    counts.cid = ids.count;
    counts.cid_chars = ids.chars;
    return counts;
}

}  // namespace

bool text_looks_corrupted(std::string_view text) {
    return text_shows_unusable_glyphs(text) || kruti_dev::looks_like_legacy_indic_text(text);
}

bool text_shows_unusable_glyphs(std::string_view text) {
    if (text.empty()) return false;
    return count_glyphs(text).unusable();
}

bool text_layer_is_usable(std::string_view text) {
    if (text.empty()) return true;
    const GlyphCounts counts = count_glyphs(text);
    if (counts.boxed() || kruti_dev::looks_like_legacy_indic_text(text)) return false;
    if (!counts.unusable()) return true;
    // Each glyph id counts as the one glyph it stands for.
    const size_t glyphs = counts.visible - std::min(counts.visible, counts.cid_chars) + counts.cid;
    return common::split_unicode_whitespace(text).size() >= kUsableLayerWords &&
           (counts.bad + counts.cid) * kUsableLayerShare < glyphs;
}

bool text_layer_has_words(std::string_view text) {
    return common::split_unicode_whitespace(text).size() >= kUsableLayerWords && text_layer_is_usable(text);
}

bool is_text_pdf(std::size_t pages_with_words, std::size_t pages) {
    return pages > 0 && kTextPdfShare * pages_with_words >= (kTextPdfShare - 1) * pages;
}

}  // namespace ingest
