#include "ingest/document.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "common/text_case.h"
#include "common/unicode.h"
#include "ingest/bundled_ocr.h"
#include "ingest/internal/headings.h"
#include "ingest/internal/imported_text.h"
#include "ingest/internal/kruti_dev.h"
#include "ingest/numbered_lessons.h"
#include "ingest/internal/page_cleaning.h"
#include "ingest/internal/pdf_outline.h"
#include "ingest/internal/pdf_reading.h"
#include "ingest/internal/pdf_text.h"
#include "ingest/internal/section_text.h"
#include "ingest/sections.h"
#include "ingest/text_quality.h"
#include "ingest/internal/worker_threads.h"

namespace ingest {
namespace {

constexpr std::size_t kWordsPerTextPage = 400;
// A picture page with at least this many words has a usable text layer.
constexpr std::size_t kImagePageWordLimit = 8;
constexpr std::size_t kLessonsForOutline = 3;
constexpr std::string_view kLegacyHint = "hi-IN";
constexpr const char* kUnreadablePdf = "This PDF could not be read or has no pages";

bool is_blank(std::string_view text) { return common::trim_unicode_whitespace(text).empty(); }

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

bool contains(const std::vector<std::size_t>& sorted, std::size_t value) {
    return std::binary_search(sorted.begin(), sorted.end(), value);
}

std::vector<DocumentPage> numbered_pages(std::vector<std::string> texts) {
    std::vector<DocumentPage> pages;
    pages.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) pages.push_back(DocumentPage{i + 1, std::move(texts[i])});
    return pages;
}

// Every text a document carries out of the import, in its importable form.
Document importable(Document document) {
    document.title = importable_text(document.title);
    for (DocumentPage& page : document.pages) page.text = importable_text(page.text);
    for (common::OutlineSection& section : document.sections) section.title = importable_text(section.title);
    return document;
}

// What the steps below ask of each extracted page text, found on a few
// threads since every answer depends on that page's text alone. (Bytes, not
// vector<bool>, so that threads write neighbouring answers safely.)
struct ExtractedPageChecks {
    std::vector<unsigned char> legacy_font_text;
    std::vector<unsigned char> corrupted;
};

ExtractedPageChecks check_extracted_pages(const std::vector<std::string>& texts) {
    ExtractedPageChecks checks{std::vector<unsigned char>(texts.size()), std::vector<unsigned char>(texts.size())};
    for_each_job(texts.size(), kPagesPerWorker, "pdf-check", [&](std::size_t i) {
        const bool legacy = kruti_dev::looks_like_legacy_indic_text(texts[i]);
        checks.legacy_font_text[i] = legacy;
        checks.corrupted[i] = legacy || text_shows_unusable_glyphs(texts[i]);
    });
    return checks;
}

// When neither reader can open the file, the object reader's reason is the
// more telling one; the renderer only knows that it could not count pages.
common::Result<Document> pages_from_the_renderer(const std::filesystem::path& path, std::string title, bool full,
                                                 const PdfImportLimits& limits,
                                                 std::optional<common::Error> reader_failure) {
    auto count = bundled_ocr::pdf_page_count(path);
    if (!count)
        return common::fail(kUnreadablePdf, reader_failure ? std::move(*reader_failure) : std::move(count).error());
    if (*count == 0) return common::fail(kUnreadablePdf, common::Error("the PDF has no pages"));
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
    common::Result<PdfReading> read = read_pdf(path, limits.text_workers);
    if (!read) return pages_from_the_renderer(path, std::move(title), full, limits, std::move(read).error());
    std::vector<std::string> texts = std::move(read->texts);
    const std::size_t n = texts.size();

    // Pages keep their extracted text until they are converted, and the
    // checks of converted pages are not asked again. The checks are brief
    // and take the machine's cores whatever the text workers were.
    const ExtractedPageChecks checks = check_extracted_pages(texts);

    std::vector<std::size_t> legacy = std::move(read->legacy_pages);
    for (std::size_t i = 0; i < n; ++i)
        if (checks.legacy_font_text[i]) legacy.push_back(i);
    sort_unique(legacy);

    std::vector<std::size_t> converted;
    for (std::size_t i : legacy) {
        if (i >= n) continue;
        std::string unicode = kruti_dev::kruti_dev_to_unicode(texts[i]);
        if (kruti_dev::is_readable_devanagari(unicode) && !text_looks_corrupted(unicode)) {
            texts[i] = std::move(unicode);
            converted.push_back(i);
        }
    }
    // Both lists are sorted: `legacy` was, and `converted` keeps its order.
    std::vector<std::size_t> unconverted;
    for (std::size_t i : legacy)
        if (!contains(converted, i)) unconverted.push_back(i);

    std::vector<std::size_t> candidates;
    for (std::size_t i : read->image_pages) {
        if (contains(converted, i) || i >= n) continue;
        if (common::split_unicode_whitespace(texts[i]).size() < kImagePageWordLimit || checks.corrupted[i])
            candidates.push_back(i);
    }
    for (std::size_t i = 0; i < n; ++i)
        if (!contains(converted, i) && checks.corrupted[i]) candidates.push_back(i);
    for (std::size_t i : unconverted)
        if (i < n) candidates.push_back(i);
    sort_unique(candidates);

    if (full) {
        std::vector<bundled_ocr::PageJob> jobs;
        for (std::size_t i : candidates) {
            bool legacy_page = contains(unconverted, i);
            jobs.push_back({i, legacy_page ? std::optional<std::string>(kLegacyHint) : std::nullopt});
        }
        bundled_ocr::recognize_pages(path, jobs, limits.ocr_workers, [&](std::size_t job, auto recognized) {
            if (!recognized) return true;
            std::size_t i = jobs[job].page_index;
            if (jobs[job].hint && !is_blank(recognized->text))
                texts[i] = std::move(recognized->text);
            else
                texts[i] = merge_recognized_image_text(texts[i], recognized->text);
            return true;
        });
    }

    Document document;
    auto base = std::move(read->outline);
    if (!base) base = printed_contents_sections(texts, n);
    document.ai_outline_pending = !base;
    if (!base) base = heading_sections(texts, n);
    document.sections = with_numbered_lessons(texts, n, *base);
    auto lessons = std::count_if(document.sections.begin(), document.sections.end(),
                                 [](const common::OutlineSection& s) { return s.kind == "lesson"; });
    if (static_cast<std::size_t>(lessons) >= kLessonsForOutline) document.ai_outline_pending = false;

    clean_page_texts(texts);
    for (std::size_t i : unconverted)
        if (i < n && !has_devanagari(texts[i])) texts[i].insert(0, kUnconvertedLegacyPrefix);

    document.title = std::move(title);
    document.pages = numbered_pages(std::move(texts));
    return importable(std::move(document));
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

common::Result<Document> Document::from_text(std::string_view bytes, std::string title) {
    const std::string text = importable_text(bytes);
    std::vector<std::string_view> words = common::split_unicode_whitespace(text);
    if (words.empty()) return common::fail("The text file is empty.");

    std::vector<std::string> texts;
    for (std::size_t start = 0; start < words.size(); start += kWordsPerTextPage)
        texts.push_back(section_text::join_words(words, start, std::min(words.size(), start + kWordsPerTextPage)));
    const std::size_t n = texts.size();

    std::vector<HeadingOccurrence> all;
    std::map<std::pair<std::string, std::size_t>, int> per_page;
    std::vector<std::string_view> lines = section_text::split_lines(text);
    std::size_t words_before = 0;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        std::string_view next = l + 1 < lines.size() ? lines[l + 1] : std::string_view();
        if (auto heading = parse_heading_line(lines[l], next)) {
            std::size_t page = words_before / kWordsPerTextPage + 1;
            per_page[{heading->kind, page}]++;
            all.push_back(HeadingOccurrence{heading->kind, heading->kind + ":" + heading->key, heading->title, page});
        }
        words_before += common::split_unicode_whitespace(lines[l]).size();
    }
    // A page naming several headings of one kind lists them; it starts none.
    std::vector<HeadingOccurrence> kept;
    for (const HeadingOccurrence& occurrence : all)
        if (per_page[{occurrence.kind, occurrence.page}] < 2) kept.push_back(occurrence);

    Document document;
    document.title = std::move(title);
    document.pages = numbered_pages(std::move(texts));
    document.sections = sections_from_heading_starts(prefer_heading_occurrences(kept, all), n);
    document.ai_outline_pending = false;
    return importable(std::move(document));
}

}  // namespace ingest
