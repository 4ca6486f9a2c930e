/*
 * Turns text in a language other than English into phonemes, word by word, with the punctuation
 * kept around the words. G2p::phonemes normalises the text, splits it at whitespace, strips each
 * word to its core, cuts the core into digit and non-digit pieces and hands them to
 * piece_phonemes. That method reads digits through the number tables and looks other pieces up in
 * the lexicon, first with their neighbouring letters, then alone, before it asks the piece model.
 * load builds on the embedded data and unpacks a language's lexicon at its first lookup;
 * from_asset takes everything from one asset.
 */
#include "tts/internal/multilingual/g2p.h"

#include <fmt/format.h>

#include "common/char_class.h"
#include "common/language.h"
#include "common/text_case.h"
#include "common/text_replace.h"
#include "common/unicode.h"
#include "tts/internal/multilingual/gunzip.h"

namespace tts::multilingual {

namespace {

using nlohmann::json;

// Null stands for a missing key as well as for a value that is not an object, so path can walk
// down without checks of its own. The pointer refers into `object` and lives no longer than it.
const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const json* path(const json& root, std::initializer_list<std::string_view> keys) {
    const json* node = &root;
    for (std::string_view key : keys) {
        node = member(*node, key);
        if (node == nullptr) return nullptr;
    }
    return node;
}

bool is_space(char32_t c) { return common::is_unicode_whitespace(c); }

// «(\d)[ \u{00a0}\u{202f}](\d{3}\b)» → «$1$2», one replace-all pass.
bool drop_thousands_separators(std::u32string& text) {
    std::u32string out;
    bool changed = false;
    size_t i = 0;
    while (i < text.size()) {
        // The group must be exactly three digits: "12 345" joins to "12345", but in "1 2345" the
        // word character after 234 prevents a match.
        bool match = i + 4 < text.size() && common::is_decimal_digit(text[i]) &&
                     (text[i + 1] == U' ' || text[i + 1] == U'\u00A0' || text[i + 1] == U'\u202F') &&
                     common::is_decimal_digit(text[i + 2]) && common::is_decimal_digit(text[i + 3]) &&
                     common::is_decimal_digit(text[i + 4]) &&
                     (i + 5 == text.size() || !common::is_word_char(text[i + 5]));
        if (match) {
            out += text[i];
            out.append(text, i + 2, 3);
            i += 5;
            changed = true;
        } else {
            out += text[i++];
        }
    }
    text = std::move(out);
    return changed;
}

// «(\d)\s?%» → «$1 <percent word>».
void spell_percent(std::u32string& text, std::u32string_view word) {
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        if (common::is_decimal_digit(text[i])) {
            size_t length = 0;
            // At most one whitespace character may stand before the sign: "5 %" and "5%" both give
            // the digit, a space and the word, while two spaces leave the sign as it is.
            if (i + 2 < text.size() && is_space(text[i + 1]) && text[i + 2] == U'%') length = 3;
            else if (i + 1 < text.size() && text[i + 1] == U'%') length = 2;
            if (length != 0) {
                out += text[i];
                out += U' ';
                out += word;
                i += length;
                continue;
            }
        }
        out += text[i++];
    }
    text = std::move(out);
}

// Combining marks count, so that a word ending in one, such as a Hindi vowel sign, keeps it in the
// core instead of losing it to the suffix.
bool keeps_in_core(char32_t c) { return common::is_alphanumeric(c) || common::is_combining_mark(c); }

std::u32string core_of(std::u32string_view word) {
    size_t begin = 0, end = word.size();
    while (begin < end && !keeps_in_core(word[begin])) ++begin;
    while (end > begin && !keeps_in_core(word[end - 1])) --end;
    return std::u32string(word.substr(begin, end - begin));
}

bool has_alphanumeric(std::u32string_view text) {
    for (char32_t c : text) {
        if (common::is_alphanumeric(c)) return true;
    }
    return false;
}

// Runs of «\d+|[^\d]+», trimmed of - . , / : and kept when alphanumeric.
std::vector<std::u32string> pieces_of(std::u32string_view core) {
    std::vector<std::u32string> pieces;
    size_t i = 0;
    while (i < core.size()) {
        bool digits = common::is_decimal_digit(core[i]);
        size_t j = i;
        while (j < core.size() && common::is_decimal_digit(core[j]) == digits) ++j;
        std::u32string_view run = core.substr(i, j - i);
        auto trimmed = [](char32_t c) { return c == U'-' || c == U'.' || c == U',' || c == U'/' || c == U':'; };
        while (!run.empty() && trimmed(run.front())) run.remove_prefix(1);
        while (!run.empty() && trimmed(run.back())) run.remove_suffix(1);
        // A run left empty or without letters and digits is dropped: "3,5" gives "3" and "5", and
        // "covid-19" gives "covid" and "19".
        if (has_alphanumeric(run)) pieces.emplace_back(run);
        i = j;
    }
    return pieces;
}

std::string lower_char(char32_t c) { return common::full_lower(common::to_utf8(std::u32string_view(&c, 1))); }

std::u32string_view percent_word(std::string_view language) {
    if (language == "hi") return U"\u092A\u094D\u0930\u0924\u093F\u0936\u0924";  // प्रतिशत
    if (language == "es") return U"por ciento";
    return U"pour cent";
}

// The languages other than English, which the phonemizer reads.
bool supported(std::string_view language) {
    auto known = common::language_of_two_letter_code(language);
    return known && *known != common::Language::English;
}

// JSON text, or gzip-compressed JSON, read.
common::Result<json> read_asset(std::string_view asset) {
    std::string unpacked;
    if (asset.size() >= 2 && static_cast<unsigned char>(asset[0]) == 0x1f && static_cast<unsigned char>(asset[1]) == 0x8b) {
        QD_TRY_ASSIGN(unpacked, gunzip(asset));
        // The view now points into `unpacked`, which has to live until the parse is done.
        asset = unpacked;
    }
    json parsed = json::parse(asset, nullptr, false);
    if (parsed.is_discarded()) return common::fail("The pronunciation asset is not valid JSON");
    return parsed;
}

}  // namespace

common::Result<G2p> G2p::load() {
    QD_TRY_ASSIGN(G2p g2p, from_asset(builtin_asset("common"), std::make_unique<EspeakPieceModel>()));
    // Held through a pointer because a once_flag cannot be moved, while G2p itself is returned by
    // value. Only the packed views are stored here; no lexicon is unpacked yet.
    g2p.lazy_ = std::make_unique<std::array<LazyLexicon, kLexiconLanguages.size()>>();
    for (std::size_t i = 0; i < kLexiconLanguages.size(); ++i) (*g2p.lazy_)[i].packed = builtin_asset(kLexiconLanguages[i]);
    return g2p;
}

common::Result<G2p> G2p::from_asset(std::string_view asset, std::unique_ptr<PieceModel> model) {
    QD_TRY_ASSIGN(json parsed, read_asset(asset));

    Vocabularies vocab;
    const json* in = path(parsed, {"vocab", "in"});
    if (in == nullptr || !in->is_array()) return common::fail("Missing G2P input vocabulary");
    for (size_t i = 0; i < in->size(); ++i) {
        const json& symbol = (*in)[i];
        // The id is the position in the array. A non-string entry still uses up its position, so
        // the ids after it do not shift.
        vocab.input[symbol.is_string() ? symbol.get<std::string>() : std::string()] = static_cast<int64_t>(i);
    }
    const json* out = path(parsed, {"vocab", "out"});
    if (out == nullptr || !out->is_array()) return common::fail("Missing G2P output vocabulary");
    for (const json& symbol : *out) vocab.output.push_back(symbol.is_string() ? symbol.get<std::string>() : std::string());

    return G2p(std::move(parsed), std::move(vocab), std::move(model));
}

common::Result<const json*> G2p::lexicon(std::string_view language) const {
    if (!lazy_) return path(asset_, {"lexicon", language});
    for (std::size_t i = 0; i < kLexiconLanguages.size(); ++i) {
        if (kLexiconLanguages[i] != language) continue;
        LazyLexicon& part = (*lazy_)[i];
        // The first caller unpacks while others wait. A failed result is stored too and returned
        // to later callers without another try.
        std::call_once(part.read, [&] { part.json = read_asset(part.packed); });
        if (!part.json) return std::unexpected(part.json.error());
        return path(*part.json, {"lexicon", language});
    }
    // A language with no lexicon of its own is no error: null sends piece_phonemes on to the
    // model.
    return nullptr;
}

std::string G2p::table_word(std::string_view language, const std::string& key) const {
    const json* table = path(asset_, {"numbers", language});
    const json* value = table != nullptr ? member(*table, key) : nullptr;
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::string G2p::piece_phonemes(std::string_view language, const std::string& piece, const std::string& before,
                                const std::string& after, common::Status& failure) const {
    bool ascii_digits = !piece.empty();
    for (char c : piece) ascii_digits = ascii_digits && c >= '0' && c <= '9';
    if (ascii_digits) {
        // Nine digits reach at most 999999999, which fits easily; longer strings are read digit by
        // digit, so the conversion below cannot overflow.
        if (piece.size() > 9) return spell_digits(piece, language);
        return number_phonemes(std::stoull(piece), language, before);
    }
    const auto found = this->lexicon(language);
    if (!found) {
        failure = std::unexpected(found.error());
        return {};
    }
    if (const json* lexicon = *found) {
        if (const json* contexts = member(*lexicon, "c")) {
            // Keyed by the piece and both neighbours, so a word can sound different by what stands
            // next to it; the plain entry below is the fallback.
            const json* hit = member(*contexts, fmt::format("{}\t{}\t{}", piece, before, after));
            if (hit != nullptr && hit->is_string()) return hit->get<std::string>();
        }
        if (const json* words = member(*lexicon, "w")) {
            const json* hit = member(*words, piece);
            if (hit != nullptr && hit->is_string()) return hit->get<std::string>();
        }
    }
    auto answered = model_->phonemes(vocab_, {language, before, piece, after});
    if (!answered) {
        failure = std::unexpected(answered.error());
        return {};
    }
    return *answered;
}

common::Result<std::string> G2p::phonemes(std::string_view text, std::string_view language) const {
    if (!supported(language)) return common::fail("Unsupported pronunciation language");
    std::string nfc = common::to_nfc(text);
    // The voice vocabulary has curly quotes but no guillemets.
    nfc = common::replace_all(nfc, "\u00AB", "\u201C");
    nfc = common::replace_all(nfc, "\u00BB", "\u201D");
    // A danda may touch the next word; the added space lets the whitespace split separate them.
    nfc = common::replace_all(nfc, "\u0964", "\u0964 ");
    nfc = common::replace_all(nfc, "\u0965", "\u0965 ");
    std::u32string chars = common::to_utf32(nfc);
    if (language == "fr") {
        // One pass is not enough for longer numbers: "1 234 567" becomes "1234 567", since the
        // first match has already consumed the 4, and the second pass gives "1234567". The loop
        // ends with a pass that changes nothing.
        while (drop_thousands_separators(chars)) {
        }
    }
    // Done before the split, so that "50%" yields separate words and the sign's word is looked up
    // like any other.
    spell_percent(chars, percent_word(language));

    std::string normalised = common::to_utf8(chars);
    std::vector<std::u32string> words;
    for (std::string_view w : common::split_unicode_whitespace(normalised)) words.push_back(common::to_utf32(w));
    std::vector<std::u32string> cores;
    for (const auto& w : words) cores.push_back(core_of(w));

    std::string out;
    common::Status failure = common::ok();
    for (size_t i = 0; i < words.size(); ++i) {
        const std::u32string& word = words[i];
        const std::u32string& core = cores[i];
        std::string rendered;
        if (!has_alphanumeric(core)) {
            rendered = common::to_utf8(word);
        } else {
            // The prefix holds no character that a core may start with, so the first hit is the
            // core's true position.
            size_t at = word.find(core);
            std::u32string_view prefix = std::u32string_view(word).substr(0, at);
            std::u32string_view suffix = std::u32string_view(word).substr(at + core.size());

            // "#" marks a boundary. A neighbour's letter counts only when no punctuation lies
            // between the two words: in "les amis" the second word gets "s" before it, in "les,
            // amis" it gets "#".
            std::string before = "#";
            if (prefix.empty() && i > 0 && !cores[i - 1].empty() && words[i - 1].ends_with(cores[i - 1])) {
                before = lower_char(cores[i - 1].back());
            }
            std::string after = "#";
            if (suffix.empty() && i + 1 < words.size() && !cores[i + 1].empty() && words[i + 1].starts_with(cores[i + 1])) {
                after = lower_char(cores[i + 1].front());
            }

            std::vector<std::u32string> pieces = pieces_of(core);
            std::string joined;
            for (size_t p = 0; p < pieces.size(); ++p) {
                // Only the outer pieces see the neighbouring words; edges inside a word count as
                // boundaries.
                std::string piece_before = p == 0 ? before : "#";
                std::string piece_after = p + 1 == pieces.size() ? after : "#";
                std::string said =
                    piece_phonemes(language, common::to_utf8(pieces[p]), piece_before, piece_after, failure);
                if (!failure) return std::unexpected(failure.error());
                if (p > 0) joined += ' ';
                joined += said;
            }
            rendered = common::to_utf8(prefix) + joined + common::to_utf8(suffix);
        }
        if (i > 0) out += ' ';
        out += rendered;
    }
    // Removes hyphens from the whole result, those in copied punctuation included.
    std::erase(out, '-');
    return out;
}

}  // namespace tts::multilingual
