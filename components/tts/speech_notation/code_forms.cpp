#include "tts/internal/speech_notation/code_forms.h"

#include <array>
#include <vector>

#include "common/text_replace.h"
#include "tts/internal/speech_notation/pattern.h"
#include "tts/internal/speech_notation/readings.h"

namespace tts::speech_notation {
namespace {

using CodeGroups = std::vector<std::string_view>;

#define QD_CODE_PATTERN(name, source)                        \
    const Pattern& name() {                                  \
        static const Pattern* pattern = new Pattern(source); \
        return *pattern;                                     \
    }

// A path from the root, the home folder or the current one, or a relative
// path whose last part has an extension.
QD_CODE_PATTERN(path,
                R"re((?<![A-Za-z0-9/:.~])(?:(?:~|\.{1,2})?/[A-Za-z._~][A-Za-z0-9._~-]*(?:/[A-Za-z0-9._~-]+)*/?|[A-Za-z0-9_-]+(?:/[A-Za-z0-9_.-]+)+\.[A-Za-z][A-Za-z0-9]*\b))re")
// A name and one or more dotted parts of two or more characters:
// "results.csv", "os.path.join"; not "e.g" or "U.S".
QD_CODE_PATTERN(file_name, R"re(\b[A-Za-z0-9_-]*[A-Za-z][A-Za-z0-9_-]*(?:\.[A-Za-z][A-Za-z0-9_-]+)+\b)re")
QD_CODE_PATTERN(option, R"re((?<![A-Za-z0-9_-])(--?)([A-Za-z][A-Za-z0-9]*(?:-[A-Za-z0-9]+)*)\b)re")
QD_CODE_PATTERN(identifier, R"re((?<![A-Za-z0-9_])_*[A-Za-z][A-Za-z0-9]*(?:_+[A-Za-z0-9]+)*_*(?![A-Za-z0-9_]))re")
QD_CODE_PATTERN(function_of,
                R"re(\b([A-NP-Za-z]|sin|cos|tan|log|ln|sqrt)\(\s*([A-Za-z0-9](?:[A-Za-z0-9, +-]*[A-Za-z0-9])?)\s*\))re")

#undef QD_CODE_PATTERN

// Extensions said as words; any other is spelled.
constexpr std::array<std::string_view, 18> kSpokenExtensions = {
    "list", "log",  "lock", "zip",  "tar",  "deb", "conf", "desktop", "service",
    "yaml", "toml", "java", "com",  "org",  "net", "json", "txt",     "html"};

// One piece of a path or file name: "csv" as letters, a word as itself.
void append_piece(std::string& out, std::string_view piece, bool extension) {
    if (piece.empty()) return;
    if (!out.empty() && out.back() != ' ') out += ' ';
    bool spoken = !extension;
    for (std::string_view word : kSpokenExtensions) spoken = spoken || word == piece;
    if (piece == "json") out += "jay son";
    else if (piece == "txt") out += "text";
    else if (piece == "etc") out += "ee tee see";
    else if (spoken) out.append(piece);
    else out += letter_names(piece);
}

// The pieces of a path or file name between its marks, the marks read.
std::string spoken_path(std::string_view path) {
    std::string out;
    size_t start = 0;
    const size_t last_dot = path.rfind('.');
    const size_t last_slash = path.rfind('/');
    auto mark_word = [](char c) -> std::string_view {
        switch (c) {
            case '/': return "slash";
            case '.': return "dot";
            case '-': return "dash";
            case '_': return "underscore";
            default: return "tilde";
        }
    };
    for (size_t i = 0; i <= path.size(); ++i) {
        const bool end = i == path.size();
        const char c = end ? '\0' : path[i];
        if (!end && c != '/' && c != '.' && c != '-' && c != '_' && c != '~') continue;
        const bool extension = start > 0 && path[start - 1] == '.' && start - 1 == last_dot &&
                               (last_slash == std::string_view::npos || last_dot > last_slash);
        append_piece(out, path.substr(start, i - start), extension);
        if (!end) {
            if (!out.empty()) out += ' ';
            out += mark_word(c);
        }
        start = i + 1;
    }
    return out;
}

std::string_view function_name(std::string_view name) {
    if (name == "sin") return "sine";
    if (name == "cos") return "cosine";
    if (name == "tan") return "tangent";
    if (name == "ln") return "natural log";
    if (name == "sqrt") return "square root";
    return name;
}

}  // namespace

std::string read_code_forms(std::string_view input) {
    // Each pass is a search of the whole text: only those whose mark the
    // text holds run.
    if (input.find_first_of("&|/.-_(") == std::string_view::npos) return std::string(input);
    std::string text = common::replace_all(input, "&&", " and ");
    text = common::replace_all(text, "||", " or ");
    auto holds = [&](char mark) { return text.find(mark) != std::string::npos; };

    if (holds('/')) text = replace_each(path(), text, [](std::string& out, const CodeGroups& g) {
        out += ' ';
        out += spoken_path(g[0]);
        out += ' ';
    });
    if (holds('.')) text = replace_each(file_name(), text, [](std::string& out, const CodeGroups& g) { out += spoken_path(g[0]); });
    if (holds('-')) text = replace_each(option(), text, [](std::string& out, const CodeGroups& g) {
        const bool long_option = g[1].size() == 2;
        out += long_option ? "dash dash " : "dash ";
        // A short option of up to three letters is a cluster of letters.
        if (!long_option && g[2].size() <= 3 && g[2].find_first_of("0123456789-") == std::string_view::npos)
            out += letter_names(g[2]);
        else
            out += common::replace_all(g[2], "-", " dash ");
    });
    if (holds('_')) text = replace_each(identifier(), text, [](std::string& out, const CodeGroups& g) {
        const std::string_view name = g[0];
        const size_t underscore = name.find('_');
        // One underscore before one character or a number is a subscript
        // ("x_1", "a_i"), read by the notation.
        const std::string_view after = underscore == std::string_view::npos ? "" : name.substr(underscore + 1);
        const bool subscript = underscore != std::string_view::npos && underscore > 0 &&
                               name.find('_', underscore + 1) == std::string_view::npos &&
                               (after.size() == 1 || after.find_first_not_of("0123456789") == std::string_view::npos);
        if (underscore == std::string_view::npos || subscript) {
            out += name;
            return;
        }
        std::string spoken;
        for (char c : name) {
            if (c == '_') spoken += " underscore ";
            else spoken += c;
        }
        out += spoken;
    });
    if (!holds('(')) return text;
    return replace_each(function_of(), text, [](std::string& out, const CodeGroups& g) {
        out.append(function_name(g[1])).append(" of ").append(g[2]);
    });
}

}  // namespace tts::speech_notation
