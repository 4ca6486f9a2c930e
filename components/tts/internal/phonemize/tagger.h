// English part-of-speech tags for a sentence's words, so that a word the
// dictionaries read one way as a noun and another as a verb ("record",
// "present", "close") gets the reading of its role.
//
// A bigram hidden Markov model trained on the Penn Treebank: how often each
// word carried each tag and how likely each tag is after the one before (the
// tables of Debian's liblingua-en-tagger-perl, built into the program), run
// over the whole sentence with Viterbi. Words the tables lack are tagged by
// their class (capitalised, "-ing", "-ed", "-s", hyphenated...).
//
// Built once from the model text and then only read: any number of threads
// may tag at the same time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tts::phonemize {

class Tagger {
public:
    // The model text build_tagger.py writes; lines that are no entry are
    // skipped. Never fails: an empty or damaged text gives a tagger that
    // tags every word NN.
    static Tagger from_model_str(std::string_view text);

    Tagger(Tagger&&) = default;
    Tagger& operator=(Tagger&&) = default;
    Tagger(const Tagger&) = delete;
    Tagger& operator=(const Tagger&) = delete;

    // One Penn tag ("NN", "VBD", "DT"...) per token. Tokens are words
    // ("do" and "n't" apart) and the marks of a sentence (, . ! ? : ; --).
    // A token marked in `open` may also take the open-class tags its counts
    // lack (nouns, verbs, adjectives, adverbs): it is a word the dictionaries
    // read by role, whose rarer roles the corpus may not have shown.
    std::vector<std::string_view> tag(std::span<const std::string_view> tokens,
                                      const std::vector<bool>& open = {}) const;

    // Whether the tables hold the word, as written or with its first letter
    // in lower case.
    bool knows(std::string_view word) const;

    size_t words() const { return entries_.size(); }

private:
    Tagger() = default;

    struct Count {
        std::uint8_t tag;
        float count;
    };
    struct Entry {
        std::uint32_t first, size;  // into counts_
        float total;
    };
    const Entry* find(std::string_view word) const;
    const Entry* classify(std::string_view word) const;

    std::unique_ptr<char[]> text_;  // what entries_ keys point into
    std::vector<std::string> names_;
    std::vector<float> log_prior_;  // log P(tag)
    std::vector<float> log_next_;   // log P(next | previous), previous * size + next
    std::vector<Count> counts_;
    std::unordered_map<std::string_view, Entry> entries_;
    std::vector<std::uint8_t> open_tags_;
    std::uint8_t sentence_end_ = 0;  // the tag before a sentence's first word
    std::uint8_t noun_ = 0;
    std::uint8_t verb_ = 0;
};

// The built-in model text.
std::string_view tagger_model();

}  // namespace tts::phonemize
