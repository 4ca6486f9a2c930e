/*
 * Compiles Perl-style patterns and searches UTF-8 text with them, using RE2 by default and PCRE2
 * for word boundaries and look-around. engine_pattern rewrites the shorthand classes as Unicode
 * ones and reports a boundary; the constructor adds its own test for look-around and fills either
 * pcre_ or re2_, never both. find and search choose the engine by which one is set. A pattern that
 * does not compile ends the process.
 */
#include "tts/internal/speech_notation/pattern.h"

// Must be defined before pcre2.h is included, which uses it to map the plain pcre2_ names to the
// 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tts::speech_notation {

namespace {

// The code points with the Unicode White_Space property, as class content.
constexpr std::string_view kWhiteSpace =
    "\\t-\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";

// Unicode word characters: Alphabetic, marks, decimal digits, connector
// punctuation and the two joiners.
constexpr std::string_view kWordClass = "[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}]";

[[noreturn]] void invalid_pattern(std::string_view perl, std::string_view why) {
    std::fprintf(stderr, "valid speech notation pattern: %.*s (%.*s)\n", static_cast<int>(why.size()), why.data(),
                 static_cast<int>(perl.size()), perl.data());
    std::abort();
}

pcre2_code* as_code(void* p) { return static_cast<pcre2_code*>(p); }

}  // namespace

// Scans once and tracks whether it is inside brackets, since the same escape needs another form
// there. Escapes without a rewrite are copied as a pair, so an escaped bracket neither opens nor
// closes a class.
std::string engine_pattern(std::string_view perl, bool& needs_pcre2) {
    needs_pcre2 = false;
    std::string out;
    out.reserve(perl.size() + 32);
    bool in_class = false;
    for (size_t i = 0; i < perl.size(); ++i) {
        char c = perl[i];
        if (c == '\\' && i + 1 < perl.size()) {
            char e = perl[++i];
            if (e == 'd') {
                out += "\\p{Nd}";
            } else if (e == 's') {
                // Inside a class the ranges simply join it, as a nested bracket would change its
                // meaning. Outside they need brackets of their own to stand for one character.
                if (!in_class) out += '[';
                out += kWhiteSpace;
                if (!in_class) out += ']';
            } else if (e == 'b' && !in_class) {
                // A boundary is a word character behind and none ahead, or the reverse. At either
                // end of the text the negative side holds, so a lone "é" has a boundary on both
                // sides.
                needs_pcre2 = true;
                out += "(?:(?<=";
                out += kWordClass;
                out += ")(?!";
                out += kWordClass;
                out += ")|(?<!";
                out += kWordClass;
                out += ")(?=";
                out += kWordClass;
                out += "))";
            } else {
                out += c;
                out += e;
            }
            continue;
        }
        if (in_class && c == '[' && i + 1 < perl.size() && perl[i + 1] == ':') {
            // A POSIX class such as [:alnum:] inside a bracket: copy it whole.
            size_t close = perl.find(":]", i + 2);
            // Without this copy, the bracket in ":]" would be taken as the end of the whole class.
            if (close != std::string_view::npos) {
                out.append(perl, i, close + 2 - i);
                i = close + 1;
                continue;
            }
        }
        if (!in_class && c == '[') {
            in_class = true;
            out += c;
            // A ']' right after '[' or '[^' is a literal member.
            if (i + 1 < perl.size() && perl[i + 1] == '^') out += perl[++i];
            if (i + 1 < perl.size() && perl[i + 1] == ']') out += perl[++i];
            continue;
        }
        if (in_class && c == ']') in_class = false;
        out += c;
    }
    return out;
}

Pattern::Pattern(std::string_view perl) {
    bool needs_pcre2 = false;
    std::string source = engine_pattern(perl, needs_pcre2);
    // Look-around is PCRE2's alone.
    for (std::string_view look : {"(?=", "(?!", "(?<=", "(?<!"})
        needs_pcre2 = needs_pcre2 || perl.find(look) != std::string_view::npos;
    if (needs_pcre2) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        // Without PCRE2_UCP the POSIX classes stay ASCII, as the rules want.
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), PCRE2_UTF,
                                         &error, &offset, nullptr);
        if (code == nullptr) {
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(error, message, sizeof message);
            invalid_pattern(perl, reinterpret_cast<const char*>(message));
        }
        // Interpreted matching still works when the JIT is unavailable.
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
        uint32_t count = 0;
        pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
        captures_ = static_cast<int>(count);
        pcre_ = code;
        return;
    }
    RE2::Options options;
    options.set_log_errors(false);
    re2_ = std::make_unique<RE2>(source, options);
    if (!re2_->ok()) invalid_pattern(perl, re2_->error());
    captures_ = re2_->NumberOfCapturingGroups();
}

Pattern::~Pattern() {
    if (pcre_ != nullptr) pcre2_code_free(as_code(pcre_));
}

// Finds the first match at or after from. groups is reset to one slot for the whole match and one
// for each capture; a capture that took no part stays empty, as do all slots when nothing matches.
// The views point into text, which must outlive them.
bool Pattern::find(std::string_view text, size_t from, std::vector<std::string_view>& groups) const {
    size_t n = static_cast<size_t>(captures_) + 1;
    groups.assign(n, std::string_view{});
    if (from > text.size()) return false;
    if (re2_) {
        std::vector<re2::StringPiece> pieces(n);
        if (!re2_->Match(re2::StringPiece(text.data(), text.size()), from, text.size(), RE2::UNANCHORED,
                         pieces.data(), static_cast<int>(n)))
            return false;
        for (size_t i = 0; i < n; ++i)
            if (pieces[i].data() != nullptr) groups[i] = std::string_view(pieces[i].data(), pieces[i].size());
        return true;
    }
    pcre2_code* code = as_code(pcre_);
    // Match data is per search, so concurrent searches never share it.
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free);
    if (!data) return false;
    // The whole text goes in with a start offset, not a cut piece, so a look-behind at from still
    // sees what precedes it. With the UTF check off, text must be valid UTF-8 and from must lie on
    // a character boundary.
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, PCRE2_NO_UTF_CHECK,
                         data.get(), nullptr);
    if (rc <= 0) return false;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    // rc is one more than the highest group that was set. With three captures of which only the
    // first matched, rc is 2, and the last two slots keep their empty views.
    size_t set = std::min(n, static_cast<size_t>(rc));
    for (size_t i = 0; i < set; ++i) {
        PCRE2_SIZE start = ovector[2 * i];
        PCRE2_SIZE end = ovector[2 * i + 1];
        if (start != PCRE2_UNSET && end >= start) groups[i] = text.substr(start, end - start);
    }
    return true;
}

bool Pattern::search(std::string_view text) const {
    if (re2_) return re2_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, nullptr, 0);
    std::vector<std::string_view> groups;
    return find(text, 0, groups);
}

}  // namespace tts::speech_notation
