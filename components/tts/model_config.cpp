// The acoustic model's configuration as it ships with the voice: the
// vocabulary is read from it; the other members document the model.
#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/unicode.h"
#include "tts/tts.h"

namespace tts {

namespace {

// Ids run from 1 to 177 with gaps, as from 6 to 9, so an id cannot be derived from a symbol's
// place in the list. Each key is one code point, the bare combining tilde U+0303 included, because
// parse_vocab skips longer keys. The phoneme filter in multilingual/espeak.cpp lists the same
// symbols by hand, so a phoneme added here gets through that filter only once it is added there
// too.
constexpr std::string_view kModelConfig = R"json({
  "model_type": "morvane",
  "version": "1.3",
  "sample_rate": 24000,
  "n_token": 178,
  "voices": [
    "af_heart",
    "bf_isabella",
    "am_puck",
    "bm_fable",
    "hf_alpha",
    "hm_omega",
    "ff_siwis",
    "em_alex"
  ],
  "vocab": {
    ";": 1,
    ":": 2,
    ",": 3,
    ".": 4,
    "!": 5,
    "?": 6,
    "—": 9,
    "…": 10,
    "\"": 11,
    "(": 12,
    ")": 13,
    "“": 14,
    "”": 15,
    " ": 16,
    "̃": 17,
    "ʣ": 18,
    "ʥ": 19,
    "ʦ": 20,
    "ʨ": 21,
    "ᵝ": 22,
    "ꭧ": 23,
    "A": 24,
    "I": 25,
    "O": 31,
    "Q": 33,
    "S": 35,
    "T": 36,
    "W": 39,
    "Y": 41,
    "ᵊ": 42,
    "a": 43,
    "b": 44,
    "c": 45,
    "d": 46,
    "e": 47,
    "f": 48,
    "h": 50,
    "i": 51,
    "j": 52,
    "k": 53,
    "l": 54,
    "m": 55,
    "n": 56,
    "o": 57,
    "p": 58,
    "q": 59,
    "r": 60,
    "s": 61,
    "t": 62,
    "u": 63,
    "v": 64,
    "w": 65,
    "x": 66,
    "y": 67,
    "z": 68,
    "ɑ": 69,
    "ɐ": 70,
    "ɒ": 71,
    "æ": 72,
    "β": 75,
    "ɔ": 76,
    "ɕ": 77,
    "ç": 78,
    "ɖ": 80,
    "ð": 81,
    "ʤ": 82,
    "ə": 83,
    "ɚ": 85,
    "ɛ": 86,
    "ɜ": 87,
    "ɟ": 90,
    "ɡ": 92,
    "ɥ": 99,
    "ɨ": 101,
    "ɪ": 102,
    "ʝ": 103,
    "ɯ": 110,
    "ɰ": 111,
    "ŋ": 112,
    "ɳ": 113,
    "ɲ": 114,
    "ɴ": 115,
    "ø": 116,
    "ɸ": 118,
    "θ": 119,
    "œ": 120,
    "ɹ": 123,
    "ɾ": 125,
    "ɻ": 126,
    "ʁ": 128,
    "ɽ": 129,
    "ʂ": 130,
    "ʃ": 131,
    "ʈ": 132,
    "ʧ": 133,
    "ʊ": 135,
    "ʋ": 136,
    "ʌ": 138,
    "ɣ": 139,
    "ɤ": 140,
    "χ": 142,
    "ʎ": 143,
    "ʒ": 147,
    "ʔ": 148,
    "ˈ": 156,
    "ˌ": 157,
    "ː": 158,
    "ʰ": 162,
    "ʲ": 164,
    "↓": 169,
    "→": 171,
    "↗": 172,
    "↘": 173,
    "ᵻ": 177
  },
  "languages": {
    "af_heart": "en-us",
    "bf_isabella": "en-gb",
    "am_puck": "en-us",
    "bm_fable": "en-gb",
    "hf_alpha": "hi",
    "hm_omega": "hi",
    "ff_siwis": "fr-fr",
    "em_alex": "es"
  }
}
)json";

}  // namespace

std::string_view model_config() { return kModelConfig; }

// Malformed JSON or a missing vocab object fails the whole call, while an unusable entry is merely
// left out, so the result can be smaller than the object passed in.
common::Result<Vocab> parse_vocab(std::string_view config_json) {
    nlohmann::json config;
    try {
        config = nlohmann::json::parse(config_json);
    } catch (const nlohmann::json::exception& e) {
        return common::fail(e.what());
    }
    auto member = config.is_object() ? config.find("vocab") : config.end();
    if (member == config.end() || !member->is_object()) return common::fail("Missing voice vocabulary");

    Vocab vocab;
    for (const auto& [key, value] : member->items()) {
        size_t pos = 0;
        if (key.empty()) continue;
        char32_t symbol = common::next_code_point(key, pos);
        // The first code point must use up the whole key: "ʧ" is kept, but the two-character "tʃ"
        // is skipped because an entry maps one symbol.
        if (pos != key.size()) continue;
        // The parser stores a non-negative integer as unsigned and a negative one as signed, so 5
        // is taken here and -5 in the branch below. Fractions, strings and other values match
        // neither and are dropped.
        if (value.is_number_unsigned()) {
            auto n = value.get<uint64_t>();
            // Larger values would turn negative in the cast to int64_t.
            if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) continue;
            vocab.emplace(symbol, static_cast<int64_t>(n));
        } else if (value.is_number_integer()) {
            vocab.emplace(symbol, value.get<int64_t>());
        }
    }
    return vocab;
}

}  // namespace tts
