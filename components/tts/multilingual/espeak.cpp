/*
 * Turns text into IPA with espeak-ng and fits that IPA to the symbols the voice model accepts.
 * espeak_phonemes runs both steps for a language other than English: espeak_ipa takes the lock and
 * gets the IPA, then to_voice_symbols rewrites and filters it outside the lock. espeak_english_ipa
 * stops after the first step and returns plain IPA. Both IPA functions reach the library through
 * ipa_locked, which starts it on first use and remembers the chosen voice between calls.
 */
#include "tts/internal/multilingual/espeak.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "common/language.h"
#include "common/mutex.h"
#include "common/text_replace.h"
#include "common/unicode.h"

namespace tts::multilingual {

namespace {

// espeak-ng keeps one state for the process, so every call into it is made
// under this lock.
common::Mutex espeak_mutex;
// Set only after a successful start, so a failed start is tried again on the next call.
bool espeak_started QD_GUARDED_BY(espeak_mutex) = false;
// The voice last set with success; empty before the first call and after a failed switch, which
// forces the next call to set one.
std::string current_voice QD_GUARDED_BY(espeak_mutex);

common::Status start_locked() QD_REQUIRES(espeak_mutex) {
    if (espeak_started) return common::ok();
    // Synchronous mode without audio: only text-to-phoneme calls are made.
    int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    // On success the return value is the sample rate in Hz, so zero or less means failure.
    if (rate <= 0) return common::fail("Could not start espeak-ng (is espeak-ng-data installed?)");
    espeak_started = true;
    return common::ok();
}

// The voice model's symbols: punctuation, then the space and the phonemes.
constexpr std::u32string_view kPunctuation = U";:,.!?\u2014\u2026\"()\u201C\u201D";
// The same symbols in the same order as the vocabulary in model_config.cpp after its punctuation.
// Plain g is absent, which is why a rewrite turns it into ɡ (U+0261); without that the filter
// would drop the sound. The space must stay first, because voice_symbols cuts off one leading
// character.
constexpr std::u32string_view kPhonemes =
    U" \u0303\u02A3\u02A5\u02A6\u02A8\u1D5D\uAB67AIOQSTWY\u1D4A"
    U"abcdefhijklmnopqrstuvwxyz"
    U"\u0251\u0250\u0252\u00E6\u03B2\u0254\u0255\u00E7\u0256\u00F0\u02A4\u0259\u025A\u025B\u025C\u025F\u0261"
    U"\u0265\u0268\u026A\u029D\u026F\u0270\u014B\u0273\u0272\u0274\u00F8\u0278\u03B8\u0153\u0279\u027E\u027B"
    U"\u0281\u027D\u0282\u0283\u0288\u02A7\u028A\u028B\u028C\u0263\u0264\u03C7\u028E\u0292\u0294"
    U"\u02C8\u02CC\u02D0\u02B0\u02B2\u2193\u2192\u2197\u2198\u1D7B";

struct Rewrite {
    std::string_view from;
    std::string_view to;
};

// Longest forms first where one is the start of another.
constexpr std::array kCommonRewrites = {
    Rewrite{"e\u026A", "A"},       Rewrite{"a\u026A", "I"},       Rewrite{"a\u028A", "W"},
    Rewrite{"o\u028A", "O"},       Rewrite{"\u0259\u028A", "Q"},  Rewrite{"\u0254\u026A", "Y"},
    Rewrite{"d\u0292", "\u02A4"},  Rewrite{"t\u0283", "\u02A7"},  Rewrite{"g", "\u0261"},
    Rewrite{"\u02B1", "\u02B0"},   Rewrite{"\u0266", "h"},        Rewrite{"\u026D", "l"},
    Rewrite{"\u026B", "l"},        Rewrite{"\u0280", "\u0281"},   Rewrite{"\u00E3", "a\u0303"},
    Rewrite{"\u00F5", "o\u0303"},  Rewrite{"\u1EBD", "e\u0303"},  Rewrite{"\u0129", "i\u0303"},
    Rewrite{"\u0169", "u\u0303"},
};

// Spanish as the voice speaks it: open e as e, and ll as the y sound.
constexpr std::array kSpanishRewrites = {
    Rewrite{"\u025B", "e"},
    Rewrite{"\u028E", "\u029D"},
};

}  // namespace

std::u32string_view voice_symbols() {
    static const std::u32string all = std::u32string(kPunctuation) + std::u32string(kPhonemes.substr(1));
    return all;
}

namespace {

// espeak-ng's IPA for `text` in the named espeak-ng voice.
common::Result<std::string> ipa_locked(std::string_view text, std::string_view voice_name) QD_REQUIRES(espeak_mutex) {
    QD_TRY(start_locked());
    if (current_voice != voice_name) {
        std::string voice(voice_name);
        if (espeak_SetVoiceByName(voice.c_str()) != EE_OK) {
            current_voice.clear();
            return common::fail(fmt::format("espeak-ng has no voice for {}", voice_name));
        }
        current_voice = voice;
    }
    std::string input(text);
    // The library moves the cursor past one clause per call and sets it to null at the end of the
    // text. It points into `input`, which must outlive the loop.
    const void* cursor = input.c_str();
    std::string raw;
    while (cursor != nullptr) {
        const char* clause = espeak_TextToPhonemes(&cursor, espeakCHARS_UTF8, espeakPHONEMES_IPA);
        if (clause == nullptr) break;
        if (!raw.empty()) raw += ' ';
        raw += clause;
    }
    // Drop "(en)"-style language switches and tidy the spaces.
    std::string out;
    // What stands between parentheses goes along with them: "(en)wiːk(fr)" leaves "wiːk".
    bool in_switch = false;
    for (char c : raw) {
        if (c == '(') in_switch = true;
        else if (c == ')') in_switch = false;
        else if (in_switch) continue;
        else if (c == ' ' || c == '\n' || c == '\t') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

common::Result<std::string> espeak_ipa(std::string_view text, std::string_view language) {
    auto known = common::language_of_two_letter_code(language);
    if (!known || *known == common::Language::English) {
        return common::fail(fmt::format("espeak-ng is not used for language {}", language));
    }
    common::MutexLock lock(espeak_mutex);
    // The two-letter code also serves as the espeak-ng voice name.
    return ipa_locked(text, language);
}

common::Result<std::string> espeak_english_ipa(std::string_view text, std::string_view voice) {
    if (voice != "en-us" && voice != "en-gb") {
        return common::fail(fmt::format("{} is not an English espeak-ng voice", voice));
    }
    common::MutexLock lock(espeak_mutex);
    // espeak-ng names its British voice after the language alone.
    return ipa_locked(text, voice == "en-gb" ? "en" : voice);
}

std::string to_voice_symbols(std::string_view ipa, std::string_view language) {
    std::string rewritten(ipa);
    // Each pair runs over the whole result of the one before: "dʒaɪ" becomes "dʒI" and then "ʤI".
    for (const Rewrite& r : kCommonRewrites) rewritten = common::replace_all(rewritten, r.from, r.to);
    if (language == "es") {
        // Runs after the common pairs, so an e made here from ɛ no longer joins a following ɪ to
        // become A.
        for (const Rewrite& r : kSpanishRewrites) rewritten = common::replace_all(rewritten, r.from, r.to);
    }
    std::u32string text = common::to_utf32(rewritten);

    std::string out;
    for (char32_t c : text) {
        if (c == U' ') {
            // Dropped characters can leave spaces side by side; a run becomes one space and a
            // leading one is not written.
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else if (kPhonemes.find(c) != std::u32string_view::npos) {  // espeak's "." marks no pause
            common::append_utf8(out, c);
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

common::Result<std::string> espeak_phonemes(std::string_view text, std::string_view language) {
    QD_TRY_ASSIGN(std::string ipa, espeak_ipa(text, language));
    return to_voice_symbols(ipa, language);
}

}  // namespace tts::multilingual
