/*
 * Turns text into a string of phonemes, one group per word with its punctuation attached. The text
 * is normalised and cut into tokens, an optional tagger gives each word its part of speech, and
 * each word then goes down a chain of lookups: special names, acronyms, overrides, lexicon,
 * inflections, hyphen parts, espeak-ng, respellings, compounds and at last letter rules. The first
 * step that answers wins, so the order of the chain is part of the result. Lexicon and role
 * entries are views into one text buffer the Phonemizer owns.
 */
#include "tts/internal/phonemize/phonemizer.h"

#include <array>

#include "common/char_class.h"
#include "common/text_case.h"
#include "common/text_replace.h"
#include "common/unicode.h"
#include "tts/internal/phonemize/normalize.h"

namespace tts::phonemize {
namespace {

// Spelled letter by letter even when the lexicon holds them. word looks here for two to six
// capitals, so a longer entry would not be reached.
constexpr std::array<std::string_view, 10> kSpelledAcronyms = {"DNA",  "RNA",   "ATP",   "ADP",  "WHO",
                                                               "NADH", "NASA", "NADPH", "NCERT", "UNESCO"};

struct Respelling {
    std::string_view from, to;
};
// Matched anywhere in a word, so a row can also produce nonsense ("hour" gives "hor"); the callers
// therefore accept a result only if the lexicon has it.
constexpr std::array<Respelling, 9> kRespellings = {{{"isation", "ization"},
                                                     {"ise", "ize"},
                                                     {"ised", "ized"},
                                                     {"ising", "izing"},
                                                     {"yse", "yze"},
                                                     {"our", "or"},
                                                     {"tre", "ter"},
                                                     {"ae", "e"},
                                                     {"oe", "e"}}};

// An ending's sound follows the stem's last sound: -s is s, z or ᵻz, -ed t,
// d or ᵻd (ɪz and ɪd in the British accent).
enum class Ending : std::uint8_t { S, Ed, Ing, Ly };
struct Inflection {
    std::string_view ending, stem_addition;
    Ending kind;
};
// Tried from the top until a base is found, so order matters. "lived" fails on "liv" and succeeds
// on the next row with "live"; "studies" finds "study" before the shorter endings are tried.
constexpr std::array<Inflection, 9> kInflections = {{{"'s", "", Ending::S},
                                                     {"ies", "y", Ending::S},
                                                     {"es", "", Ending::S},
                                                     {"s", "", Ending::S},
                                                     {"ed", "", Ending::Ed},
                                                     {"ed", "e", Ending::Ed},
                                                     {"ing", "", Ending::Ing},
                                                     {"ing", "e", Ending::Ing},
                                                     {"ly", "", Ending::Ly}}};

// Names a programmer says by their pieces, read word by word.
struct CodeName {
    std::string_view name, words;
};
// The pieces go back through word one at a time, so a piece must not be a name whose own pieces
// lead back to it. Matching is by exact case.
constexpr std::array<CodeName, 29> kCodeNames = {{
    {"printf", "print f"},   {"fprintf", "f print f"}, {"sprintf", "s print f"}, {"snprintf", "s n print f"},
    {"scanf", "scan f"},     {"fscanf", "f scan f"},   {"sscanf", "s scan f"},   {"fputs", "f puts"},
    {"fgets", "f gets"},     {"stdin", "standard in"}, {"stdout", "standard out"}, {"stderr", "standard error"},
    {"argc", "arg c"},       {"argv", "arg v"},        {"ls", "l s"},            {"cd", "c d"},
    {"pwd", "p w d"},        {"rm", "r m"},            {"mv", "m v"},            {"cp", "c p"},
    {"mkdir", "make dir"},   {"rmdir", "remove dir"},  {"chmod", "change mod"},  {"chown", "change own"},
    {"gcc", "g c c"},        {"dpkg", "d package"},    {"ssh", "s s h"},         {"scp", "s c p"},
    {"stdlib", "standard lib"},
}};

struct LetterRule {
    std::string_view letters, sound;
};
// The first match wins, so a longer spelling must stand before a shorter one it begins with:
// "ough" after "ou" would never be reached.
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

bool is_vowel_symbol(char32_t c) {
    constexpr std::u32string_view kVowels = U"AIOQWYaeiouæɑɒɔəɛɜɪʊʌᵊᵻɐɚ";
    return kVowels.find(c) != std::u32string_view::npos;
}

// The last symbol of a pronunciation and the one before it, stress and
// length marks aside.
std::pair<char32_t, char32_t> last_sounds(std::string_view pronunciation) {
    std::u32string sounds = common::to_utf32(pronunciation);
    std::erase_if(sounds, [](char32_t c) { return c == U'ˈ' || c == U'ˌ' || c == U'ː' || c == U' '; });
    const size_t n = sounds.size();
    // Zero stands for a missing sound and is in none of the symbol sets, so a search for it fails.
    return {n > 0 ? sounds[n - 1] : 0, n > 1 ? sounds[n - 2] : 0};
}

// The base with its ending, by the base's last sound.
std::string with_ending(std::string_view base, Ending kind, Accent accent) {
    const auto [last, before] = last_sounds(base);
    const std::u32string_view sibilants = U"szʃʒʧʤ";
    const std::u32string_view voiceless = U"ptkfθsʃʧ";
    const bool american = accent == Accent::American;
    std::string out(base);
    // An American t between a vowel (or r) and the ending's weak vowel is a flap.
    auto flap = [&] {
        // In "waiting" the t follows a vowel and becomes ɾ; in "wanting" it follows n and stays.
        if (american && last == U't' && (is_vowel_symbol(before) || before == U'ɹ')) {
            // rfind must succeed here, as the last sound is t. Stress or length marks behind the
            // t, which last_sounds ignores, are cut off with it.
            out.resize(common::floor_char_boundary(out, out.rfind('t')));
            out += "ɾ";
        }
    };
    switch (kind) {
        case Ending::S:
            // Sibilants are tested first because s, ʃ and ʧ are in the voiceless set as well. A
            // base ending in k takes s, one in g takes z and one in ʃ takes ᵻz or ɪz.
            if (sibilants.find(last) != std::u32string_view::npos) out += american ? "ᵻz" : "ɪz";
            else out += voiceless.find(last) != std::u32string_view::npos ? "s" : "z";
            break;
        case Ending::Ed:
            // t is in the voiceless set too, so this test comes first; otherwise "waited" would
            // end in a bare t.
            if (last == U't' || last == U'd') {
                flap();
                out += american ? "ᵻd" : "ɪd";
            } else {
                out += voiceless.find(last) != std::u32string_view::npos ? "t" : "d";
            }
            break;
        case Ending::Ing:
            flap();
            out += "ɪŋ";
            break;
        case Ending::Ly:
            out += "li";
            break;
    }
    return out;
}

// The role key for a Penn tag (NN* NOUN, VB* VERB, JJ* ADJ, RB* ADV).
std::string_view parent_role(std::string_view tag) {
    if (tag.starts_with("NN")) return "NOUN";
    if (tag.starts_with("VB")) return "VERB";
    if (tag.starts_with("JJ")) return "ADJ";
    if (tag.starts_with("RB")) return "ADV";
    return {};
}

bool is_proper_noun(std::string_view tag) { return tag == "NNP" || tag == "NNPS"; }

bool all_capitals(std::string_view word) {
    return !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string_view::npos;
}

// A first capital and then lower case only: "Polish", not "GNU".
bool capitalised(std::string_view word) {
    return word.size() > 1 && word[0] >= 'A' && word[0] <= 'Z' &&
           word.substr(1).find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string_view::npos;
}

// A contraction's pieces as the tagger's corpus wrote them: "do" "n't",
// "it" "'s"; other words stay whole.
std::pair<std::string_view, std::string_view> tagger_pieces(std::string_view word) {
    // Tested first, because a cut at the apostrophe of "don't" would leave "t", which is not a
    // known ending. The length test keeps the stem from being empty.
    if (word.size() > 3 && word.ends_with("n't")) return {word.substr(0, word.size() - 3), word.substr(word.size() - 3)};
    const size_t apostrophe = word.rfind('\'');
    if (apostrophe != std::string_view::npos && apostrophe > 0) {
        const std::string_view rest = word.substr(apostrophe + 1);
        if (rest == "s" || rest == "ll" || rest == "re" || rest == "ve" || rest == "d" || rest == "m")
            return {word.substr(0, apostrophe), word.substr(apostrophe)};
    }
    return {word, {}};
}

std::string_view tagger_mark(char32_t mark) {
    switch (mark) {
        case U',': return ",";
        case U':': return ":";
        case U';': return ";";
        case U'!': return "!";
        case U'?': return "?";
        case U'\u2014': return "--";
        // tokenize lets through just the marks above and the full stop, so this case stands for
        // the full stop.
        default: return ".";
    }
}

// In the final string a space parts words, so the spaces between the sounds of one word have to
// go.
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


// Apostrophes and hyphens count, so "don't" and "well-known" reach the lexicon whole; tokenize
// trims them from the ends.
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
    for (size_t pos = 0; pos < pronunciation.size();) {
        const char32_t c = common::next_code_point(pronunciation, pos);
        // Stress marks stand before the sound they belong to, so the first other symbol decides. A
        // pronunciation without one gives false.
        if (c == U'ˈ' || c == U'ˌ') continue;
        return is_vowel_symbol(c);
    }
    return false;
}

}  // namespace

Phonemizer Phonemizer::from_lexicon_str(std::string_view text) {
    Phonemizer phonemizer;
    phonemizer.lexicon.reserve(220'000);
    // Words and pronunciations without their spaces never outgrow the text.
    phonemizer.text_ = std::make_unique_for_overwrite<char[]>(text.size());
    // Keys and pronunciations are views into this buffer, so it must not be resized or replaced.
    // Moving the Phonemizer leaves them valid, because the heap block stays where it is.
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
        // The word and its sounds are laid end to end: "cat k æ t" is stored as "catkæt", with the
        // first three bytes as the key.
        const size_t start = used;
        line.copy(begin + used, space);
        used += space;
        for (char ch : line.substr(space + 1))
            if (ch != ' ') begin[used++] = ch;
        const std::string_view key(begin + start, space);
        std::string_view pronunciation(begin + start + space, used - start - space);
        // "word/TAG": the word's reading in that role; "_" reads it spelled.
        const size_t slash = key.rfind('/');
        // A line such as "read/VBD" adds a reading to "read" and no lexicon entry; the slash must
        // have text on both sides. The text stays in the buffer, so used is not set back here.
        if (slash != std::string_view::npos && slash > 0 && slash + 1 < key.size() && !pronunciation.empty()) {
            // An empty reading is the sign for word to spell the word out.
            if (pronunciation == "_") pronunciation = {};
            phonemizer.roles[key.substr(0, slash)].push_back({key.substr(slash + 1), pronunciation});
            continue;
        }
        // A line with nothing after the word, or a word met before, keeps no text.
        if (pronunciation.empty() || !phonemizer.lexicon.try_emplace(key, pronunciation).second) used = start;
    }
    // word consults the overrides before the lexicon, so they win over an entry there. The spaces
    // are removed later by morvane_phonemes.
    phonemizer.overrides.emplace("cytoplasm", "s ˈ I t ə p l ˌ æ z ə m");
    phonemizer.overrides.emplace("cytoplasmic", "s ˌ I t ə p l ˈ æ z m ɪ k");
    // The name of the letter a as the notation readings write it ("dee en
    // ay"): the dictionaries lack it, and espeak-ng reads it as "aye".
    phonemizer.overrides.emplace("ay", "ˈ A");
    return phonemizer;
}

Phonemizer Phonemizer::from_lexicon_str(std::string_view text, Accent accent, std::shared_ptr<const Tagger> tagger) {
    Phonemizer phonemizer = from_lexicon_str(text);
    // Two settings from one value: espeak_accent lets word ask espeak-ng, while accent chooses the
    // vowels and flaps in with_ending.
    phonemizer.espeak_accent = accent;
    phonemizer.accent = accent;
    phonemizer.tagger = std::move(tagger);
    return phonemizer;
}

std::vector<Tok> tokenize(std::string_view text) {
    std::vector<Tok> tokens;
    std::string word;
    auto flush = [&] {
        // Quotes and hyphens at the ends are trimmed, so "'tis" gives "tis"; a run of nothing but
        // such marks gives no token.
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
    const std::vector<Tok> tokens = tokenize(normalize(text));

    // The tagger reads contractions in two pieces and the marks as its corpus
    // wrote them; each word takes the tag of its first piece.
    std::vector<std::string_view> tags(tokens.size());
    // Without a tagger the tags stay empty, and entry_for falls back on the plain lexicon reading
    // unless the word stands last.
    if (tagger) {
        std::vector<std::string_view> pieces;
        std::vector<bool> open;
        std::vector<size_t> first(tokens.size());
        pieces.reserve(tokens.size() + 4);
        for (size_t i = 0; i < tokens.size(); ++i) {
            first[i] = pieces.size();
            if (tokens[i].kind == Tok::Kind::Punct) {
                pieces.push_back(tagger_mark(tokens[i].mark));
                open.push_back(false);
                continue;
            }
            const auto [stem, rest] = tagger_pieces(tokens[i].text);
            pieces.push_back(stem);
            // Flags the words that have role readings, in their own or lower case. pieces and open
            // must grow together, one flag for each piece.
            open.push_back(roles.contains(tokens[i].text) || roles.contains(common::full_lower(tokens[i].text)));
            if (!rest.empty()) {
                pieces.push_back(rest);
                open.push_back(false);
            }
        }
        const auto tagged = tagger->tag(pieces, open);
        for (size_t i = 0; i < tokens.size(); ++i) tags[i] = tagged[first[i]];
    }

    std::vector<std::string> words;
    // A "the" directly before a word takes its weak form before a consonant
    // and its strong one before a vowel, as in speech; alone, or before a
    // mark, it keeps the lexicon's reading.
    std::optional<size_t> article;
    bool first_word = true;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Tok& token = tokens[i];
        if (token.kind == Tok::Kind::Word) {
            WordContext context;
            context.tag = tags[i];
            // True before a mark as well as at the end; entry_for uses it to pick the "None"
            // reading.
            context.last = i + 1 == tokens.size() || tokens[i + 1].kind == Tok::Kind::Punct;
            context.sentence_start = first_word;
            first_word = false;
            std::string sound;
            // The article "a" before a word is weak; the letter keeps its name.
            const bool article_a = (token.text == "a" || token.text == "A") && !context.last &&
                                   (tagger ? context.tag == "DT" : token.text == "a");
            sound = article_a ? "ə" : without_spaces(word(token.text, context));
            // The previous "the" can be settled only now that the next sound is known. Sound
            // decides, not spelling, so "the hour" gets ði. A silent word changes nothing.
            if (article && !sound.empty()) words[*article] = begins_with_vowel(sound) ? "ði" : "ðə";
            article.reset();
            // The index this word is about to get; an index stays good when push_back moves the
            // strings.
            if (token.text.size() == 3 && common::full_lower(token.text) == "the") article = words.size();
            words.push_back(std::move(sound));
        } else {
            article.reset();
            // Marks stick to the word before, with no space; one before the first word is dropped.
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

std::string Phonemizer::spelled(std::string_view word) const {
    std::string out;
    const std::string lower = common::full_lower(word);
    // Goes byte by byte through the lexicon's one-letter entries, so a letter without such an
    // entry is left out and the result can be empty.
    for (char letter : lower) {
        auto* value = find(lexicon, std::string_view(&letter, 1));
        if (value == nullptr || value->empty()) continue;
        if (!out.empty()) out += ' ';
        out += *value;
    }
    return out;
}

std::optional<std::string_view> Phonemizer::entry_for(std::string_view key, const WordContext& context) const {
    // The word must have a plain entry; role readings alone are not enough and give nullopt.
    auto* value = find(lexicon, key);
    if (value == nullptr) return std::nullopt;
    auto it = roles.find(key);
    if (it == roles.end()) return *value;
    const std::string_view parent = parent_role(context.tag);
    const RoleReading* chosen = nullptr;
    for (const RoleReading& role : it->second) {
        // Returns at once wherever it stands in the list, so for a last word it beats the tag.
        if (context.last && role.tag == "None") return role.reading;
        // An exact tag beats its parent in either order. With tag VBD and readings for VERB and
        // VBD, VERB may be held for a while, but VBD replaces it and stays.
        if (!context.tag.empty() && role.tag == context.tag) chosen = &role;
        else if (!parent.empty() && role.tag == parent && (chosen == nullptr || chosen->tag != context.tag))
            chosen = &role;
    }
    return chosen != nullptr ? chosen->reading : *value;
}

// Tries one source after another and returns at the first that answers. It calls itself for code
// names and hyphen parts, without context, and ends in letter_to_sound, which needs no dictionary.
// Sounds may be separated by spaces, depending on the source; morvane_phonemes removes them.
std::string Phonemizer::word(std::string_view word, const WordContext& context) const {
    const std::string lower = common::full_lower(word);

    for (const CodeName& name : kCodeNames) {
        if (name.name != word) continue;
        std::string out;
        for (std::string_view rest = name.words; !rest.empty();) {
            const size_t space = std::min(rest.size(), rest.find(' '));
            if (!out.empty()) out += ' ';
            out += this->word(rest.substr(0, space));
            rest.remove_prefix(std::min(rest.size(), space + 1));
        }
        return out;
    }

    if (word.size() >= 2 && word.size() <= 6 && all_capitals(word)) {
        bool listed = false;
        for (auto acronym : kSpelledAcronyms) listed = listed || acronym == word;
        // Capitals the lexicon knows in neither case are taken as an abbreviation; a word it does
        // know goes on to the lookups below unless it is listed.
        if (listed || lexicon.empty() || (!lexicon.contains(word) && !lexicon.contains(lower))) return spelled(word);
    }

    if (auto* value = find(overrides, lower)) return *value;

    // The entry in the word's own case first; a capitalised first word of a
    // sentence is only a name when it is tagged as one ("Polish the table").
    std::optional<std::string_view> reading;
    if (word != lower && lexicon.contains(word) &&
        !(context.sentence_start && capitalised(word) && lexicon.contains(lower) && !is_proper_noun(context.tag)))
        reading = entry_for(word, context);
    if (!reading) reading = entry_for(lower, context);
    if (reading) return reading->empty() ? spelled(word) : std::string(*reading);

    // This pass accepts bases the lexicon holds as written; respelled bases wait for the second
    // pass, after espeak-ng has had its turn.
    if (auto inflected = inflect(lower, context.tag, false)) return *inflected;

    if (lower.find('-') != std::string::npos) {
        std::string joined;
        bool any = false;
        size_t start = 0;
        // The <= lets a part start at the very end, after a closing hyphen; empty parts are
        // skipped. The parts hold no hyphen, so they do not come back into this loop.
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

    // A whole word no dictionary holds, names above all, is espeak-ng's
    // before it is taken apart or respelled ("Debian", "Noether").
    if (espeak_accent && is_latin_word(word)) {
        std::string said = espeak_word(word, *espeak_accent);
        if (!said.empty()) return said;
    }
    for (const auto& variant : spelling_variants(lower))
        if (auto* value = find(lexicon, variant)) return std::string(*value);
    if (auto inflected = inflect(lower, context.tag, true)) return *inflected;
    if (auto split = compound_split(lower)) return *split;
    return letter_to_sound(lower);
}

// Finds the split with the fewest pieces by filling best from left to right: best[k] covers the
// first k characters. For "notebook", with both halves in the lexicon, "note" sets best[4] with
// one piece and "book" then sets best[8] with two.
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
    // Lengths are counted in characters but pieces are cut by bytes; these offsets keep a cut from
    // falling inside a multi-byte character.
    for (size_t i = 0; i < n; ++i) offset[i + 1] = offset[i] + common::to_utf8(std::u32string_view(&c[i], 1)).size();

    for (size_t i = 0; i < n; ++i) {
        if (!best[i].set) continue;
        for (size_t end = i + 2; end <= n; ++end) {
            std::string_view piece = lower.substr(offset[i], offset[end] - offset[i]);
            // A piece of two plain letters is accepted only at the end of the word, since short
            // fragments would allow chance splits.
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
            // Strictly fewer, so of two equally short splits the first found stays.
            if (!best[end].set || pieces < best[end].pieces) {
                best[end].set = true;
                best[end].pieces = pieces;
                best[end].pronunciation = best[i].pronunciation + sound;
            }
        }
    }
    // More than three pieces is refused, and word then goes on to letter_to_sound.
    if (best[n].set && best[n].pieces <= 3) return best[n].pronunciation;
    return std::nullopt;
}

std::vector<std::string> spelling_variants(std::string_view word) {
    std::vector<std::string> variants;
    // One variant for each matching row, made from the original word; rows do not build on one
    // another.
    for (const auto& row : kRespellings)
        if (word.find(row.from) != std::string_view::npos)
            variants.push_back(common::replace_all(word, row.from, row.to));
    return variants;
}

std::optional<std::string> suffix_phonemes(const Phonemizer& phonemizer, std::string_view word) {
    return phonemizer.inflect(word, {}, true);
}

std::optional<std::string> Phonemizer::inflect(std::string_view word, std::string_view tag, bool respell) const {
    for (const auto& row : kInflections) {
        if (!word.ends_with(row.ending)) continue;
        std::string_view stem = word.substr(0, word.size() - row.ending.size());
        // Needs at least three bytes of stem, so "bus" is not taken for "bu" with an -s.
        if (stem.size() <= 2) continue;
        std::string candidate(stem);
        candidate += row.stem_addition;
        const std::string_view* base = respell ? lexicon_or_variant(*this, candidate) : find(lexicon, candidate);
        if (base == nullptr) continue;
        // -ed and -ing are built on the verb ("lived" on live as a verb); -s
        // on the role the word has.
        std::string_view role = row.kind == Ending::Ed || row.kind == Ending::Ing ? "VERB"
                                : tag == "VBZ"                                   ? "VERB"
                                : tag.starts_with("NN")                          ? "NOUN"
                                                                                 : "";
        std::string_view reading = *base;
        // A reading for the role replaces the plain one; empty readings mean spelling and cannot
        // carry an ending, so they are passed over.
        if (auto it = roles.find(candidate); it != roles.end() && !role.empty())
            for (const RoleReading& entry : it->second)
                if (entry.tag == role && !entry.reading.empty()) reading = entry.reading;
        return with_ending(reading, row.kind, accent);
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
    // Expects lower case and tries letter groups before single letters. "city" gives "s ɪ t i",
    // with a soft c before i. Characters outside a to z are stepped over without a sound.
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
