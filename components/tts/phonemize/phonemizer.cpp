#include "tts/internal/phonemize/phonemizer.h"

#include <array>

#include "common/char_class.h"
#include "common/text_case.h"
#include "common/text_replace.h"
#include "common/unicode.h"
#include "tts/internal/phonemize/normalize.h"

namespace tts::phonemize {
namespace {

constexpr std::array<std::string_view, 10> kSpelledAcronyms = {"DNA",  "RNA",   "ATP",   "ADP",  "WHO",
                                                               "NADH", "NASA", "NADPH", "NCERT", "UNESCO"};

struct Respelling {
    std::string_view from, to;
};
constexpr std::array<Respelling, 9> kRespellings = {{{"isation", "ization"},
                                                     {"ise", "ize"},
                                                     {"ised", "ized"},
                                                     {"ising", "izing"},
                                                     {"yse", "yze"},
                                                     {"our", "or"},
                                                     {"tre", "ter"},
                                                     {"ae", "e"},
                                                     {"oe", "e"}}};

struct Inflection {
    std::string_view ending, stem_addition, sound;
};
constexpr std::array<Inflection, 9> kInflections = {{{"'s", "", "z"},
                                                     {"ies", "y", "z"},
                                                     {"es", "", "ᵻz"},
                                                     {"s", "", "z"},
                                                     {"ed", "", "d"},
                                                     {"ed", "e", "d"},
                                                     {"ing", "", "ɪŋ"},
                                                     {"ing", "e", "ɪŋ"},
                                                     {"ly", "", "li"}}};

struct LetterRule {
    std::string_view letters, sound;
};
constexpr std::array<LetterRule, 23> kLetterRules = {{{"tion", "ʃ ə n"}, {"sion", "ʒ ə n"}, {"ough", "ə f"},
                                                      {"igh", "I"},      {"ch", "ʧ"},        {"sh", "ʃ"},
                                                      {"th", "θ"},       {"ph", "f"},        {"ng", "ŋ"},
                                                      {"ck", "k"},       {"qu", "k w"},      {"ee", "i"},
                                                      {"ea", "i"},       {"oo", "u"},        {"ou", "aʊ"},
                                                      {"ow", "aʊ"},      {"oi", "ɔɪ"},       {"oy", "ɔɪ"},
                                                      {"ai", "eɪ"},      {"ay", "eɪ"},       {"er", "ɜ ɹ"},
                                                      {"ar", "ɑ ɹ"},     {"or", "ɔ ɹ"}}};

// Sounds of a to z; c and g depend on the next letter.
constexpr std::array<std::string_view, 26> kLetterSounds = {
    "æ", "b", "k", "d", "ɛ", "f", "g", "h", "ɪ", "ʤ", "k", "l", "m",
    "n", "ɑ", "p", "",  "ɹ", "s", "t", "ʌ", "v", "w", "k s", "i", "z"};

std::string without_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text)
        if (ch != ' ') out += ch;
    return out;
}

template <class Map>
const typename Map::mapped_type* find(const Map& map, std::string_view key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// The lexicon value of `word` or of its first respelling that is a key.
const std::string_view* lexicon_or_variant(const Phonemizer& phonemizer, std::string_view word) {
    if (auto* value = find(phonemizer.lexicon, word)) return value;
    for (const auto& variant : spelling_variants(word))
        if (auto* value = find(phonemizer.lexicon, variant)) return value;
    return nullptr;
}

char32_t last_char(std::string_view text) {
    if (text.empty()) return 0;
    size_t pos = common::floor_char_boundary(text, text.size() - 1);
    return common::next_code_point(text, pos);
}

bool is_word_char(char32_t c) { return common::is_alphabetic(c) || common::is_numeric(c) || c == U'\'' || c == U'-'; }

// Whether a word is written in Latin letters only. espeak-ng reads a word of
// another script as its script's name ("Chinese letter"), which is worse
// than leaving it unsaid.
bool is_latin_word(std::string_view word) {
    for (size_t pos = 0; pos < word.size();) {
        const char32_t c = common::next_code_point(word, pos);
        const bool latin = c < U'\u0250' || (c >= U'\u0300' && c <= U'\u036F') || (c >= U'\u1E00' && c <= U'\u1EFF');
        if (!latin) return false;
    }
    return true;
}

// Whether a pronunciation begins with a vowel sound, stress marks aside.
bool begins_with_vowel(std::string_view pronunciation) {
    constexpr std::u32string_view kVowels = U"AIOQWYaeiouæɑɒɔəɛɜɪʊʌᵊᵻɐɚ";
    for (size_t pos = 0; pos < pronunciation.size();) {
        const char32_t c = common::next_code_point(pronunciation, pos);
        if (c == U'ˈ' || c == U'ˌ') continue;
        return kVowels.find(c) != std::u32string_view::npos;
    }
    return false;
}

}  // namespace

Phonemizer Phonemizer::from_lexicon_str(std::string_view text) {
    Phonemizer phonemizer;
    phonemizer.lexicon.reserve(220'000);
    // Words and pronunciations without their spaces never outgrow the text.
    phonemizer.text_ = std::make_unique_for_overwrite<char[]>(text.size());
    char* const begin = phonemizer.text_.get();
    size_t used = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);

        size_t space = line.find(' ');
        if (space == std::string_view::npos || space == 0) continue;
        const size_t start = used;
        line.copy(begin + used, space);
        used += space;
        for (char ch : line.substr(space + 1))
            if (ch != ' ') begin[used++] = ch;
        const std::string_view word(begin + start, space);
        const std::string_view pronunciation(begin + start + space, used - start - space);
        // A line with nothing after the word, or a word met before, keeps no text.
        if (pronunciation.empty() || !phonemizer.lexicon.try_emplace(word, pronunciation).second) used = start;
    }
    phonemizer.overrides.emplace("cytoplasm", "s ˈ I t ə p l ˌ æ z ə m");
    phonemizer.overrides.emplace("cytoplasmic", "s ˌ I t ə p l ˈ æ z m ɪ k");
    // The name of the letter a as the notation readings write it ("dee en
    // ay"): the dictionaries lack it, and espeak-ng reads it as "aye".
    phonemizer.overrides.emplace("ay", "ˈ A");
    return phonemizer;
}

Phonemizer Phonemizer::from_lexicon_str(std::string_view text, Accent accent) {
    Phonemizer phonemizer = from_lexicon_str(text);
    phonemizer.espeak_accent = accent;
    return phonemizer;
}

std::vector<Tok> tokenize(std::string_view text) {
    std::vector<Tok> tokens;
    std::string word;
    auto flush = [&] {
        size_t begin = word.find_first_not_of("'-");
        if (begin != std::string::npos) {
            size_t end = word.find_last_not_of("'-");
            tokens.push_back(Tok::word(word.substr(begin, end - begin + 1)));
        }
        word.clear();
    };
    size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = common::next_code_point(text, pos);
        if (is_word_char(c)) {
            common::append_utf8(word, c);
            continue;
        }
        flush();
        switch (c) {
            case U'!': case U',': case U'.': case U':': case U';': case U'?':
                tokens.push_back(Tok::punct(c));
                break;
            case U'\u2013': case U'\u2014':
                tokens.push_back(Tok::punct(U'\u2014'));
                break;
            default:
                break;
        }
    }
    flush();
    return tokens;
}

std::string Phonemizer::morvane_phonemes(std::string_view text) const {
    std::vector<std::string> words;
    // A "the" directly before a word takes its weak form before a consonant
    // and its strong one before a vowel, as in speech; alone, or before a
    // mark, it keeps the lexicon's reading.
    std::optional<size_t> article;
    for (const Tok& token : tokenize(normalize(text))) {
        if (token.kind == Tok::Kind::Word) {
            std::string sound = without_spaces(word(token.text));
            if (article && !sound.empty()) words[*article] = begins_with_vowel(sound) ? "ði" : "ðə";
            article.reset();
            if (token.text.size() == 3 && common::full_lower(token.text) == "the") article = words.size();
            words.push_back(std::move(sound));
        } else {
            article.reset();
            if (!words.empty()) common::append_utf8(words.back(), token.mark);
        }
    }
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ' ';
        out += words[i];
    }
    return out;
}

std::string Phonemizer::word(std::string_view word) const {
    const std::string lower = common::full_lower(word);

    if (word.size() >= 2 && word.size() <= 6 &&
        word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string_view::npos) {
        bool listed = false;
        for (auto acronym : kSpelledAcronyms) listed = listed || acronym == word;
        if (listed || lexicon.empty() || !lexicon.contains(lower)) {
            std::string spelled;
            for (char letter : lower) {
                auto* value = find(lexicon, std::string_view(&letter, 1));
                if (value == nullptr || value->empty()) continue;
                if (!spelled.empty()) spelled += ' ';
                spelled += *value;
            }
            return spelled;
        }
    }

    if (auto* value = find(overrides, lower)) return *value;
    if (auto* value = find(lexicon, word)) return std::string(*value);
    if (auto* value = find(lexicon, lower)) return std::string(*value);
    for (const auto& variant : spelling_variants(lower))
        if (auto* value = find(lexicon, variant)) return std::string(*value);
    if (auto inflected = suffix_phonemes(*this, lower)) return *inflected;

    if (lower.find('-') != std::string::npos) {
        std::string joined;
        bool any = false;
        size_t start = 0;
        while (start <= lower.size()) {
            size_t hyphen = lower.find('-', start);
            std::string_view part = std::string_view(lower).substr(
                start, hyphen == std::string::npos ? std::string::npos : hyphen - start);
            if (!part.empty()) {
                if (any) joined += ' ';
                joined += this->word(part);
                any = true;
            }
            if (hyphen == std::string::npos) break;
            start = hyphen + 1;
        }
        if (any) return joined;
    }

    if (auto split = compound_split(lower)) return *split;
    if (espeak_accent && is_latin_word(word)) {
        std::string said = espeak_word(word, *espeak_accent);
        if (!said.empty()) return said;
    }
    return letter_to_sound(lower);
}

std::optional<std::string> Phonemizer::compound_split(std::string_view lower) const {
    const std::u32string c = common::to_utf32(lower);
    const size_t n = c.size();
    if (n < 4 || n > 40) return std::nullopt;

    struct Best {
        bool set = false;
        size_t pieces = 0;
        std::string pronunciation;
    };
    std::vector<Best> best(n + 1);
    best[0].set = true;
    // Byte offsets of each character, to cut pieces out of `lower`.
    std::vector<size_t> offset(n + 1, 0);
    for (size_t i = 0; i < n; ++i) offset[i + 1] = offset[i] + common::to_utf8(std::u32string_view(&c[i], 1)).size();

    for (size_t i = 0; i < n; ++i) {
        if (!best[i].set) continue;
        for (size_t end = i + 2; end <= n; ++end) {
            std::string_view piece = lower.substr(offset[i], offset[end] - offset[i]);
            if (end != n && piece.size() < 3) continue;
            std::string sound;
            if (auto* value = find(lexicon, piece)) {
                sound = *value;
            } else if (auto inflected = suffix_phonemes(*this, piece)) {
                sound = std::move(*inflected);
            } else {
                continue;
            }
            size_t pieces = best[i].pieces + 1;
            if (!best[end].set || pieces < best[end].pieces) {
                best[end].set = true;
                best[end].pieces = pieces;
                best[end].pronunciation = best[i].pronunciation + sound;
            }
        }
    }
    if (best[n].set && best[n].pieces <= 3) return best[n].pronunciation;
    return std::nullopt;
}

std::vector<std::string> spelling_variants(std::string_view word) {
    std::vector<std::string> variants;
    for (const auto& row : kRespellings)
        if (word.find(row.from) != std::string_view::npos)
            variants.push_back(common::replace_all(word, row.from, row.to));
    return variants;
}

std::optional<std::string> suffix_phonemes(const Phonemizer& phonemizer, std::string_view word) {
    for (const auto& row : kInflections) {
        if (!word.ends_with(row.ending)) continue;
        std::string_view stem = word.substr(0, word.size() - row.ending.size());
        if (stem.size() <= 2) continue;
        std::string candidate(stem);
        candidate += row.stem_addition;
        const std::string_view* base = lexicon_or_variant(phonemizer, candidate);
        if (base == nullptr) continue;
        std::string out(*base);
        if (row.sound == "z") {
            char32_t last = last_char(*base);
            out += (last == U'p' || last == U't' || last == U'f' || last == U'k' || last == U'θ') ? "s" : "z";
        } else {
            out += row.sound;
        }
        return out;
    }
    return std::nullopt;
}

std::string letter_to_sound(std::string_view word) {
    std::string out;
    auto add = [&](std::string_view sound) {
        if (sound.empty()) return;
        out += ' ';
        out += sound;
    };
    size_t pos = 0;
    while (pos < word.size()) {
        std::string_view rest = word.substr(pos);
        bool matched = false;
        for (const auto& rule : kLetterRules) {
            if (rest.starts_with(rule.letters)) {
                add(rule.sound);
                pos += rule.letters.size();
                matched = true;
                break;
            }
        }
        if (matched) continue;

        size_t next_pos = pos;
        const char32_t c = common::next_code_point(word, next_pos);
        const char next = next_pos < word.size() ? word[next_pos] : '\0';
        const bool soft = next == 'e' || next == 'i' || next == 'y';
        if (c == U'c') {
            add(soft ? "s" : "k");
        } else if (c == U'g') {
            add(soft ? "ʤ" : "g");
        } else if (c >= U'a' && c <= U'z') {
            add(kLetterSounds[c - U'a']);
        }
        pos = next_pos;
    }
    return std::string(common::trim_unicode_whitespace(out));
}

}  // namespace tts::phonemize
