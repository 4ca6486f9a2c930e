#include "ingest/document.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "common/text_case.h"
#include "common/unicode.h"
#include "ingest/bundled_ocr.h"
#include "ingest/internal/file_bytes.h"
#include "ingest/internal/headings.h"
#include "ingest/internal/imported_text.h"
#include "ingest/internal/kruti_dev.h"
#include "ingest/numbered_lessons.h"
#include "ingest/internal/lesson_pages.h"
#include "ingest/internal/page_cleaning.h"
#include "ingest/internal/pdf_outline.h"
#include "ingest/internal/pdf_reading.h"
#include "ingest/internal/pdf_text.h"
#include "ingest/internal/section_text.h"
#include "ingest/sections.h"
#include "ingest/text_quality.h"
#include "ingest/internal/import_threads.h"

namespace ingest {
namespace {

constexpr std::size_t kWordsPerTextPage = 400;
// A picture page with at least this many words has a usable text layer.
constexpr std::size_t kImagePageWordLimit = 8;
constexpr std::size_t kLessonsForOutline = 3;
constexpr std::string_view kLegacyHint = "hi-IN";

bool is_blank(std::string_view text) { return common::trim_unicode_whitespace(text).empty(); }

bool stop_set(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }


bool is_alphanumeric(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::size_t count_alphanumeric(std::string_view text) {
    std::size_t count = 0;
    for (size_t pos = 0; pos < text.size();)
        if (is_alphanumeric(common::next_code_point(text, pos))) ++count;
    return count;
}

bool has_alphanumeric(std::string_view text) {
    for (size_t pos = 0; pos < text.size();)
        if (is_alphanumeric(common::next_code_point(text, pos))) return true;
    return false;
}

bool has_devanagari(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        char32_t c = common::next_code_point(text, pos);
        if (c >= 0x0900 && c <= 0x097F) return true;
    }
    return false;
}

void sort_unique(std::vector<std::size_t>& indices) {
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
}

std::vector<DocumentPage> numbered_pages(std::vector<std::string> texts) {
    std::vector<DocumentPage> pages;
    pages.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) pages.push_back(DocumentPage{i + 1, std::move(texts[i])});
    return pages;
}

// The title and section titles in their importable form.
void make_titles_importable(Document& document) {
    document.title = importable_text(document.title);
    for (common::OutlineSection& section : document.sections) section.title = importable_text(section.title);
}

// Every text a document carries out of the import, in its importable form.
Document importable(Document document) {
    make_titles_importable(document);
    for (DocumentPage& page : document.pages) page.text = importable_text(page.text);
    return document;
}

// What the import reads from each page on its own, worked out as soon as
// the page's text is read, while later pages are still being read. The
// lines, words and headings view the page's text, so a page whose text
// changes is read again.
class PageStudy {
public:
    void begin(std::size_t n) {
        texts_.assign(n, {});
        taken_.assign(n, 0);
        checks_.assign(n, {});
        headings_.assign(n, {});
        lessons_.assign(n, {});
        lines_.assign(n, {});
    }

    // Pages keep their extracted text until they are converted, and the
    // checks of converted pages are not asked again.
    void take(std::size_t i, std::string text) {
        taken_[i] = 1;
        Checks& checks = checks_[i];
        checks.legacy = kruti_dev::looks_like_legacy_indic_text(text);
        checks.usable = !checks.legacy && (!text_shows_unusable_glyphs(text) || text_layer_is_usable(text));
        checks.words = common::split_unicode_whitespace(text).size();
        checks.converted = false;
        texts_[i] = std::move(text);
        if (checks.legacy) convert(i);
        read_structure(i);
    }

    // Pages whose fonts are legacy ones (found by the walk, which may end
    // after the texts came) are legacy pages too.
    void add_legacy_fonts(const std::vector<std::size_t>& pages) {
        for (std::size_t i : pages) {
            if (i >= size() || checks_[i].legacy) continue;
            checks_[i].legacy = true;
            if (convert(i)) read_structure(i);
        }
    }

    void replace_text(std::size_t i, std::string text) {
        texts_[i] = std::move(text);
        read_structure(i);
    }

    // Pages no text came for get the unreadable-page marker; answers
    // whether there were any.
    bool mark_unread() {
        bool any = false;
        for (std::size_t i = 0; i < size(); ++i) {
            if (taken_[i]) continue;
            take(i, std::string(kUnreadablePageMarker));
            any = true;
        }
        return any;
    }
    // Whether any page that was read has words.
    bool any_words() const {
        for (std::size_t i = 0; i < size(); ++i)
            if (checks_[i].words > 0 && texts_[i] != kUnreadablePageMarker) return true;
        return false;
    }

    void mark_blank_unreadable() {
        for (std::size_t i = 0; i < size(); ++i)
            if (taken_[i] && checks_[i].words == 0) take(i, std::string(kUnreadablePageMarker));
    }

    std::size_t size() const { return texts_.size(); }
    bool converted(std::size_t i) const { return checks_[i].converted; }
    // Corrupted or not, the text is the page's own and better than OCR's.
    bool usable(std::size_t i) const { return checks_[i].usable; }
    bool few_words(std::size_t i) const { return checks_[i].words < kImagePageWordLimit; }
    // The page's own words, extracted or converted (text_layer_has_words).
    bool has_words(std::size_t i) const { return (usable(i) || converted(i)) && !few_words(i); }
    bool unconverted_legacy(std::size_t i) const { return checks_[i].legacy && !checks_[i].converted; }

    std::vector<common::OutlineSection> heading_sections() const {
        return sections_from_page_headings(headings_, size());
    }
    std::vector<common::OutlineSection> with_numbered_lessons(const std::vector<common::OutlineSection>& base) const {
        return with_lessons_from_pages(lessons_, size(), base);
    }

    // The pages' texts as they leave the import: running lines removed, the
    // mark on legacy pages that stayed unconverted, importable.
    std::vector<std::string> cleaned_texts() const {
        const std::set<std::string> running = running_lines(lines_);
        std::vector<std::string> cleaned(size());
        for_each_job(size(), kPagesPerWorker, "pdf-clean", [&](std::size_t i) {
            if (texts_[i] == kUnreadablePageMarker) {
                cleaned[i] = std::string(kUnreadablePageMarker);
                return;
            }
            std::string text = cleaned_page_text(lines_[i], running);
            if (unconverted_legacy(i) && !has_devanagari(text)) text.insert(0, kUnconvertedLegacyPrefix);
            cleaned[i] = importable_text(text);
        });
        return cleaned;
    }

    const std::vector<std::string>& texts() const { return texts_; }

private:
    struct Checks {
        bool legacy = false;  // by its fonts or its extracted text
        bool converted = false;
        bool usable = true;      // the extracted text, as a text layer
        std::size_t words = 0;   // of the extracted text
    };

    bool convert(std::size_t i) {
        std::string unicode = kruti_dev::kruti_dev_to_unicode(texts_[i]);
        if (!kruti_dev::is_readable_devanagari(unicode) || text_looks_corrupted(unicode)) return false;
        texts_[i] = std::move(unicode);
        checks_[i].converted = true;
        return true;
    }

    // A page left unread has no lines: its marker is no running line.
    void read_structure(std::size_t i) {
        const std::string_view text = texts_[i] == kUnreadablePageMarker ? std::string_view() : texts_[i];
        headings_[i] = page_heading_occurrences(text, i + 1);
        lessons_[i] = read_lesson_page(text, i + 1);
        lines_[i] = read_page_lines(text);
    }

    std::vector<std::string> texts_;
    std::vector<char> taken_;
    std::vector<Checks> checks_;
    std::vector<std::vector<HeadingOccurrence>> headings_;
    std::vector<LessonPage> lessons_;
    std::vector<PageLines> lines_;
};

// When neither reader can open the file, the object reader's reason is the
// more telling one; the renderer only knows that it could not count pages.
common::Result<Document> pages_from_the_renderer(const std::filesystem::path& path, std::string title, bool full,
                                                 const PdfImportLimits& limits,
                                                 std::optional<common::Error> reader_failure) {
    auto count = bundled_ocr::pdf_page_count(path);
    if (!count)
        return common::fail(std::string(kUnreadablePdf),
                            reader_failure ? std::move(*reader_failure) : std::move(count).error());
    if (*count == 0) return common::fail(std::string(kUnreadablePdf), common::Error("the PDF has no pages"));
    const std::size_t n = *count;

    std::vector<std::string> texts(n, std::string(kUnreadablePageMarker));
    if (full) {
        std::vector<bundled_ocr::PageJob> jobs(n);
        for (std::size_t i = 0; i < n; ++i) jobs[i].page_index = i;
        bundled_ocr::recognize_pages(path, jobs, limits.ocr_workers, [&](std::size_t i, auto recognized) {
            if (recognized) texts[i] = merge_recognized_image_text(texts[i], recognized->text);
            return true;
        });
    }

    Document document;
    document.sections = heading_sections(texts, n);
    document.ai_outline_pending = true;
    for (std::size_t i = 0; i < n; ++i) document.recognition_pages.push_back(i);
    document.title = std::move(title);
    document.pages = numbered_pages(std::move(texts));
    return importable(std::move(document));
}

}  // namespace

common::Result<Document> Document::from_pdf(const std::filesystem::path& path, std::string title) {
    return load_pdf_document(path, std::move(title), true);
}

common::Result<Document> Document::from_pdf_initial(const std::filesystem::path& path, std::string title) {
    return load_pdf_document(path, std::move(title), false);
}

common::Result<Document> load_pdf_document(const std::filesystem::path& path, std::string title, bool full,
                                           const PdfImportLimits& limits) {
    std::optional<std::string> bytes = file_bytes(path);
    if (!bytes) {
        return pages_from_the_renderer(path, std::move(title), full, limits,
                                       common::Error(fmt::format("Could not read the PDF file {}", path.string())));
    }
    auto document = load_pdf_bytes(*bytes, path, title, full, limits);
    if (!document && document.error().message() == kUnreadablePdf)
        return pages_from_the_renderer(path, std::move(title), full, limits, *document.error().cause());
    return document;
}

common::Result<Document> load_pdf_bytes(std::string_view bytes, const std::filesystem::path& path, std::string title,
                                        bool full, const PdfImportLimits& limits) {
    PageStudy study;
    QD_TRY_ASSIGN(PdfReading read,
                  read_pdf(bytes, limits,
                           {.begin = [&](std::size_t count) { study.begin(count); },
                            .page_text = [&](std::size_t i, std::string text) { study.take(i, std::move(text)); }}));
    study.add_legacy_fonts(read.legacy_pages);
    // Without the object reader nothing tells a picture page: a page without
    // any text is taken for one, and marked so that recognition reads it.
    if (read.text_extractor_alone) study.mark_blank_unreadable();
    const bool partial = study.mark_unread();
    if (read.out_of_time && !study.any_words()) return common::fail(std::string(kPdfTooSlow));
    const std::size_t n = study.size();

    std::size_t with_words = 0;
    for (std::size_t i = 0; i < n; ++i) with_words += study.has_words(i) ? 1 : 0;
    const bool pictures_are_scans = !is_text_pdf(with_words, n);
    std::vector<std::size_t> candidates;
    for (std::size_t i : read.image_pages) {
        if (i >= n || study.converted(i)) continue;
        if ((pictures_are_scans && study.few_words(i)) || !study.usable(i)) candidates.push_back(i);
    }
    for (std::size_t i = 0; i < n; ++i)
        if ((!study.usable(i) && !study.converted(i)) || study.unconverted_legacy(i)) candidates.push_back(i);
    sort_unique(candidates);

    if (full) {
        std::vector<bundled_ocr::PageJob> jobs;
        for (std::size_t i : candidates) {
            jobs.push_back({i, study.unconverted_legacy(i) ? std::optional<std::string>(kLegacyHint) : std::nullopt});
        }
        bundled_ocr::recognize_pages(path, jobs, limits.ocr_workers, [&](std::size_t job, auto recognized) {
            if (!recognized) return true;
            std::size_t i = jobs[job].page_index;
            if (jobs[job].hint && !is_blank(recognized->text))
                study.replace_text(i, std::move(recognized->text));
            else
                study.replace_text(i, merge_recognized_image_text(study.texts()[i], recognized->text));
            return !stop_set(limits.stop);
        });
        if (stop_set(limits.stop)) return common::fail(std::string(kImportStopped));
    }

    Document document;
    auto base = std::move(read.outline);
    if (!base) base = printed_contents_sections(study.texts(), n);
    document.ai_outline_pending = !base;
    if (!base) base = study.heading_sections();
    document.sections = study.with_numbered_lessons(*base);
    auto lessons = std::count_if(document.sections.begin(), document.sections.end(),
                                 [](const common::OutlineSection& s) { return s.kind == "lesson"; });
    if (static_cast<std::size_t>(lessons) >= kLessonsForOutline) document.ai_outline_pending = false;

    document.recognition_pages = std::move(candidates);
    document.legacy_hindi_fonts = !read.legacy_pages.empty();
    document.own_title = std::move(read.title);
    document.partial = partial;
    document.title = std::move(title);
    make_titles_importable(document);
    // The page texts are made importable as they are cleaned.
    document.pages = numbered_pages(study.cleaned_texts());
    return document;
}

common::Result<Document> ocr_only_document(const std::filesystem::path& path, std::string title, bool full,
                                           const PdfImportLimits& limits) {
    return pages_from_the_renderer(path, std::move(title), full, limits, std::nullopt);
}

common::Result<std::optional<std::vector<common::OutlineSection>>> source_outline(const std::filesystem::path& path) {
    QD_TRY_ASSIGN(std::vector<std::string> texts, extract_page_texts(path));
    if (texts.empty()) return std::optional<std::vector<common::OutlineSection>>();
    const std::size_t n = texts.size();
    if (auto outline = pdf_outline_sections(path, n)) return outline;
    return printed_contents_sections(texts, n);
}

std::string merge_recognized_image_text(std::string_view existing, std::string_view recognized) {
    if (is_blank(existing)) return importable_text(common::trim_unicode_whitespace(recognized));
    if (text_looks_corrupted(existing) && !recognized.empty() && !text_looks_corrupted(recognized) &&
        count_alphanumeric(recognized) > 3)
        return importable_text(common::trim_unicode_whitespace(recognized));

    std::string merged(existing);
    const std::string known = common::to_lower(existing);
    for (std::string_view line : section_text::split_lines(recognized)) {
        line = common::trim_unicode_whitespace(line);
        if (line.empty()) continue;
        std::size_t words = 0;
        std::size_t fresh = 0;
        for (std::string_view word : common::split_unicode_whitespace(line)) {
            if (!has_alphanumeric(word)) continue;
            ++words;
            if (known.find(common::to_lower(word)) == std::string::npos) ++fresh;
        }
        if (words == 0 || fresh == 0 || fresh * 2 < words) continue;
        merged += '\n';
        merged += line;
    }
    return importable_text(merged);
}

common::Result<Document> Document::from_text(std::string text, std::string title, const std::atomic<bool>* stop) {
    make_importable(text);
    // One walk over the lines: each line's words go onto the pages, and a
    // line is looked at as a heading once the line after it is known. No
    // list of lines or words is kept, so a book of one long line or of
    // millions of short ones needs little more than its text and pages.
    std::vector<std::string> texts;
    std::string page;
    std::size_t words_on_page = 0;
    std::size_t words_before = 0;
    std::vector<HeadingOccurrence> all;
    std::map<std::pair<std::string, std::size_t>, int> per_page;
    std::string_view previous;
    std::size_t words_before_previous = 0;
    bool have_previous = false;
    auto look_at = [&](std::string_view line, std::string_view next, std::size_t before) {
        if (auto heading = parse_heading_line(line, next)) {
            std::size_t at = before / kWordsPerTextPage + 1;
            per_page[{heading->kind, at}]++;
            all.push_back(HeadingOccurrence{heading->kind, heading->kind + ":" + heading->key, heading->title, at});
        }
    };
    const std::string_view whole = text;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = whole.find('\n', start);
        std::string_view line = end == std::string_view::npos ? whole.substr(start) : whole.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (have_previous) look_at(previous, line, words_before_previous);
        previous = line;
        words_before_previous = words_before;
        have_previous = true;
        std::size_t pos = 0;
        while (auto word = section_text::next_word(line, pos)) {
            if (words_on_page == kWordsPerTextPage) {
                if (stop_set(stop)) return common::fail(std::string(kImportStopped));
                // Pages are kept at their size: spare room in each would add
                // up to as much again as the book.
                const std::size_t size = page.size();
                if (page.capacity() > size + size / 4) page.shrink_to_fit();
                texts.push_back(std::move(page));
                page = std::string();
                page.reserve(size + size / 8);
                words_on_page = 0;
            }
            if (words_on_page > 0) page += ' ';
            page.append(*word);
            ++words_on_page;
            ++words_before;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (have_previous) look_at(previous, std::string_view(), words_before_previous);
    if (words_on_page > 0) texts.push_back(std::move(page));
    if (texts.empty()) return common::fail(std::string(kEmptyTextFile));
    if (stop_set(stop)) return common::fail(std::string(kImportStopped));
    text = std::string();
    const std::size_t n = texts.size();

    // A page naming several headings of one kind lists them; it starts none.
    std::vector<HeadingOccurrence> kept;
    for (const HeadingOccurrence& occurrence : all)
        if (per_page[{occurrence.kind, occurrence.page}] < 2) kept.push_back(occurrence);

    Document document;
    document.title = std::move(title);
    document.pages = numbered_pages(std::move(texts));
    document.sections = sections_from_heading_starts(prefer_heading_occurrences(kept, all), n);
    document.ai_outline_pending = false;
    // The pages are made of the importable text's words.
    make_titles_importable(document);
    return document;
}

}  // namespace ingest
