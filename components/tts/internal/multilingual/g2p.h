// Hindi, Spanish and French text to the voice model's phoneme string.
//
// Each word is cut into pieces of digits and of letters: digits are read as
// number words, letter pieces are looked up in the pronunciation lexicon
// (first with their neighbouring characters as context, then alone), and
// only unknown pieces go to the piece model. The lexicons, number words and
// symbol tables come from the built-in pronunciation asset: the number words
// and tables when it is loaded, each language's lexicon when that language
// is first spoken (French alone is thirteen times Hindi's).
//
// A G2p is read-only after loading, but for the lexicons it reads once, and
// safe to share between threads; only the piece model's runs are serialised.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "tts/internal/multilingual/piece_model.h"

namespace tts::multilingual {

class G2p {
public:
    // The built-in asset, with espeak-ng answering for unknown pieces.
    static common::Result<G2p> load();
    // An asset given as JSON text (or gzip-compressed JSON), every lexicon
    // in it, and the model that answers for unknown pieces.
    static common::Result<G2p> from_asset(std::string_view asset, std::unique_ptr<PieceModel> model);

    // `language` must be exactly "hi", "es" or "fr".
    common::Result<std::string> phonemes(std::string_view text, std::string_view language) const;

    // The number's words in phonemes, one string per spoken word.
    std::vector<std::string> number_words(uint64_t n, std::string_view language) const;
    // The number as one phoneme string; `before` is the character before it
    // in the text ("#" at a pause or word boundary).
    std::string number_phonemes(uint64_t n, std::string_view language, std::string_view before) const;
    // Every digit of an ASCII digit run read on its own.
    std::string spell_digits(std::string_view digits, std::string_view language) const;

    const Vocabularies& vocabularies() const { return vocab_; }

private:
    // A language's lexicon in the built-in asset, read the first time it is asked for.
    struct LazyLexicon {
        std::string_view packed;
        std::once_flag read;
        common::Result<nlohmann::json> json = nlohmann::json();
    };
    static constexpr std::array<std::string_view, 3> kLexiconLanguages = {"hi", "es", "fr"};

    G2p(nlohmann::json asset, Vocabularies vocab, std::unique_ptr<PieceModel> model)
        : asset_(std::move(asset)), vocab_(std::move(vocab)), model_(std::move(model)) {}

    // The language's lexicon ("w" and "c"), or null when the asset has none.
    common::Result<const nlohmann::json*> lexicon(std::string_view language) const;

    std::string table_word(std::string_view language, const std::string& key) const;
    std::string piece_phonemes(std::string_view language, const std::string& piece, const std::string& before,
                               const std::string& after, common::Status& failure) const;

    nlohmann::json asset_;
    Vocabularies vocab_;
    std::unique_ptr<PieceModel> model_;
    // The built-in lexicons; null when `asset_` holds every lexicon itself.
    std::unique_ptr<std::array<LazyLexicon, kLexiconLanguages.size()>> lazy_;
};

// spell_digits over the built-in asset's number words.
std::string spell_digits(std::string_view digits, std::string_view language);

// A part of the built-in pronunciation asset, gzip-compressed JSON: "common"
// (the number words and symbol tables) or a language's lexicon ("hi", "es",
// "fr"); empty for any other name.
std::string_view builtin_asset(std::string_view part);

}  // namespace tts::multilingual
