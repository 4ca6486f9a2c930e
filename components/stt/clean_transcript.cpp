/*
 * Splits text into words, looks up each word's letters in a correction table with the surrounding
 * punctuation set aside, and joins the results with single spaces. A lookup reports a match even
 * when it leaves the word unchanged, and one match anywhere makes the whole text eligible for a
 * capital first letter. Text without a match keeps its case.
 */
#include "stt/clean_transcript.h"

#include <array>
#include <optional>
#include <vector>

#include "common/char_class.h"
#include "common/text_case.h"
#include "common/unicode.h"

namespace stt {

namespace {

// The spoken form must be in lower case, because it is compared with the word after ASCII
// lowering.
struct Correction {
    std::string_view spoken;
    // Empty: the word stays as spoken, yet counts as a match.
    std::string_view written;
};

// The size is fixed, so a new row also needs a new count. Rows that map a word to itself still
// have an effect: "Entropy" becomes "entropy", and the match triggers the capital at the start of
// the text.
constexpr std::array<Correction, 35> kCorrections{{
    {"eigen", "eigen"},
    {"eigenvalue", ""},
    {"eigenstate", ""},
    {"eigenvector", ""},
    {"ntropy", "entropy"},
    {"entropy", "entropy"},
    {"dadgram", "diagram"},
    {"daigram", "diagram"},
    {"diagarm", "diagram"},
    {"diagrum", "diagram"},
    {"diogram", "diagram"},
    {"dyagram", "diagram"},
    {"diagrams", "diagrams"},
    {"nthalpy", "enthalpy"},
    {"enthalpy", "enthalpy"},
    {"logrithm", "logarithm"},
    {"logarithm", "logarithm"},
    {"asimptotic", "asymptotic"},
    {"asymptotic", "asymptotic"},
    {"lagrangian", "Lagrangian"},
    {"lagrangean", "Lagrangian"},
    {"hamiltonian", "Hamiltonian"},
    {"hamiltonean", "Hamiltonian"},
    {"heisenburg", "Heisenberg"},
    {"shrodinger", "Schrödinger"},
    {"schrodinger", "Schrödinger"},
    {"shroedinger", "Schrödinger"},
    {"schrodingers", "Schrödinger"},
    {"entanglement", "entanglement"},
    {"superposition", "superposition"},
    {"stoichometry", "stoichiometry"},
    {"stoykiometry", "stoichiometry"},
    {"stoichiometry", "stoichiometry"},
    {"polymorphism", "polymorphism"},
    {"polymorphisum", "polymorphism"},
}};

const Correction* find_correction(std::string_view lowered) {
    for (const Correction& c : kCorrections)
        if (c.spoken == lowered) return &c;
    return nullptr;
}

// The word rewritten, or nothing when its core is no entry.
std::optional<std::string> correct_word(std::string_view word) {
    size_t core_begin = std::string_view::npos;
    size_t core_end = 0;
    for (size_t pos = 0; pos < word.size();) {
        size_t start = pos;
        // next_code_point moves pos past the character, so start is its first byte and pos the
        // byte after it. The core therefore runs from the first letter to the last, with anything
        // in between: "(dadgram)," has the core "dadgram" and becomes "(diagram),".
        if (common::is_alphabetic(common::next_code_point(word, pos))) {
            if (core_begin == std::string_view::npos) core_begin = start;
            core_end = pos;
        }
    }
    if (core_begin == std::string_view::npos) return std::nullopt;
    std::string_view core = word.substr(core_begin, core_end - core_begin);
    const Correction* correction = find_correction(common::ascii_lower(core));
    if (correction == nullptr) return std::nullopt;
    std::string out(word.substr(0, core_begin));
    out += correction->written.empty() ? core : correction->written;
    out += word.substr(core_end);
    return out;
}

}  // namespace

std::string clean_transcript(std::string_view text) {
    std::string out;
    bool matched = false;
    for (std::string_view word : common::split_unicode_whitespace(text)) {
        if (!out.empty()) out += ' ';
        if (auto corrected = correct_word(word)) {
            matched = true;
            out += *corrected;
        } else {
            out += word;
        }
    }
    if (!matched || out.empty()) return out;
    size_t end = 0;
    char32_t first = common::next_code_point(out, end);
    // "dadgram of a cell" is by now "diagram of a cell" and leaves as "Diagram of a cell". A first
    // character that is not a lower-case letter, such as a bracket, leaves the text as it is.
    if (!common::is_lowercase(first)) return out;
    return common::full_uppercase(first) + out.substr(end);
}

}  // namespace stt
