#include "stt/clean_transcript.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <array>
#include <optional>
#include <vector>

#include "common/text_case.h"
#include "common/unicode.h"

namespace stt {

namespace {

struct Correction {
    std::string_view spoken;
    // Empty: the word stays as spoken, yet counts as a match.
    std::string_view written;
};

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

bool is_alphabetic(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }

// The word rewritten, or nothing when its core is no entry.
std::optional<std::string> correct_word(std::string_view word) {
    size_t core_begin = std::string_view::npos;
    size_t core_end = 0;
    for (size_t pos = 0; pos < word.size();) {
        size_t start = pos;
        if (is_alphabetic(common::next_code_point(word, pos))) {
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

// The full upper-case mapping of one code point (it may be several).
std::string upper_full(char32_t c) {
    std::u16string in;
    if (c > 0xFFFF) {
        in.push_back(static_cast<char16_t>(U16_LEAD(c)));
        in.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    } else {
        in.push_back(static_cast<char16_t>(c));
    }
    UChar buf[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = u_strToUpper(buf, 8, reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()), "",
                             &status);
    std::string out;
    if (U_FAILURE(status) || n > 8) {
        common::append_utf8(out, c);
        return out;
    }
    for (int32_t i = 0; i < n;) {
        UChar32 cp;
        U16_NEXT(buf, i, n, cp);
        common::append_utf8(out, static_cast<char32_t>(cp));
    }
    return out;
}

bool is_lowercase_letter(char32_t c) {
    return (c >= U'a' && c <= U'z') || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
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
    if (!is_lowercase_letter(first)) return out;
    return upper_full(first) + out.substr(end);
}

}  // namespace stt
