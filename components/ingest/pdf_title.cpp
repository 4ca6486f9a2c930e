/*
 * Finds a title for a PDF on disk or in memory. The title in the document information is tried
 * first, and one that passes reads_as_book_title is returned without a look at the pages.
 * Otherwise the words of an early page are gathered into lines with their type sizes, the largest
 * type is weighed against the size that carries the most letters, and the resulting heading goes
 * through the same title check. Poppler reads the bytes in place, so they must stay alive until
 * the call returns; the result is a string of its own.
 */
#include "ingest/pdf_title.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "common/char_class.h"
#include "common/text_case.h"
#include "common/unicode.h"
#include "ingest/internal/file_bytes.h"
#include "ingest/internal/pdf_text.h"
#include "ingest/internal/section_text.h"
#include "ingest/sections.h"

namespace ingest {
namespace {

// Counted in UTF-8 bytes, not characters: a script with three bytes to a letter reaches the limit
// after 40 letters.
constexpr std::size_t kMaxTitleBytes = 120;
constexpr std::size_t kMaxTitleWords = 12;
// The title page is the first page with words among these.
constexpr int kTitlePageSearch = 3;
// A heading stands out from the page's running type by at least this much.
constexpr double kHeadingScale = 1.2;
// Lines of one heading differ in size by less than this share.
constexpr double kSameSize = 0.05;

std::size_t letter_count(std::string_view text) {
    std::size_t letters = 0;
    for (std::size_t pos = 0; pos < text.size();)
        if (common::is_alphabetic(common::next_code_point(text, pos))) ++letters;
    return letters;
}

std::string utf8_of(const poppler::ustring& text) {
    poppler::byte_array bytes = text.to_utf8();
    return common::to_utf8_lossy(std::string_view(bytes.data(), bytes.size()));
}

struct TypeLine {
    std::string text;
    double size = 0;  // the largest type in the line
    std::size_t letters = 0;
};

// The share is taken of the larger size, so the order of the arguments does not matter: 24 and 23
// match (1 is within 1.2), 24 and 22 do not.
bool same_size(double a, double b) { return std::abs(a - b) <= kSameSize * std::max(a, b); }

// The page's words in reading order, gathered into lines: a word that does
// not share most of its height with the word before starts a new line.
std::vector<TypeLine> type_lines(poppler::page& page) {
    std::vector<TypeLine> lines;
    double top = 0;
    double bottom = 0;
    for (const poppler::text_box& word : page.text_list(poppler::page::text_list_include_font)) {
        const std::string text = utf8_of(word.text());
        if (common::trim_unicode_whitespace(text).empty()) continue;
        const poppler::rectf box = word.bbox();
        // Negative when the two spans do not touch. With a line from 100 to 112, a word from 103
        // to 111 overlaps by 8, above the 4 it needs, and stays; a word from 114 to 126 gives -2
        // and starts a new line.
        const double overlap = std::min(bottom, box.bottom()) - std::max(top, box.top());
        if (lines.empty() || overlap < 0.5 * std::min(bottom - top, box.height())) {
            lines.emplace_back();
            // The span stays that of the line's first word, so a run of slightly shifted words
            // cannot carry the line down the page.
            top = box.top();
            bottom = box.bottom();
        } else {
            lines.back().text += ' ';
        }
        TypeLine& line = lines.back();
        line.text += text;
        line.size = std::max(line.size, word.get_font_size());
        line.letters += letter_count(text);
    }
    return lines;
}

// The first run of lines set in the page's largest type, when that type
// stands out from the type that carries most of the page's letters.
std::optional<std::string> largest_type_heading(const std::vector<TypeLine>& lines) {
    // Sizes are counted as exact values, so 11 and 11.02 are separate entries. On equal letter
    // counts max_element keeps the first, which is the smaller size in this ordered map.
    std::map<double, std::size_t> letters_by_size;
    double largest = 0;
    for (const TypeLine& line : lines) {
        if (line.letters == 0) continue;
        letters_by_size[line.size] += line.letters;
        largest = std::max(largest, line.size);
    }
    if (letters_by_size.empty()) return std::nullopt;
    const auto running = std::ranges::max_element(letters_by_size, {}, [](const auto& entry) { return entry.second; });
    // With 2000 letters at 11 and 20 at 24 the bar is 13.2, and 24 passes. A page set in one size
    // fails, since its largest type is also its running type.
    if (largest < kHeadingScale * running->first) return std::nullopt;

    std::string heading;
    for (const TypeLine& line : lines) {
        const bool in_heading = line.letters > 0 && same_size(line.size, largest);
        // A line without letters, such as a bare number, also ends the run; later lines in the
        // largest type are then left out.
        if (!in_heading && !heading.empty()) break;
        if (!in_heading) continue;
        if (!heading.empty()) heading += ' ';
        heading += line.text;
    }
    return heading;
}

// The heading of the first page with words, when it reads as a title.
std::optional<std::string> title_page_heading(poppler::document& document,
                                              const std::function<bool(std::size_t)>& may_read) {
    const int pages = std::min(document.pages(), kTitlePageSearch);
    for (int index = 0; index < pages; ++index) {
        if (may_read && !may_read(static_cast<std::size_t>(index))) continue;
        std::unique_ptr<poppler::page> page(document.create_page(index));
        if (!page) continue;
        const std::vector<TypeLine> lines = type_lines(*page);
        if (std::ranges::none_of(lines, [](const TypeLine& line) { return line.letters > 0; })) continue;
        auto heading = largest_type_heading(lines);
        // The first page with letters decides: when its heading fails, later pages are not tried.
        if (!heading) return std::nullopt;
        const std::vector<std::string_view> words = common::split_unicode_whitespace(*heading);
        if (words.size() > kMaxTitleWords || !reads_as_book_title(*heading)) return std::nullopt;
        return section_text::join_words(words);
    }
    return std::nullopt;
}

}  // namespace

bool reads_as_book_title(std::string_view title) {
    std::string_view trimmed = common::trim_unicode_whitespace(title);
    if (trimmed.empty() || trimmed.size() > kMaxTitleBytes || !common::is_valid_utf8(trimmed)) return false;
    if (letter_count(trimmed) == 0 || is_junk_outline_title(trimmed)) return false;
    if (trimmed.find('_') != std::string_view::npos) return false;
    const std::string lower = common::to_lower(trimmed);
    static constexpr std::array<std::string_view, 4> kPlaceholders = {"untitled", "document", "scan",
                                                                      "microsoft word"};
    for (std::string_view placeholder : kPlaceholders) {
        if (!lower.starts_with(placeholder)) continue;
        // A placeholder counts only as a whole word: "Scan 12" is refused, but "Scandinavia"
        // passes because a letter follows "scan".
        if (lower.size() == placeholder.size() || !common::is_ascii_letter(lower[placeholder.size()])) return false;
    }
    for (std::string_view ext : {".doc", ".docx", ".odt", ".tex", ".dvi", ".ps", ".txt", ".html"})
        if (lower.ends_with(ext)) return false;
    return true;
}

std::optional<std::string> pdf_bytes_title(std::string_view bytes,
                                           const std::function<bool(std::size_t)>& may_read) {
    keep_poppler_initialised();
    // The length is passed to poppler as an int, so a larger size would not survive the cast.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size()), "", ""));
    if (!document || document->is_locked()) return std::nullopt;
    const std::string info = utf8_of(document->get_title());
    if (reads_as_book_title(info)) return std::string(common::trim_unicode_whitespace(info));
    return title_page_heading(*document, may_read);
}

std::optional<std::string> pdf_document_title(const std::filesystem::path& path) {
    const std::optional<std::string> bytes = file_bytes(path);
    if (!bytes) return std::nullopt;
    return pdf_bytes_title(*bytes);
}

}  // namespace ingest
