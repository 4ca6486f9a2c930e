// Numbers and digit strings in words and phonemes, from the asset's number
// tables.
#include "tts/internal/multilingual/g2p.h"

#include <fmt/format.h>

#include "common/unicode.h"

namespace tts::multilingual {

// The words come out as phoneme text, looked up in the tables or, for the French "un" before a
// million, written in directly. Larger numbers are split from the top down, the quotient read by a
// recursive call and the remainder carried on. Spanish 2001150 gives the entries for "2",
// "millones", "thousand", "100+" and "50".
std::vector<std::string> G2p::number_words(uint64_t n, std::string_view language) const {
    auto T = [&](const std::string& key) { return table_word(language, key); };
    std::vector<std::string> words;
    // The tables are asked for a number up to 99 as a whole, so tens and units are not joined
    // here.
    if (n <= 99) {
        words.push_back(T(std::to_string(n)));
        return words;
    }
    auto append = [&](const std::vector<std::string>& more) { words.insert(words.end(), more.begin(), more.end()); };
    if (language == "hi") {
        struct Group {
            uint64_t divisor;
            const char* key;
        };
        // 12345678 reads as 1 crore, 23 lakh, 45 thousand, then 600 and 78. Only the crore count
        // can pass 99, and the recursion splits it further.
        for (Group g : {Group{10000000, "crore"}, Group{100000, "lakh"}, Group{1000, "thousand"}}) {
            if (n >= g.divisor) {
                append(number_words(n / g.divisor, language));
                words.push_back(T(g.key));
                n %= g.divisor;
            }
        }
    } else if (language == "fr" || language == "es") {
        struct Scale {
            uint64_t divisor;
            const char* singular;
            const char* plural;
        };
        std::vector<Scale> scales;
        if (language == "fr") scales = {{1000000000, "milliard", "milliards"}, {1000000, "million", "millions"}};
        else scales = {{1000000, "mill\u00F3n", "millones"}};
        for (const Scale& s : scales) {
            if (n < s.divisor) continue;
            uint64_t q = n / s.divisor;
            n %= s.divisor;
            if (q != 1) {
                append(number_words(q, language));
                words.push_back(T(s.plural));
            } else {
                if (language == "fr") words.push_back("\u0153\u0303");  // œ̃, "un"
                words.push_back(T(s.singular));
            }
        }
        if (n >= 1000) {
            uint64_t m = n / 1000;
            // A single thousand has no multiplier: 1000 is just the word for thousand, while 2000
            // is 2 and thousand.
            if (m >= 2) {
                std::vector<std::string> multiplier = number_words(m, language);
                // "uno" is "un" before "mil" (but "once mil" keeps its o).
                if (language == "es" && m % 100 != 11 && m % 10 == 1 && !multiplier.empty() &&
                    !multiplier.back().empty() && multiplier.back().back() == 'o') {
                    multiplier.back().pop_back();
                }
                append(multiplier);
            }
            words.push_back(T("thousand"));
            n -= 1000 * m;
        }
    }
    if (n >= 100) {
        uint64_t r = n % 100;
        // Spanish has a separate form for a hundred with something after it: 150 uses "100+",
        // plain 100 uses "100".
        if (language == "es" && n / 100 == 1 && r != 0) words.push_back(T("100+"));
        else words.push_back(T(std::to_string((n / 100) * 100)));
        n = r;
    }
    if (n != 0 || words.empty()) words.push_back(T(std::to_string(n)));
    return words;
}

// `before` is the last letter of the word ahead, or "#" at a boundary; it matters only for
// Spanish, where it can change the first consonant.
std::string G2p::number_phonemes(uint64_t n, std::string_view language, std::string_view before) const {
    std::vector<std::string> words = number_words(n, language);
    if (language == "fr") {
        // Only the number's last word keeps its stress.
        for (size_t i = 0; i + 1 < words.size(); ++i) {
            std::u32string w = common::to_utf32(words[i]);
            std::erase_if(w, [](char32_t c) { return c == U'\u02C8' || c == U'\u02CC'; });
            words[i] = common::to_utf8(w);
        }
    } else if (language == "es") {
        // b, d and ɡ soften to β, ð and ɣ after vowels and most consonants.
        std::u32string context = common::to_utf32(before);
        for (std::string& word : words) {
            std::u32string w = common::to_utf32(word);
            size_t first = 0;
            while (first < w.size() && (w[first] == U'\u02C8' || w[first] == U'\u02CC')) ++first;
            if (first < w.size()) {
                char32_t c = w[first];
                // After o, a word starting with d gets ð; after n or l it keeps d, though b after
                // l still softens.
                bool hard = context == U"#" || context == U"n" || context == U"m" || context == U"\u0272" ||
                            context == U"\u014B" || (c == U'd' && context == U"l");
                if (!hard) {
                    if (c == U'b') w[first] = U'\u03B2';
                    else if (c == U'd') w[first] = U'\u00F0';
                    else if (c == U'\u0261') w[first] = U'\u0263';
                }
            }
            word = common::to_utf8(w);
            // The word's last phoneme becomes the context of the next, so softening carries
            // through the number.
            context = w.empty() ? std::u32string(U"#") : std::u32string(1, w.back());
        }
    }
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ' ';
        out += words[i];
    }
    return out;
}

std::string G2p::spell_digits(std::string_view digits, std::string_view language) const {
    std::string out;
    for (char d : digits) {
        if (d < '0' || d > '9') continue;
        if (!out.empty()) out += ' ';
        // With "#" before it the digit keeps its hard consonant, as if it stood alone.
        out += number_phonemes(static_cast<uint64_t>(d - '0'), language, "#");
    }
    return out;
}

std::string spell_digits(std::string_view digits, std::string_view language) {
    // Loaded once on first use and shared by later calls; a failed load is kept as well, and calls
    // then return an empty string. No lexicon is unpacked, since digits need only the tables in
    // the common part.
    static const common::Result<G2p> builtin = G2p::load();
    if (!builtin) return {};
    return builtin->spell_digits(digits, language);
}

}  // namespace tts::multilingual
