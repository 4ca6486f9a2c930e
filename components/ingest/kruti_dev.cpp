// Kruti Dev to Unicode conversion in four passes over code points:
// substitution by the glyph table (longest sequences listed first), short-i
// placement, reph placement and vowel fixes. Two private-use markers carry
// the reordered signs between passes and never survive into the result.
#include "ingest/internal/kruti_dev.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <utility>

#include "common/char_class.h"
#include "common/text_case.h"
#include "common/unicode.h"

namespace ingest::kruti_dev {
namespace {

// U+FFF0 and U+FFF1 are assigned to no character, so ordinary text does not hold them;
// place_short_i and place_reph replace each one they meet.
constexpr char32_t kShortIMarker = U'\uFFF0';
constexpr char32_t kRephMarker = U'\uFFF1';
constexpr char32_t kNukta = U'\u093C';
constexpr char32_t kVirama = U'\u094D';
constexpr char32_t kVowelSignI = U'\u093F';

struct Row {
    std::u32string_view input;
    std::u32string_view output;
};

// Searched in order; the first row whose input matches wins.
constexpr std::array<Row, 99> kTable = {{
    {U"vks", U"\u0913"},
    {U"vkS", U"\u0914"},
    {U"vk", U"\u0906"},
    {U"bZ", U"\u0908"},
    {U",s", U"\u0910"},
    {U"v", U"\u0905"},
    {U"b", U"\u0907"},
    {U"m", U"\u0909"},
    {U"\u00C5", U"\u090A"},
    {U",", U"\u090F"},
    {U"ks", U"\u094B"},
    {U"kS", U"\u094C"},
    {U"k", U"\u093E"},
    {U"'k", U"\u0936"},
    {U"\"k", U"\u0937"},
    {U"/k", U"\u0927"},
    {U"Hk", U"\u092D"},
    {U"Fk", U"\u0925"},
    {U".k", U"\u0923"},
    {U"[k", U"\u0916"},
    {U"?k", U"\u0918"},
    {U"t+", U"\u091C\u093C"},
    {U"Q+", U"\u092B\u093C"},
    {U"M+", U"\u0921\u093C"},
    {U"<+", U"\u0922\u093C"},
    {U"d+", U"\u0915\u093C"},
    {U"[k+", U"\u0916\u093C"},
    {U"x+", U"\u0917\u093C"},
    {U"iz", U"\u092A\u094D\u0930"},
    {U"dz", U"\u0915\u094D\u0930"},
    {U"xz", U"\u0917\u094D\u0930"},
    {U"nz", U"\u0926\u094D\u0930"},
    {U"cz", U"\u092C\u094D\u0930"},
    {U"ez", U"\u092E\u094D\u0930"},
    {U"Vz", U"\u091F\u094D\u0930"},
    {U"Mz", U"\u0921\u094D\u0930"},
    {U"=k", U"\u0924\u094D\u0930"},
    {U"K", U"\u091C\u094D\u091E"},
    {U"N", U"\u091B"},
    {U"V", U"\u091F"},
    {U"B", U"\u0920"},
    {U"M", U"\u0921"},
    {U"<", U"\u0922"},
    {U"r", U"\u0924"},
    {U"F", U"\u0925\u094D"},
    {U"n", U"\u0926"},
    {U"/", U"\u0927\u094D"},
    {U"u", U"\u0928"},
    {U"i", U"\u092A"},
    {U"Q", U"\u092B"},
    {U"c", U"\u092C"},
    {U"H", U"\u092D\u094D"},
    {U"e", U"\u092E"},
    {U";", U"\u092F"},
    {U"j", U"\u0930"},
    {U"y", U"\u0932"},
    {U"o", U"\u0935"},
    {U"'", U"\u0936\u094D"},
    {U"\"", U"\u0937\u094D"},
    {U"l", U"\u0938"},
    {U"g", U"\u0939"},
    {U"d", U"\u0915"},
    {U"[", U"\u0916\u094D"},
    {U"x", U"\u0917"},
    {U"?", U"\u0918\u094D"},
    {U"p", U"\u091A"},
    {U"t", U"\u091C"},
    {U">", U"\u091D"},
    {U"\u00B4", U"\u091E"},
    {U"D", U"\u0915\u094D"},
    {U"X", U"\u0917\u094D"},
    {U"P", U"\u091A\u094D"},
    {U"T", U"\u091C\u094D"},
    {U"U", U"\u0928\u094D"},
    {U"I", U"\u092A\u094D"},
    {U"C", U"\u092C\u094D"},
    {U"E", U"\u092E\u094D"},
    {U"Y", U"\u0932\u094D"},
    {U"O", U"\u0935\u094D"},
    {U"L", U"\u0938\u094D"},
    {U"R", U"\u0924\u094D"},
    {U".", U"\u0923\u094D"},
    {U"=", U"\u0924\u094D\u0930"},
    {U"~", U"\u094D"},
    {U"`", U"\u0943"},
    {U"q", U"\u0941"},
    {U"w", U"\u0942"},
    {U"s", U"\u0947"},
    {U"S", U"\u0948"},
    {U"h", U"\u0940"},
    {U"a", U"\u0902"},
    {U"\u00A1", U"\u0901"},
    {U"W", U"\u0945"},
    {U":", U"\u0903"},
    {U"-", U"."},
    {U"^", U"\""},
    {U"*", U"\""},
    {U"z", U"\u094D\u0930"},
    {U"+", U"\u093C"},
}};

// Two ranges: KA to HA, and the letters from U+0958 that carry a nukta within one code point.
// Independent vowels and signs are outside both, so a cluster walk stops at them.
bool is_consonant(char32_t c) { return (c >= 0x0915 && c <= 0x0939) || (c >= 0x0958 && c <= 0x095F); }

// The whole block counts, so dandas, Devanagari digits and vowel signs add to the totals as
// letters do.
bool is_devanagari(char32_t c) { return c >= 0x0900 && c <= 0x097F; }


// Vowel signs and marks that follow the consonant they belong to; the reph
// goes in front of them.
bool is_syllable_sign(char32_t c) {
    // The virama U+094D is left out: it joins consonants within a cluster, and place_reph handles
    // it in a loop of its own.
    return c == 0x0901 || c == 0x0902 || c == 0x0903 || c == kNukta || (c >= 0x093E && c <= 0x0943) ||
           c == 0x0945 || c == 0x0947 || c == 0x0948 || c == 0x094B || c == 0x094C;
}

// Walks the text once from the left, taking at each position the first table row that fits and
// jumping past its whole input. For "fdrkc" it gives the short-i marker, U+0915, U+0924, U+093E
// and U+092C, which place_short_i then turns into "किताब".
std::u32string substitute(std::u32string_view in) {
    std::u32string out;
    out.reserve(in.size() * 2);
    size_t i = 0;
    while (i < in.size()) {
        char32_t c = in[i];
        if (c == U'f') {
            out.push_back(kShortIMarker);
            ++i;
            continue;
        }
        // A "Z" straight after "b" does not get here: the row "bZ" has consumed both as one
        // letter.
        if (c == U'Z') {
            out.push_back(kRephMarker);
            ++i;
            continue;
        }
        bool matched = false;
        for (const Row& row : kTable) {
            if (in.substr(i, row.input.size()) == row.input) {
                out.append(row.output);
                i += row.input.size();
                matched = true;
                break;
            }
        }
        // Characters without a row, such as spaces, digits and Unicode Devanagari already in the
        // text, are kept as they are.
        if (!matched) {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

// Kruti Dev types the short-i sign before its consonant cluster; Unicode
// wants it after the whole cluster.
std::u32string place_short_i(std::u32string_view in) {
    std::u32string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        char32_t c = in[i];
        if (c != kShortIMarker) {
            out.push_back(c);
            ++i;
            continue;
        }
        size_t j = i + 1;
        // A marker at the end of the text or before something other than a consonant has no
        // cluster to cross, so the sign is written where the marker stood.
        if (j >= in.size() || !is_consonant(in[j])) {
            out.push_back(kVowelSignI);
            ++i;
            continue;
        }
        ++j;
        if (j < in.size() && in[j] == kNukta) ++j;
        // Each round takes a virama together with the consonant it joins; a virama with no
        // consonant behind it ends the cluster and stays outside. In "fLFk" the marker is followed
        // by U+0938 U+094D U+0925, so j passes all three and the sign lands after U+0925.
        while (j + 1 < in.size() && in[j] == kVirama && is_consonant(in[j + 1])) {
            j += 2;
            if (j < in.size() && in[j] == kNukta) ++j;
        }
        out.append(in.substr(i + 1, j - (i + 1)));
        out.push_back(kVowelSignI);
        i = j;
    }
    return out;
}

// Kruti Dev types the reph after the syllable it sits on; Unicode wants
// "र्" in front of the syllable's consonant cluster.
std::u32string place_reph(std::u32string_view in) {
    // The output built so far is searched backwards, so what is already written may still be
    // shifted. For "/keZ" it holds U+0927 U+092E when the marker comes; the reph goes in at index
    // 1, giving "धर्म".
    std::u32string out;
    out.reserve(in.size() + in.size() / 4);
    for (char32_t c : in) {
        if (c != kRephMarker) {
            out.push_back(c);
            continue;
        }
        size_t pos = out.size();
        while (pos > 0 && is_syllable_sign(out[pos - 1])) --pos;
        if (pos > 0 && is_consonant(out[pos - 1])) {
            --pos;
            while (pos >= 2 && out[pos - 1] == kVirama && is_consonant(out[pos - 2])) pos -= 2;
        }
        // Without a consonant to sit on, as at the start of the text or after a space, the reph is
        // written at the point reached.
        out.insert(pos, U"\u0930\u094D");
    }
    return out;
}

// `from` must not be empty, or the search would find the same place for ever. Replaced text is not
// searched again.
void replace_all(std::u32string& text, std::u32string_view from, std::u32string_view to) {
    std::u32string out;
    out.reserve(text.size());
    size_t start = 0;
    for (size_t at = text.find(from); at != std::u32string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out.append(to);
        start = at + from.size();
    }
    out.append(text, start, std::u32string::npos);
    text = std::move(out);
}

// A word that could be an English contraction ("don't", "it's", "we'll").
bool is_contraction(std::u32string_view word) {
    // Brackets and commas around the word are cut off, but an apostrophe is kept, so a word that
    // opens with one has it at index 0 and is no contraction.
    auto kept = [](char32_t c) { return common::is_ascii_letter(c) || common::is_ascii_digit(c) || c == '\''; };
    size_t begin = 0;
    size_t end = word.size();
    while (begin < end && !kept(word[begin])) ++begin;
    while (end > begin && !kept(word[end - 1])) --end;
    std::u32string_view rest = word.substr(begin, end - begin);
    size_t apostrophe = rest.find(U'\'');
    if (apostrophe == std::u32string_view::npos || apostrophe == 0) return false;
    for (size_t i = 0; i < apostrophe; ++i) {
        if (!common::is_ascii_letter(rest[i])) return false;
    }
    std::u32string after;
    // "Don't," leaves "t" here and counts as a contraction; "dk'k" leaves "k" and does not.
    // Nothing after the apostrophe, as in "dogs'", counts too.
    for (char32_t c : rest.substr(apostrophe + 1)) after.push_back(common::is_ascii_letter(c) ? common::simple_lowercase(c) : c);
    return after.empty() || after == U"s" || after == U"t" || after == U"m" || after == U"d" || after == U"re" ||
           after == U"ve" || after == U"ll";
}

// Judges one word on its own, and loosely: "and/or" passes as well. looks_like_legacy_indic_text
// therefore asks for several such words.
bool is_legacy_word(std::string_view word_bytes) {
    if (word_bytes.find_first_of("'*/;^~") == std::string_view::npos) return false;
    std::u32string word = common::to_utf32(word_bytes);
    bool letter = false;
    bool glyph_punctuation = false;
    for (char32_t c : word) {
        if (common::is_ascii_letter(c)) letter = true;
        if (c == '\'' || c == '*' || c == '/' || c == ';' || c == '^' || c == '~') glyph_punctuation = true;
    }
    if (!letter || !glyph_punctuation) return false;
    // Web addresses hold slashes and letters too and would otherwise count as legacy.
    if (word_bytes.find("://") != std::string_view::npos || word_bytes.starts_with("http")) return false;
    return !is_contraction(word);
}

}  // namespace

// Meant for text already taken to be legacy: English goes through the same table, where "a"
// becomes U+0902 and "-" a full stop.
std::string kruti_dev_to_unicode(std::string_view text) {
    std::u32string result = place_reph(place_short_i(substitute(common::to_utf32(text))));
    // The order matters: U+0905 U+093E U+0947 first becomes U+0906 U+0947 and only then U+0913, so
    // this replacement has to come before the next two.
    replace_all(result, U"\u0905\u093E", U"\u0906");
    replace_all(result, U"\u0906\u0947", U"\u0913");
    replace_all(result, U"\u0906\u0948", U"\u0914");
    replace_all(result, U"\u090F\u0947", U"\u0910");
    return common::to_utf8(result);
}

bool is_readable_devanagari(std::string_view text) {
    std::string_view trimmed = common::trim_unicode_whitespace(text);
    if (trimmed.empty()) return false;
    size_t devanagari = 0;
    size_t legacy = 0;
    for (size_t pos = 0; pos < trimmed.size();) {
        char32_t c = common::next_code_point(trimmed, pos);
        if (is_devanagari(c)) {
            ++devanagari;
        } else if (common::is_ascii_letter(c) || c == 0x3B || c == 0x5C || c == 0x5E || c == 0x60 ||
                   (c >= 0x7B && c <= 0x7E)) {
            ++legacy;
        }
    }
    size_t words = common::split_unicode_whitespace(trimmed).size();
    // At most one legacy character for four Devanagari ones: 20 allow 5, while 6 would make 24 and
    // fail.
    return devanagari >= 6 && words >= 2 && 4 * legacy <= devanagari;
}

bool looks_like_legacy_indic_text(std::string_view text) {
    std::string_view trimmed = common::trim_unicode_whitespace(text);
    if (trimmed.empty()) return false;
    size_t devanagari = 0;
    size_t alphabetic = 0;
    for (size_t pos = 0; pos < trimmed.size();) {
        char32_t c = common::next_code_point(trimmed, pos);
        if (is_devanagari(c)) ++devanagari;
        if (c < 0x80 ? common::is_ascii_letter(c) : u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC))
            ++alphabetic;
    }
    // Text that is already mostly Unicode Devanagari is not legacy: 12 such characters among 24
    // alphabetic ones suffice, among 25 they do not. The Devanagari count takes in signs that are
    // not alphabetic, so it can exceed the other.
    if (devanagari >= 11 && 2 * devanagari >= std::max<size_t>(alphabetic, 1)) return false;

    size_t words = 0;
    size_t legacy_words = 0;
    for (std::string_view word : common::split_unicode_whitespace(trimmed)) {
        if (word.size() < 2) continue;
        ++words;
        if (is_legacy_word(word)) ++legacy_words;
    }
    // Two legacy words are enough among 10, since 5 * 2 reaches 10, but not among 11.
    return legacy_words >= 2 && 5 * legacy_words >= words;
}

}  // namespace ingest::kruti_dev
