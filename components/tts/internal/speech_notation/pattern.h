// One compiled rewriting pattern of the speech-notation chain, and the
// replace-all loop the passes share.
//
// Patterns are written Perl-style with "\d", "\s" and "\b" in their Unicode
// sense (decimal digits, White_Space, a boundary between Unicode word
// characters, which excludes sub- and superscript digits). Neither engine
// gives exactly that by default, so the source is translated first: a
// pattern with "\b" needs look-around and runs on PCRE2, every other one on
// RE2. A compiled pattern is immutable and may be searched from any number of
// threads at once; the scratch space of a search belongs to its caller.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/unicode.h"

namespace re2 {
class RE2;
}

namespace tts::speech_notation {

class Pattern {
public:
    // Stops the process with "valid speech notation pattern" when `perl` does
    // not compile: every pattern is a constant, so that is a programming error.
    explicit Pattern(std::string_view perl);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // The leftmost match that starts at or after `from`. "^" and "\b" still
    // see the whole text. groups[0] is the match, groups[i] capture group i
    // (empty when it did not take part). `text` must be valid UTF-8.
    bool find(std::string_view text, size_t from, std::vector<std::string_view>& groups) const;
    // Whether the pattern matches anywhere in `text` (valid UTF-8).
    bool search(std::string_view text) const;

    bool uses_pcre2() const { return pcre_ != nullptr; }

private:
    std::unique_ptr<re2::RE2> re2_;
    void* pcre_ = nullptr;  // pcre2_code_8
    int captures_ = 0;
};

// The engine form of a Perl-style pattern: "\d" -> \p{Nd}, "\s" -> the
// White_Space code points, and (PCRE2 only) "\b" -> a look-around boundary.
// `needs_pcre2` tells whether the pattern holds a "\b".
std::string engine_pattern(std::string_view perl, bool& needs_pcre2);

// Every match of `pattern` in `text` replaced by what `reading` appends for
// its groups; the search resumes after each match, so a replacement is never
// searched again, and text between matches is copied unchanged.
template <typename Reading>
std::string replace_each(const Pattern& pattern, std::string_view text, Reading&& reading) {
    std::string out;
    out.reserve(text.size() + 16);
    std::vector<std::string_view> groups;
    size_t pos = 0;
    while (pos <= text.size() && pattern.find(text, pos, groups)) {
        size_t start = static_cast<size_t>(groups[0].data() - text.data());
        out.append(text, pos, start - pos);
        reading(out, std::as_const(groups));
        size_t end = start + groups[0].size();
        // No pattern of the chain matches the empty string; step over one
        // anyway rather than loop forever.
        if (end == start) {
            if (start == text.size()) {
                pos = start;
                break;
            }
            size_t next = start;
            common::next_code_point(text, next);
            out.append(text, start, next - start);
            end = next;
        }
        pos = end;
    }
    if (pos < text.size()) out.append(text, pos);
    return out;
}

}  // namespace tts::speech_notation
