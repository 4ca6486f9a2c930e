// Builds the pronunciation asset at build time: Hindi, Spanish and French
// lexicons read by espeak-ng over Debian's word lists, context entries where
// espeak-ng reads a short word differently beside its neighbours, the number
// words, and the symbol tables of a pronunciation model. Writes gzip JSON
// into OUTPUT_DIR: the number words and symbol tables in "common.json.gz",
// and each language's lexicon in a file of its own ("hi.json.gz", ...), so
// that speaking one language reads only its own.
//
//   make_pronunciation_asset OUTPUT_DIR SPANISH_WORDS FRENCH_WORDS HINDI_DIC
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "common/char_class.h"
#include "common/text_case.h"
#include "common/unicode.h"
#include "tts/internal/multilingual/espeak.h"

using nlohmann::json;
using namespace tts::multilingual;

namespace {

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "make_pronunciation_asset: %s\n", message.c_str());
    std::exit(1);
}

std::string to_upper(const std::string& text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toUpper(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::vector<std::string> split_spaces(const std::string& text) {
    std::vector<std::string> out;
    for (std::string_view w : common::split_unicode_whitespace(text)) out.emplace_back(w);
    return out;
}

std::string say(const std::string& text, const std::string& language) {
    auto said = espeak_phonemes(text, language);
    if (!said) die(said.error().display());
    return *said;
}

std::string say_joined(const std::string& text, const std::string& language) {
    std::string out;
    for (const auto& w : split_spaces(say(text, language))) out += w;
    return out;
}

std::string say_last_word(const std::string& text, const std::string& language) {
    auto words = split_spaces(say(text, language));
    return words.empty() ? std::string() : words.back();
}

// Only words the engine can look up whole: letters and marks at both ends,
// no digits (digit runs are read as numbers).
bool usable(const std::string& word) {
    std::u32string w = common::to_utf32(word);
    if (w.empty() || w.find(U'\uFFFD') != std::u32string::npos) return false;
    for (char32_t c : w) {
        if (common::is_decimal_digit(c) || common::is_unicode_whitespace(c)) return false;
    }
    auto keeps = [](char32_t c) { return common::is_alphanumeric(c) || common::is_combining_mark(c); };
    return keeps(w.front()) && keeps(w.back());
}

std::vector<std::string> read_words(const std::string& file, bool hunspell) {
    std::ifstream in(file);
    if (!in) die("cannot read " + file);
    std::vector<std::string> words;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (hunspell) {
            if (first) {  // the entry count
                first = false;
                continue;
            }
            line = line.substr(0, line.find('/'));
        }
        std::string word = common::to_nfc(std::string(common::trim_unicode_whitespace(line)));
        if (usable(word)) words.push_back(word);
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

// Short words whose reading changes with their neighbours (liaison,
// weak forms, softened consonants).
const std::map<std::string, std::vector<std::string>> kContextWords = {
    {"fr", {"les", "des", "mes", "tes", "ses", "ces", "nous", "vous", "ils", "elles", "on", "ont", "sont", "est",
            "un", "mon", "ton", "son", "en", "dans", "chez", "très", "plus", "tout", "quand", "deux", "trois",
            "six", "dix", "grand", "petit", "aux", "leurs", "bien", "pas", "sans", "vingt", "cent", "et", "y", "a",
            "à"}},
    {"es", {"con", "de", "del", "el", "la", "los", "las", "en", "por", "para", "un", "una", "y", "o", "que",
            "se", "me", "te", "le", "lo", "su", "sus", "mi", "tu", "al", "sin", "como", "pero", "más", "muy",
            "donde", "cuando", "bien", "gran", "dos", "doce", "diez", "bajo", "desde", "durante", "a", "e", "u"}},
    {"hi", {"है", "हैं", "और", "का", "की", "के", "में", "से", "को", "पर", "ने", "भी", "तो", "यह", "वह", "एक",
            "कि", "था", "थी", "थे", "हो", "ही", "न", "नहीं"}},
};

// For each character, a short lower-case word of the list that starts (or
// ends) with it, to stand beside a context word.
std::map<std::string, std::string> neighbours(const std::vector<std::string>& words, bool at_end) {
    std::map<std::string, std::string> chosen;
    for (const std::string& word : words) {
        if (common::full_lower(word) != word) continue;
        std::u32string w = common::to_utf32(word);
        if (w.size() < 3) continue;
        std::string key = common::to_utf8(at_end ? w.back() : w.front());
        auto it = chosen.find(key);
        if (it == chosen.end() || common::to_utf32(it->second).size() > w.size()) chosen[key] = word;
    }
    return chosen;
}

// Reads each context word beside sample neighbours. Its commonest reading
// becomes its word entry (a short word said alone is often said as a name or
// with stress it never has in a sentence); readings that differ from that
// become context entries. Reads every `slices`-th form from `slice` on.
json context_entries(const std::string& language, const std::vector<std::string>& words, json& lexicon,
                     size_t slice, size_t slices) {
    json entries = json::object();
    auto befores = neighbours(words, true);
    auto afters = neighbours(words, false);
    befores["#"] = "";
    afters["#"] = "";
    std::vector<std::pair<std::string, bool>> forms;  // word, and whether it only starts a sentence
    for (const std::string& word : kContextWords.at(language)) {
        forms.emplace_back(word, false);
        std::u32string capital = common::to_utf32(word);
        capital[0] = common::to_utf32(to_upper(common::to_utf8(capital[0])))[0];
        if (common::to_utf8(capital) != word) forms.emplace_back(common::to_utf8(capital), true);
    }
    for (size_t i = slice; i < forms.size(); i += slices) {
        const auto& [word, opening] = forms[i];
        std::map<std::string, std::string> readings;  // context key to phonemes
        std::map<std::string, int> counts;
        for (const auto& [before, left] : befores) {
            if (opening && before != "#") continue;
            for (const auto& [after, right] : afters) {
                std::string phrase = word;
                if (!left.empty()) phrase = left + " " + phrase;
                if (!right.empty()) phrase += " " + right;
                auto said = split_spaces(say(phrase, language));
                size_t expected = 1 + !left.empty() + !right.empty();
                if (said.size() != expected) continue;
                const std::string& middle = said[left.empty() ? 0 : 1];
                if (middle.empty()) continue;
                readings[word + "\t" + before + "\t" + after] = middle;
                ++counts[middle];
            }
        }
        if (counts.empty()) continue;
        auto commonest = std::max_element(counts.begin(), counts.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
        lexicon[word] = commonest->first;
        for (const auto& [key, said] : readings) {
            if (said != commonest->first) entries[key] = said;
        }
    }
    return entries;
}

json numbers(const std::string& language) {
    json table = json::object();
    for (int i = 0; i <= 99; ++i) table[std::to_string(i)] = say_joined(std::to_string(i), language);
    for (int i = 100; i <= 900; i += 100) table[std::to_string(i)] = say_joined(std::to_string(i), language);
    table["thousand"] = say_last_word("1000", language);
    if (language == "hi") {
        table["lakh"] = say_last_word("100000", language);
        table["crore"] = say_last_word("10000000", language);
    } else if (language == "fr") {
        table["million"] = say_last_word("1000000", language);
        table["millions"] = say_last_word("2000000", language);
        table["milliard"] = say_last_word("1000000000", language);
        table["milliards"] = say_last_word("2000000000", language);
    } else {
        table["millón"] = say_joined("1000000", language);  // "un millón" as one word
        table["millones"] = say_last_word("2000000", language);
        table["100+"] = say_joined("ciento", language);
    }
    return table;
}

void write_gzip(const std::string& file, const std::string& text) {
    gzFile out = gzopen(file.c_str(), "wb9");
    if (out == nullptr) die("cannot write " + file);
    size_t done = 0;
    while (done < text.size()) {
        unsigned chunk = static_cast<unsigned>(std::min<size_t>(text.size() - done, 1 << 20));
        if (gzwrite(out, text.data() + done, chunk) != static_cast<int>(chunk)) die("cannot write " + file);
        done += chunk;
    }
    if (gzclose(out) != Z_OK) die("cannot finish " + file);
}

// The reading is split into parts that run side by side, each in a child
// process of its own (espeak-ng keeps one voice per process): every language's
// words in slices, and each language's context entries and number words.
struct Part {
    std::string language;
    bool context = false;  // context entries (and, in slice 0, the number words) rather than words
    size_t slice = 0;
    size_t slices = 1;
};

json read_part(const Part& part, const std::vector<std::string>& words) {
    json out = json::object();
    if (part.context) {
        json overrides = json::object();
        out["c"] = context_entries(part.language, words, overrides, part.slice, part.slices);
        out["overrides"] = std::move(overrides);
        if (part.slice == 0) out["numbers"] = numbers(part.language);
        return out;
    }
    json w = json::object();
    std::set<std::string> characters;
    for (size_t i = part.slice; i < words.size(); i += part.slices) {
        const std::string& word = words[i];
        std::string said = say(word, part.language);
        if (!said.empty()) w[word] = said;
        for (char32_t c : common::to_utf32(common::full_lower(word))) characters.insert(common::to_utf8(c));
    }
    out["w"] = std::move(w);
    out["characters"] = characters;
    return out;
}

pid_t start_part(const Part& part, const std::vector<std::string>& words, const std::string& file) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) die("cannot start the reading of " + part.language);
    if (pid > 0) return pid;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << read_part(part, words).dump();
    out.close();
    if (!out) die("cannot write " + file);
    std::_Exit(0);
}

json take_part(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    json part = json::parse(in, nullptr, false);
    in.close();
    std::remove(file.c_str());
    if (part.is_discarded()) die("cannot read " + file);
    return part;
}

// Runs the parts, at most `jobs` at once, and answers their results in order.
std::vector<json> read_parts(const std::vector<Part>& parts,
                             const std::map<std::string, std::vector<std::string>>& lists,
                             const std::string& output, size_t jobs) {
    auto file_of = [&](size_t i) { return output + "." + std::to_string(i) + ".part"; };
    std::map<pid_t, size_t> running;
    size_t next = 0;
    while (next < parts.size() || !running.empty()) {
        while (next < parts.size() && running.size() < jobs) {
            running[start_part(parts[next], lists.at(parts[next].language), file_of(next))] = next;
            ++next;
        }
        int status = 0;
        pid_t done = wait(&status);
        if (done < 0 || !running.contains(done)) die("lost a reading process");
        const Part& part = parts[running[done]];
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("the reading of " + part.language + " failed");
        running.erase(done);
    }
    std::vector<json> results;
    for (size_t i = 0; i < parts.size(); ++i) results.push_back(take_part(file_of(i)));
    return results;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) die("usage: make_pronunciation_asset OUTPUT_DIR SPANISH_WORDS FRENCH_WORDS HINDI_DIC");
    const std::string output = std::string(argv[1]) + "/";
    const std::map<std::string, std::vector<std::string>> lists = {
        {"es", read_words(argv[2], false)},
        {"fr", read_words(argv[3], false)},
        {"hi", read_words(argv[4], true)},
    };

    const size_t jobs = std::max<long>(2, sysconf(_SC_NPROCESSORS_ONLN));
    std::vector<Part> parts;
    for (const auto& [language, words] : lists) {
        for (size_t slice = 0; slice < jobs; ++slice) parts.push_back({language, true, slice, jobs});
        for (size_t slice = 0; slice < jobs; ++slice) parts.push_back({language, false, slice, jobs});
    }
    std::vector<json> results = read_parts(parts, lists, output + "reading", jobs);

    json asset = json::object();
    std::set<std::u32string> characters;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].context) continue;
        for (const auto& c : results[i]["characters"]) characters.insert(common::to_utf32(c.get<std::string>()));
        asset["lexicon"][parts[i].language]["w"].update(results[i]["w"]);
    }
    // A context word's commonest reading beside its neighbours replaces its reading alone.
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!parts[i].context) continue;
        json& lexicon = asset["lexicon"][parts[i].language];
        lexicon["w"].update(results[i]["overrides"]);
        lexicon["c"].update(results[i]["c"]);
        if (results[i].contains("numbers")) asset["numbers"][parts[i].language] = std::move(results[i]["numbers"]);
    }

    json in = json::array({"<pad>", "<s1>", "<s2>", "<hi>", "<fr>", "<es>", "<en-us>", "<en-gb>"});
    characters.erase(U"#");
    for (const auto& c : characters) in.push_back(common::to_utf8(c[0]));
    in.push_back("#");
    in.push_back("<unk>");
    json out = json::array({"<blank>"});
    for (char32_t c : voice_symbols()) out.push_back(common::to_utf8(c));
    asset["vocab"]["in"] = std::move(in);
    asset["vocab"]["out"] = std::move(out);

    for (auto& [language, lexicon] : asset["lexicon"].items())
        write_gzip(output + language + ".json.gz", json{{"lexicon", {{language, std::move(lexicon)}}}}.dump());
    asset.erase("lexicon");
    write_gzip(output + "common.json.gz", asset.dump());
    return 0;
}
