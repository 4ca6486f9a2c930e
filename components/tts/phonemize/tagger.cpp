/*
 * Gives each token of a sentence a part-of-speech tag by a Viterbi search over a tag-pair model
 * linked into the binary as text. from_model_str turns that text into log priors, log transitions
 * and a word table whose entries mark runs in one shared count array. tag looks each token up
 * there, falls back to a word class for unlisted ones, scores the candidate tags against those of
 * the token before, and follows the back pointers from the last token.
 */
#include "tts/internal/phonemize/tagger.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/char_class.h"
#include "common/unicode.h"

// The built model text is assembled straight into read-only data; the build
// passes its path as QD_TAGGER_MODEL.
__asm__(".pushsection .rodata.qd_tagger,\"a\",@progbits\n"
        ".balign 16\n"
        ".globl qd_tagger_begin\n"
        "qd_tagger_begin:\n"
        ".incbin \"" QD_TAGGER_MODEL "\"\n"
        ".globl qd_tagger_end\n"
        "qd_tagger_end:\n"
        ".byte 0\n"
        ".popsection\n");

extern "C" const char qd_tagger_begin[], qd_tagger_end[];

namespace tts::phonemize {
namespace {

// What an unseen pair of tags, or a role a word was never seen in, counts for.
constexpr float kTaggerLogUnseen = -16.0f;
// Pseudo-count for an open tag the word was never seen with, set against the word's real total:
// with a total of 100 it scores log(0.5 / 100), about -5.3, before the prior is taken off.
constexpr float kTaggerOpenCount = 0.5f;
// A lesson's sentences begin with an instruction ("Close the file") far more
// often than the newspaper text the model was trained on.
constexpr float kTaggerLogImperative = 2.3f;

// Cuts the next space-separated field off the front of the line. At the end both searches return
// npos, which min clamps to the size, so a used-up line gives an empty field, the callers' signal
// to stop.
std::string_view model_field(std::string_view& line) {
    const size_t start = std::min(line.size(), line.find_first_not_of(' '));
    line.remove_prefix(start);
    const size_t end = std::min(line.size(), line.find(' '));
    std::string_view field = line.substr(0, end);
    line.remove_prefix(end);
    return field;
}

float model_number(std::string_view text) {
    float value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

std::string_view tagger_model() {
    return {qd_tagger_begin, static_cast<size_t>(qd_tagger_end - qd_tagger_begin)};
}

// Expects a line of tag names after the word "tags", a labelled line of tag counts in the same
// order, one unlabelled row of next-tag probabilities for each tag, then a line for each word with
// its tag:count fields.
Tagger Tagger::from_model_str(std::string_view text) {
    Tagger tagger;
    tagger.text_ = std::make_unique_for_overwrite<char[]>(text.size() + 1);
    std::copy(text.begin(), text.end(), tagger.text_.get());
    const std::string_view own(tagger.text_.get(), text.size());

    size_t pos = 0;
    auto next_line = [&]() -> std::string_view {
        if (pos >= own.size()) return {};
        const size_t end = std::min(own.size(), own.find('\n', pos));
        std::string_view line = own.substr(pos, end - pos);
        pos = end + 1;
        return line;
    };

    std::string_view line = next_line();
    if (model_field(line) == "tags")
        for (std::string_view name = model_field(line); !name.empty(); name = model_field(line))
            tagger.names_.emplace_back(name);
    const size_t n = tagger.names_.size();
    // Tags are stored in one byte, hence the limit. A header that fails leaves one tag and no
    // words, and tag then returns its default for every token.
    if (n == 0 || n > 255) {
        tagger.names_.assign(1, "NN");
        tagger.log_prior_.assign(1, 0.0f);
        tagger.log_next_.assign(1, 0.0f);
        return tagger;
    }

    line = next_line();
    model_field(line);
    std::vector<float> prior(n, 0.0f);
    for (size_t t = 0; t < n; ++t) prior[t] = model_number(model_field(line));
    double total = 0;
    for (float count : prior) total += count;
    tagger.log_prior_.resize(n);
    for (size_t t = 0; t < n; ++t)
        tagger.log_prior_[t] = prior[t] > 0 ? static_cast<float>(std::log(prior[t] / total)) : kTaggerLogUnseen;

    // One flat matrix: the row is the tag before, the column the tag that follows. A pair with no
    // positive probability keeps the floor, which avoids a log of zero.
    tagger.log_next_.assign(n * n, kTaggerLogUnseen);
    for (size_t previous = 0; previous < n; ++previous) {
        line = next_line();
        for (size_t t = 0; t < n; ++t) {
            const float p = model_number(model_field(line));
            if (p > 0) tagger.log_next_[previous * n + t] = std::log(p);
        }
    }

    auto index_of = [&](std::string_view name) -> int {
        for (size_t t = 0; t < n; ++t)
            if (tagger.names_[t] == name) return static_cast<int>(t);
        return -1;
    };
    tagger.sentence_end_ = static_cast<std::uint8_t>(std::max(0, index_of("PP")));
    tagger.noun_ = static_cast<std::uint8_t>(std::max(0, index_of("NN")));
    tagger.verb_ = static_cast<std::uint8_t>(std::max(0, index_of("VB")));
    for (size_t t = 0; t < n; ++t) {
        const std::string_view name = tagger.names_[t];
        if (name.starts_with("NN") || name.starts_with("VB") || name.starts_with("JJ") || name.starts_with("RB"))
            tagger.open_tags_.push_back(static_cast<std::uint8_t>(t));
    }

    tagger.entries_.reserve(48'000);
    tagger.counts_.reserve(64'000);
    for (line = next_line(); pos <= own.size() && (!line.empty() || pos < own.size()); line = next_line()) {
        const std::string_view word = model_field(line);
        if (word.empty()) continue;
        Entry entry{static_cast<std::uint32_t>(tagger.counts_.size()), 0, 0.0f};
        for (std::string_view field = model_field(line); !field.empty(); field = model_field(line)) {
            // Split at the last colon, as a tag may itself be one: "::7" is tag ":" with count 7.
            const size_t colon = field.rfind(':');
            if (colon == std::string_view::npos) continue;
            const int t = index_of(field.substr(0, colon));
            const float count = model_number(field.substr(colon + 1));
            if (t < 0 || count <= 0) continue;
            tagger.counts_.push_back({static_cast<std::uint8_t>(t), count});
            entry.total += count;
        }
        entry.size = static_cast<std::uint32_t>(tagger.counts_.size()) - entry.first;
        // The first line for a word wins. A repeat, or a word with no usable count, takes back
        // what it appended, so the shared array holds only counts that some entry points to.
        if (entry.size == 0 || !tagger.entries_.try_emplace(word, entry).second)
            tagger.counts_.resize(entry.first);
    }
    return tagger;
}

const Tagger::Entry* Tagger::find(std::string_view word) const {
    auto it = entries_.find(word);
    return it == entries_.end() ? nullptr : &it->second;
}

// Tries the word as written, then with its first ASCII letter lowered, so "Close" is known through
// "close". A word that only classify could place is not known.
bool Tagger::knows(std::string_view word) const {
    if (find(word) != nullptr) return true;
    if (word.empty() || !common::is_ascii_letter(static_cast<unsigned char>(word[0]))) return false;
    std::string lowered(word);
    lowered[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowered[0])));
    return find(lowered) != nullptr;
}

// The class of a word the tables lack, as the tables name it.
const Tagger::Entry* Tagger::classify(std::string_view word) const {
    bool digits = !word.empty(), upper = !word.empty(), letter_hyphen = false;
    for (size_t i = 0; i < word.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        digits = digits && std::isdigit(c);
        // Bytes of a multi-byte character pass after the first position, since isupper cannot
        // judge them singly. "U.S." fits; "B2" does not, because of its digit.
        upper = upper && (std::isupper(c) || c == '.' || c == '-' || (i > 0 && c >= 0x80));
        if (c == '-' && i > 0 && i + 1 < word.size()) letter_hyphen = true;
    }
    // The first test that fits decides, so their order matters: "3rd" and "10-year" both become
    // *ORD*, "X-RAY" is -abr- despite its hyphen, and "Running" is -cap- before its ending is
    // looked at.
    std::string_view name = "-unknown-";
    if (digits) {
        name = "*NUM*";
    } else if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) {
        name = "*ORD*";
    } else if (upper) {
        name = "-abr-";
    } else if (letter_hyphen) {
        const Entry* last = find(word.substr(word.rfind('-') + 1));
        bool adjective = false;
        if (last != nullptr)
            for (uint32_t k = 0; k < last->size; ++k) adjective = adjective || names_[counts_[last->first + k].tag] == "JJ";
        name = adjective ? "-hyp-adj-" : "-hyp-";
    } else if (size_t at = 0; !word.empty() && common::is_uppercase(common::next_code_point(word, at))) {
        name = "-cap-";
    } else if (word.ends_with("ing")) {
        name = "-ing-";
    } else if (word.ends_with("s")) {
        name = "-s-";
    } else if (word.ends_with("tion")) {
        name = "-tion-";
    } else if (word.ends_with("ly")) {
        name = "-ly-";
    } else if (word.ends_with("ed")) {
        name = "-ed-";
    }
    return find(name);
}

// open may be shorter than tokens; a missing flag counts as false. The returned views come from
// the tagger's names, so the tagger must outlive them.
std::vector<std::string_view> Tagger::tag(std::span<const std::string_view> tokens, const std::vector<bool>& open) const {
    const size_t n = names_.size();
    std::vector<std::string_view> out(tokens.size(), names_[noun_]);
    if (tokens.empty() || entries_.empty()) return out;

    struct Cell {
        std::uint8_t tag;
        float score;
        std::uint32_t back;  // index into the previous column
    };
    std::vector<std::vector<Cell>> columns(tokens.size());
    // A column before the first token, holding only the sentence-end tag, so the first token is
    // scored by what tends to follow a finished sentence.
    std::vector<Cell> start{{sentence_end_, 0.0f, 0}};
    std::vector<std::pair<std::uint8_t, float>> candidates;
    std::string lowered;

    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string_view token = tokens[i];
        const Entry* entry = find(token);
        const bool capital = !token.empty() && std::isupper(static_cast<unsigned char>(token[0]));
        if (capital) {
            lowered.assign(token);
            lowered[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowered[0])));
            const Entry* lower = find(lowered);
            // A sentence's first word is capitalised whatever it is: take the
            // form the corpus saw more often.
            if (lower != nullptr && (entry == nullptr || (i == 0 && lower->total > entry->total))) entry = lower;
        }
        if (entry == nullptr) entry = classify(token);

        candidates.clear();
        if (entry != nullptr) {
            for (uint32_t k = 0; k < entry->size; ++k) {
                const Count& count = counts_[entry->first + k];
                // By Bayes' rule this stands for the chance of the word given the tag, up to a
                // constant for the word. Seen as a tag 90 times in 100, with a prior of 0.15, it
                // scores log(0.9 / 0.15), about 1.79, so values above zero are normal.
                candidates.emplace_back(count.tag, std::log(count.count / entry->total) - log_prior_[count.tag]);
            }
            if (i < open.size() && open[i]) {
                for (std::uint8_t t : open_tags_) {
                    bool seen = false;
                    for (const auto& candidate : candidates) seen = seen || candidate.first == t;
                    if (!seen) candidates.emplace_back(t, std::log(kTaggerOpenCount / entry->total) - log_prior_[t]);
                }
            }
        }
        // Each column needs at least one cell, or the path would break here and the walk back
        // would index an empty column.
        if (candidates.empty()) candidates.emplace_back(noun_, 0.0f);

        const std::vector<Cell>& previous = i == 0 ? start : columns[i - 1];
        std::vector<Cell>& column = columns[i];
        column.reserve(candidates.size());
        for (const auto& [t, emission] : candidates) {
            Cell best{t, -std::numeric_limits<float>::infinity(), 0};
            for (std::uint32_t p = 0; p < previous.size(); ++p) {
                float score = previous[p].score + log_next_[previous[p].tag * n + t];
                // Adding 2.3 in logs makes an opening verb about ten times as likely. It is the
                // same for each predecessor, so it does not affect the back pointer.
                if (i == 0 && t == verb_) score += kTaggerLogImperative;
                if (score > best.score) best.score = score, best.back = p;
            }
            best.score += emission;
            column.push_back(best);
        }
    }

    std::uint32_t at = 0;
    for (std::uint32_t k = 1; k < columns.back().size(); ++k)
        if (columns.back()[k].score > columns.back()[at].score) at = k;
    // The test comes before the decrement, so the unsigned index stops at 0. The back value read
    // from column 0 points into start and is not used.
    for (size_t i = tokens.size(); i-- > 0;) {
        out[i] = names_[columns[i][at].tag];
        at = columns[i][at].back;
    }
    return out;
}

}  // namespace tts::phonemize
