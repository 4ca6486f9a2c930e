/*
 * Derives up to two diagram descriptions from the text of a page by matching words and line
 * shapes. from_page_text pads the text once, then tries its builders in a fixed order: labelled
 * figures and topics, a cycle or flowchart, light rays, a molecule, an equation. Keyword tests
 * read the padded text, while steps, formulas and equations are taken from the raw text. The
 * result passes through validate_derived_diagrams on the way out.
 */
#include "diagram/from_page_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>

#include "common/char_class.h"
#include "common/text_case.h"
#include "common/text_replace.h"
#include "common/unicode.h"
#include "diagram/validate.h"
#include "diagram/internal/builtin_templates.h"
#include "diagram/internal/page_text.h"

namespace runtime::diagram {

namespace {

constexpr std::size_t kMaxCandidates = 2;
constexpr std::string_view kPageTextSource = "local";

constexpr std::size_t kMinSteps = 3;
constexpr std::size_t kMaxCycleSteps = 8;
constexpr std::size_t kMaxFlowchartSteps = 10;
// Counted in code points, whereas the arrow limit below is in bytes: a piece of 20 two-byte
// letters takes 40 and is dropped.
constexpr std::size_t kStepChars = 60;
constexpr std::size_t kMaxArrowPieceBytes = 39;

constexpr double kDefaultFocalLength = 10;
constexpr double kMaxFocalLength = 500;
constexpr double kMaxObjectDistance = 2000;
// Puts the object between f and 2f, where a convex lens forms a real, enlarged image. With the
// default focal length of 10 it stands at 16.
constexpr double kDefaultObjectDistanceFactor = 1.6;

constexpr std::size_t kMinEquationBytes = 5;
constexpr std::size_t kMaxEquationBytes = 48;
constexpr std::size_t kMaxEquationLhsBytes = 12;
// A token with this many letters counts as a word of prose; is_equation_line tolerates one.
constexpr std::size_t kLongWordLetters = 4;

struct Optic {
    std::string_view phrase;
    std::string_view kind;
};
// The first row found on the page wins, so a page that names both lenses gets the convex one.
constexpr auto kOptics = std::to_array<Optic>({
    {"convex lens", "convex_lens"},
    {"concave lens", "concave_lens"},
    {"concave mirror", "concave_mirror"},
    {"convex mirror", "convex_mirror"},
});

// formula is the lower-case search key, in the form compact_text produces. smiles is SMILES
// notation, where hydrogen is mostly implied: "CCO" is ethanol.
struct Molecule {
    std::string_view formula;
    std::string_view smiles;
    std::string_view name;
};
constexpr auto kMolecules = std::to_array<Molecule>({
    {"h2o", "O", "Water"},
    {"co2", "O=C=O", "Carbon dioxide"},
    {"ch4", "C", "Methane"},
    {"nh3", "N", "Ammonia"},
    {"c2h5oh", "CCO", "Ethanol"},
    {"ch3cooh", "CC(=O)O", "Ethanoic acid"},
    {"c6h6", "c1ccccc1", "Benzene"},
    {"c2h4", "C=C", "Ethene"},
    {"c2h2", "C#C", "Ethyne"},
    {"c2h6", "CC", "Ethane"},
    {"c3h8", "CCC", "Propane"},
    {"ch3oh", "CO", "Methanol"},
    {"hcho", "C=O", "Methanal"},
    {"c6h12o6", "OCC1OC(O)C(O)C(O)C1O", "Glucose"},
    {"h2so4", "OS(=O)(=O)O", "Sulphuric acid"},
    {"hcooh", "OC=O", "Methanoic acid"},
});
// Shorter formula keys ("h2o", "co2" ...) stand inside too many other words.
constexpr std::size_t kMinFormulaKeyChars = 4;
// A name must appear at least twice to count, while a single formula is enough.
constexpr std::size_t kMinNameCount = 2;

struct MoleculeName {
    std::string_view name;
    std::string_view formula;
};
// Each formula here must also be in kMolecules, because molecule_candidate dereferences the lookup
// directly. For methane this table is the only route, since its key "ch4" is below
// kMinFormulaKeyChars.
constexpr auto kMoleculeNames = std::to_array<MoleculeName>({
    {"benzene", "c6h6"},
    {"ethanol", "c2h5oh"},
    {"methane", "ch4"},
    {"acetic acid", "ch3cooh"},
    {"ethanoic acid", "ch3cooh"},
    {"ethene", "c2h4"},
    {"ethylene", "c2h4"},
    {"ethyne", "c2h2"},
    {"acetylene", "c2h2"},
    {"glucose", "c6h12o6"},
});

constexpr std::string_view kEquationSigns = " +-*/^()=.\u00B7\u00D7\u00F7\u00B2\u00B3\u221A\u03C0\u03B8\u03BB\u03BC\u0394\u03B1\u03B2\u03C9\u03C1_,";

// Empty text gives one empty line, and a final newline gives an empty last line. A "\r" stays on
// its line, so callers trim it. The views point into text.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Moves by whole code points, so the cut does not split a UTF-8 sequence.
std::string_view take_chars(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < count && pos < text.size(); ++i) common::next_code_point(text, pos);
    return text.substr(0, pos);
}

Json steps_candidate(std::string_view type, const std::vector<std::string>& steps) {
    return {{"type", type}, {"steps", steps}, {"source", kPageTextSource}};
}

// Lines numbered 1, 2, 3, ... in order ("step 2", "2.", "2)" or "(2)");
// other lines in between are passed over.
std::vector<std::string> numbered_steps(std::string_view raw) {
    std::vector<std::string> steps;
    // The number awaited next. It moves on only when a step is kept: with "1. Heat water", "3.
    // Pour it" and "2. Add salt" in that order, steps 1 and 2 are taken and 3 is then awaited in
    // vain, so the list is too short and nothing is returned.
    std::size_t n = 1;
    for (std::string_view line : lines_of(raw)) {
        line = common::trim_unicode_whitespace(line);
        // ASCII lower-casing keeps byte lengths, so a prefix measured here also fits the original
        // line.
        const std::string lowered = common::ascii_lower(line);
        std::size_t prefix = 0;
        for (const std::string& form :
             {fmt::format("step {}", n), fmt::format("{}.", n), fmt::format("{})", n), fmt::format("({})", n)}) {
            if (lowered.starts_with(form)) {
                prefix = form.size();
                break;
            }
        }
        if (prefix == 0) continue;
        std::string_view rest = line.substr(prefix);
        while (!rest.empty() && std::string_view(" )-.:").find(rest.front()) != std::string_view::npos) {
            rest.remove_prefix(1);
        }
        rest = common::trim_unicode_whitespace(rest);
        // A digit right behind the prefix means the number was longer: "1.5 kg" is not step 1, nor
        // is "step 10", which leaves "0". Remainders of three bytes or fewer are skipped too.
        if (rest.size() <= 3 || common::is_ascii_digit(static_cast<unsigned char>(rest.front()))) continue;
        // Keeps the text up to the first full stop or semicolon; with neither, npos keeps it all.
        rest = rest.substr(0, rest.find_first_of(".;"));
        steps.emplace_back(common::trim_unicode_whitespace(take_chars(rest, kStepChars)));
        ++n;
    }
    // A list that is too long gives nothing, not its first ten steps.
    if (steps.size() < kMinSteps || steps.size() > kMaxFlowchartSteps) return {};
    return steps;
}

// "A -> B -> C" and "A → B → C" both give A, B and C.
std::vector<std::string> arrow_pieces(std::string_view line) {
    std::vector<std::string> pieces;
    // The dash of "->" stays on the piece before the ">", so it is stripped here. The second trim
    // is needed for the space in front of it: "A -" becomes "A " and then "A". Empty and overlong
    // pieces are dropped without ending the line.
    const auto keep = [&](std::string_view piece) {
        piece = common::trim_unicode_whitespace(piece);
        while (!piece.empty() && piece.front() == '-') piece.remove_prefix(1);
        while (!piece.empty() && piece.back() == '-') piece.remove_suffix(1);
        piece = common::trim_unicode_whitespace(piece);
        if (!piece.empty() && piece.size() <= kMaxArrowPieceBytes) pieces.emplace_back(piece);
    };
    constexpr std::string_view kArrow = "\u2192";
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < line.size()) {
        if (line[pos] == '>') {
            keep(line.substr(start, pos - start));
            start = pos = pos + 1;
        } else if (line.substr(pos).starts_with(kArrow)) {
            keep(line.substr(start, pos - start));
            start = pos = pos + kArrow.size();
        } else {
            ++pos;
        }
    }
    // The text after the last arrow. A line without arrows arrives here whole and gives at most
    // one piece, too few for a cycle.
    keep(line.substr(start));
    return pieces;
}

std::optional<double> parse_decimal(std::string_view run) {
    // Two dots, as in "1.2.3", or no digit, as in ".", make no number. The digit test also keeps
    // an empty run away from front() and back() below.
    if (std::ranges::count(run, '.') > 1 || std::ranges::count_if(run, common::is_ascii_digit) == 0) {
        return std::nullopt;
    }
    // "12." and ".5" are numbers; from_chars wants digits on both sides.
    std::string digits(run);
    if (digits.front() == '.') digits.insert(digits.begin(), '0');
    if (digits.back() == '.') digits.pop_back();
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The first number written anywhere after the phrase; signs and units are
// not read ("-20 cm" gives 20).
std::optional<double> number_after(std::string_view padded, std::string_view phrase) {
    std::size_t pos = padded.find(phrase);
    if (pos == std::string_view::npos) return std::nullopt;
    const auto in_run = [](char c) { return common::is_ascii_digit(static_cast<unsigned char>(c)) || c == '.'; };
    while (pos < padded.size()) {
        if (!in_run(padded[pos])) {
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        while (pos < padded.size() && in_run(padded[pos])) ++pos;
        // A run that does not parse is passed over and the search goes on, so "focal length . 15
        // cm" gives 15.
        if (auto value = parse_decimal(padded.substr(start, pos - start))) return value;
    }
    return std::nullopt;
}

// Appends a cycle of numbered steps, else of the first line of arrows with
// a fitting number of pieces.
bool append_cycle(std::string_view raw, std::vector<Json>& candidates) {
    std::vector<std::string> steps = numbered_steps(raw);
    // A list of 9 or 10 steps is too long for a cycle and falls through to the arrows. If those
    // fail as well, from_page_text can still make it a flowchart.
    if (steps.size() >= kMinSteps && steps.size() <= kMaxCycleSteps) {
        candidates.push_back(steps_candidate("cycle", steps));
        return true;
    }
    for (std::string_view line : lines_of(raw)) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::vector<std::string> pieces = arrow_pieces(line);
        if (pieces.size() >= kMinSteps && pieces.size() <= kMaxCycleSteps) {
            candidates.push_back(steps_candidate("cycle", pieces));
            return true;
        }
    }
    return false;
}

// Needs one of the optics and also "focal" or "image". A page with "convex lens", "focal length 15
// cm" and "placed at 30 cm" gives f = 15 and u = 30; without the second phrase u would be 1.6 * 15
// = 24.
std::optional<Json> rays_candidate(std::string_view padded) {
    const auto optic = std::ranges::find_if(kOptics, [&](const Optic& o) { return has(padded, o.phrase); });
    if (optic == kOptics.end() || (!has(padded, "focal") && !has(padded, "image"))) return std::nullopt;
    double f = number_after(padded, "focal length").value_or(0);
    // Zero stands for no number found and fails this test, as does a length of 500 or more.
    if (!(f > 0 && f < kMaxFocalLength)) f = kDefaultFocalLength;
    std::optional<double> u = number_after(padded, "distance of");
    // Read only when "distance of" gave no number. If it gave one that is out of range, the
    // default distance is used and this phrase is not tried.
    if (!u) u = number_after(padded, "placed at");
    const double distance = u && *u > 0 && *u < kMaxObjectDistance ? *u : kDefaultObjectDistanceFactor * f;
    return Json{{"type", "rays"}, {"optic", optic->kind}, {"f", f}, {"u", distance}, {"source", kPageTextSource}};
}

// Hits do not overlap. key must not be empty, or the search would stay in one place; the caller
// passes formulas of at least four characters.
std::size_t count_occurrences(std::string_view text, std::string_view key) {
    std::size_t count = 0;
    for (std::size_t pos = text.find(key); pos != std::string_view::npos; pos = text.find(key, pos + key.size())) {
        ++count;
    }
    return count;
}

// The raw text without white space or "₂", ASCII letters lower-cased, so
// that "C6 H6" reads as "c6h6".
std::string compact_text(std::string_view raw) {
    constexpr char32_t kSubscriptTwo = U'\u2082';
    std::string compact;
    for (std::size_t pos = 0; pos < raw.size();) {
        const std::size_t start = pos;
        const char32_t c = common::next_code_point(raw, pos);
        if (common::is_unicode_whitespace(c) || c == kSubscriptTwo) continue;
        compact.append(raw.substr(start, pos - start));
    }
    return common::ascii_lower(compact);
}

// One of the chemistry words must be present before anything is counted. Formulas in the compacted
// text and names in the padded text then compete by count, and the counts are not added together.
// With "C6H6" twice and "ethanol" four times, ethanol wins by 4 to 2.
std::optional<Json> molecule_candidate(std::string_view raw, std::string_view padded) {
    if (!std::ranges::any_of(std::to_array<std::string_view>({"bond", "formula", "structure", "molecule", "compound",
                                                              "organic"}),
                             [&](std::string_view word) { return has(padded, word); })) {
        return std::nullopt;
    }
    const std::string compact = compact_text(raw);
    const Molecule* best = nullptr;
    std::size_t best_count = 0;
    const auto compete = [&](const Molecule& molecule, std::size_t count) {
        // On equal counts the earlier candidate stays, so formulas come before names and upper
        // rows before lower ones.
        if (best == nullptr || count > best_count) {
            best = &molecule;
            best_count = count;
        }
    };
    for (const Molecule& molecule : kMolecules) {
        if (molecule.formula.size() < kMinFormulaKeyChars) continue;
        if (const std::size_t count = count_occurrences(compact, molecule.formula); count > 0) compete(molecule, count);
    }
    for (const MoleculeName& name : kMoleculeNames) {
        // Whole words, so that "methanol" is not counted as "ethanol".
        const std::size_t count = count_whole_words(padded, name.name);
        if (count < kMinNameCount) continue;
        compete(*std::ranges::find(kMolecules, name.formula, &Molecule::formula), count);
    }
    if (best == nullptr) return std::nullopt;
    return Json{{"type", "molecule"}, {"smiles", best->smiles}, {"name", best->name}, {"source", kPageTextSource}};
}

bool is_letter(char32_t c) { return common::is_ascii_letter(c) || common::is_alphabetic(c); }

bool has_letter(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (is_letter(common::next_code_point(text, pos))) return true;
    }
    return false;
}

bool is_equation_character(char32_t c) {
    if (common::is_ascii_letter(c) || common::is_ascii_digit(c) || common::is_alphabetic(c) || common::is_numeric(c)) {
        return true;
    }
    // Decoded to code points, because a search over UTF-8 bytes could match part of a sign. It is
    // built once, on first use, and C++ makes that initialisation thread-safe.
    static const std::u32string signs = common::to_utf32(kEquationSigns);
    return signs.find(c) != std::u32string::npos;
}

// Accepts short lines with a single "=" and little prose. "F = ma" passes, and so does "Force =
// ma" with its one long word, but "Speed = distance / time" has three long words and is refused.
// The size limits are in bytes, so signs outside ASCII use them up faster.
bool is_equation_line(std::string_view line) {
    if (line.size() < kMinEquationBytes || line.size() > kMaxEquationBytes) return false;
    if (std::ranges::count(line, '=') != 1) return false;
    std::size_t long_words = 0;
    for (std::string_view token : common::split_unicode_whitespace(line)) {
        std::size_t letters = 0;
        for (std::size_t pos = 0; pos < token.size();) letters += is_letter(common::next_code_point(token, pos)) ? 1 : 0;
        if (letters >= kLongWordLetters) ++long_words;
    }
    if (long_words > 1) return false;
    // Cannot miss, since exactly one "=" was counted above.
    const std::size_t equals = line.find('=');
    const std::string_view left = common::trim_unicode_whitespace(line.substr(0, equals));
    const std::string_view right = common::trim_unicode_whitespace(line.substr(equals + 1));
    if (left.empty() || left.size() > kMaxEquationLhsBytes || right.empty()) return false;
    for (std::size_t pos = 0; pos < line.size();) {
        if (!is_equation_character(common::next_code_point(line, pos))) return false;
    }
    const bool right_has_digit = std::ranges::any_of(right, [](char c) { return common::is_ascii_digit(static_cast<unsigned char>(c)); });
    // The left side must name something, so "2 + 3 = 5" is refused, while the right side may be a
    // bare number, as in "x = 5".
    return has_letter(left) && (has_letter(right) || right_has_digit);
}

// Rewrites five signs as TeX and leaves the rest of the line alone. The space after a command
// keeps it apart from a following letter: "a×b" becomes "a\times b", not "a\timesb".
std::string equation_tex(std::string_view line) {
    std::string tex(line);
    for (const auto& [from, to] : std::to_array<std::pair<std::string_view, std::string_view>>({
             {"\u00B2", "^2"},
             {"\u00B3", "^3"},
             {"\u00D7", "\\times "},
             {"\u00F7", "\\div "},
             {"\u00B7", "\\cdot "},
         })) {
        tex = common::replace_all(tex, from, to);
    }
    return tex;
}

// The first line that qualifies is used, and later ones are not looked at.
std::optional<Json> equation_candidate(std::string_view raw) {
    for (std::string_view line : lines_of(raw)) {
        line = common::trim_unicode_whitespace(line);
        if (is_equation_line(line)) return Json{{"type", "equation"}, {"tex", equation_tex(line)}, {"source", kPageTextSource}};
    }
    return std::nullopt;
}

}  // namespace

std::vector<Json> from_page_text(std::string_view text) {
    const std::string padded = padded_page_text(text);
    std::vector<Json> candidates;
    const auto full = [&] { return candidates.size() >= kMaxCandidates; };
    const auto finish = [&] {
        // A cycle or flowchart is appended even when figures and topics already hold two places,
        // so the list can reach three and the last entry is cut here. Each return goes through
        // this lambda, so no result skips the validation.
        if (candidates.size() > kMaxCandidates) candidates.resize(kMaxCandidates);
        return validate_derived_diagrams(candidates);
    };

    if (auto figure = label_template_candidate(padded)) candidates.push_back(std::move(*figure));
    for (Json& topic : topic_diagram_candidates(padded)) {
        if (!full()) candidates.push_back(std::move(topic));
    }

    // When the page speaks of a cycle but has no fitting steps, append_cycle adds nothing and the
    // flowchart is tried, so a page gives one or the other, not both.
    if (has(padded, " cycle") && append_cycle(text, candidates)) {
        if (full()) return finish();
    } else {
        std::vector<std::string> steps = numbered_steps(text);
        // Numbered lines alone are not enough, because exercise questions are numbered too; the
        // page must also use one of these words.
        if (!steps.empty() && (has(padded, "step") || has(padded, "process") || has(padded, "procedure") ||
                               has(padded, "method"))) {
            candidates.push_back(steps_candidate("flowchart", steps));
        }
        if (full()) return finish();
    }

    if (auto rays = rays_candidate(padded)) candidates.push_back(std::move(*rays));
    if (full()) return finish();
    if (auto molecule = molecule_candidate(text, padded)) candidates.push_back(std::move(*molecule));
    if (full()) return finish();
    if (auto equation = equation_candidate(text)) candidates.push_back(std::move(*equation));
    return finish();
}

}  // namespace runtime::diagram
