#include "tts/internal/phonemize/espeak_english.h"

#include <array>

#include "common/text_replace.h"
#include "common/unicode.h"
#include "tts/internal/multilingual/espeak.h"

namespace tts::phonemize {
namespace {

constexpr std::u32string_view kAmericanSymbols = U"AIOWYbdfhijklmnpstuvwzæðŋɑɔəɛɜɡɪɹɾʃʊʌʒʔʤʧˈˌθᵊᵻ";
constexpr std::u32string_view kBritishSymbols = U"AIQWYabdfhijklmnpstuvwzðŋɑɒɔəɛɜɡɪɹʃʊʌʒʤʧˈˌːθᵊ";

struct SymbolRewrite {
    std::string_view from, to;
};

// The voice authors' table from espeak-ng's IPA to the voice's symbols,
// applied in order (a form before any form it begins with).
constexpr std::array<SymbolRewrite, 11> kEspeakCommon = {{{"ɚɹ", "əɹ"},  // a linking r after ɚ is no second r
                                                          {"aɪ", "I"},
                                                          {"aʊ", "W"},
                                                          {"eɪ", "A"},
                                                          {"ɔɪ", "Y"},
                                                          {"dʒ", "ʤ"},
                                                          {"tʃ", "ʧ"},
                                                          {"ɚ", "əɹ"},
                                                          {"ɐ", "ə"},
                                                          {"r", "ɹ"},
                                                          {"g", "ɡ"}}};

// The American lexicon writes the vowel of "bird" as ɜɹ and that of "north"
// as ɔ before ɹ; espeak-ng's ɜː and oː would otherwise lose their vowel or
// their r once the length mark goes.
constexpr std::array<SymbolRewrite, 6> kEspeakAmerican = {
    {{"oʊ", "O"}, {"ɜːɹ", "ɜɹ"}, {"ɜː", "ɜɹ"}, {"oːɹ", "ɔɹ"}, {"oː", "ɔ"}, {"ː", ""}}};

// The British lexicon writes the vowel of "square" as ɛː.
constexpr std::array<SymbolRewrite, 2> kEspeakBritish = {{{"əʊ", "Q"}, {"eə", "ɛː"}}};

template <size_t N>
void rewrite_all(std::string& text, const std::array<SymbolRewrite, N>& rows) {
    for (const SymbolRewrite& row : rows)
        if (text.find(row.from) != std::string::npos) text = common::replace_all(text, row.from, row.to);
}

}  // namespace

std::u32string_view lexicon_symbols(Accent accent) {
    return accent == Accent::American ? kAmericanSymbols : kBritishSymbols;
}

std::string from_espeak(std::string_view ipa, Accent accent) {
    std::string text(ipa);
    rewrite_all(text, kEspeakCommon);
    if (accent == Accent::American) rewrite_all(text, kEspeakAmerican);
    else rewrite_all(text, kEspeakBritish);

    const std::u32string_view allowed = lexicon_symbols(accent);
    std::string out;
    bool any_sound = false;
    for (size_t pos = 0; pos < text.size();) {
        const char32_t c = common::next_code_point(text, pos);
        if (allowed.find(c) == std::u32string_view::npos) continue;
        common::append_utf8(out, c);
        any_sound = any_sound || (c != U'ˈ' && c != U'ˌ');
    }
    return any_sound ? out : std::string();
}

std::string espeak_word(std::string_view word, Accent accent) {
    auto ipa = multilingual::espeak_english_ipa(word, accent == Accent::American ? "en-us" : "en-gb");
    return ipa ? from_espeak(*ipa, accent) : std::string();
}

}  // namespace tts::phonemize
