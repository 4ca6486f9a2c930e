// Legacy Kruti Dev Hindi text: the family of fonts that draws Devanagari
// glyphs at the code points of Latin letters and punctuation, so extracted
// text comes out as Latin-looking glyph soup. These functions recognise such
// text and convert it to Unicode Devanagari. All are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace ingest::kruti_dev {

// Converts glyph text to Unicode: table substitution, then the short-i sign
// moved after its consonant cluster, the reph moved before its syllable, and
// a few vowel spellings composed. Characters the table does not list (digits,
// most punctuation, Devanagari already present) pass through.
std::string kruti_dev_to_unicode(std::string_view text);

// True when the text is mostly Devanagari: at least 6 Devanagari characters,
// at least 2 words and no more than a quarter as many legacy-looking
// characters as Devanagari ones.
bool is_readable_devanagari(std::string_view text);

// True when the text looks like unconverted Kruti Dev glyph text rather than
// real Devanagari or ordinary Latin-script prose.
bool looks_like_legacy_indic_text(std::string_view text);

}  // namespace ingest::kruti_dev
