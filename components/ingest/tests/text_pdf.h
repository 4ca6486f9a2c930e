// PDFs with a text layer, written object by object: each page draws its lines
// top to bottom in a standard font (Helvetica unless the page names another),
// so text extraction sees exactly those lines. Scanned pages from other files
// can be appended with qpdf.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ingest/tests/mini_pdf.h"

namespace ingest_test {

struct TextPage {
    std::vector<std::string> lines;  // Latin-1 bytes as the font draws them
    std::string base_font = "Helvetica";
    int font_size = 11;
    // A size for each line, where the lines are not all of font_size.
    std::vector<int> line_sizes = {};
    // The code point (4 hex digits) that "~" stands for, as in a symbol
    // font whose glyphs map to private-use code points.
    std::string tilde_maps_to = "";
};

// A ToUnicode CMap that maps "~" to `code` (4 hex digits) and nothing else.
inline std::string tilde_cmap(const std::string& code) {
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def "
           "/CMapName /Adobe-Identity-UCS def /CMapType 2 def "
           "1 begincodespacerange <00> <FF> endcodespacerange "
           "1 beginbfchar <7E> <" + code + "> endbfchar "
           "endcmap CMapName currentdict /CMap defineresource pop end end\n";
}

inline std::string pdf_string(const std::string& text) {
    std::string out = "(";
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

inline std::string page_content(const TextPage& page) {
    std::string content = fmt::format("BT /F1 {} Tf {} TL 72 740 Td\n", page.font_size, page.font_size * 13 / 10);
    for (size_t i = 0; i < page.lines.size(); ++i) {
        if (i < page.line_sizes.size()) {
            const int size = page.line_sizes[i];
            content += fmt::format("/F1 {} Tf {} TL\n", size, size * 13 / 10);
        }
        content += pdf_string(page.lines[i]) + " Tj T*\n";
    }
    return content + "ET\n";
}

struct Bookmark {
    std::string title;
    size_t page_index = 0;
};

// With bookmarks, the catalog gets a flat outline pointing at their pages.
inline MiniPdf text_pdf(const std::vector<TextPage>& pages, const std::vector<Bookmark>& outline = {}) {
    MiniPdf pdf;
    int tree = pdf.reserve();
    std::string kids;
    std::vector<int> page_numbers;
    for (const TextPage& page : pages) {
        std::string to_unicode;
        if (!page.tilde_maps_to.empty()) {
            const std::string cmap = tilde_cmap(page.tilde_maps_to);
            to_unicode = fmt::format(" /ToUnicode {} 0 R",
                                     pdf.add(fmt::format("<< /Length {} >>\nstream\n{}endstream", cmap.size(), cmap)));
        }
        int font = pdf.add(fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /{} /Encoding /WinAnsiEncoding{} >>",
                                       page.base_font, to_unicode));
        std::string content = page_content(page);
        int stream = pdf.add(fmt::format("<< /Length {} >>\nstream\n{}endstream", content.size(), content));
        int number = pdf.add(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] "
                                         "/Resources << /Font << /F1 {} 0 R >> >> /Contents {} 0 R >>",
                                         tree, font, stream));
        kids += fmt::format("{} 0 R ", number);
        page_numbers.push_back(number);
    }
    pdf.set(tree, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size()));
    if (outline.empty()) {
        pdf.root(tree);
        return pdf;
    }
    int outlines = pdf.reserve();
    std::vector<int> items;
    for (size_t i = 0; i < outline.size(); ++i) items.push_back(pdf.reserve());
    for (size_t i = 0; i < outline.size(); ++i) {
        std::string links;
        if (i > 0) links += fmt::format(" /Prev {} 0 R", items[i - 1]);
        if (i + 1 < outline.size()) links += fmt::format(" /Next {} 0 R", items[i + 1]);
        pdf.set(items[i], fmt::format("<< /Title {} /Parent {} 0 R{} /Dest [{} 0 R /XYZ 0 792 0] >>",
                                      pdf_string(outline[i].title), outlines, links,
                                      page_numbers.at(outline[i].page_index)));
    }
    pdf.set(outlines, fmt::format("<< /Type /Outlines /First {} 0 R /Last {} 0 R /Count {} >>", items.front(),
                                  items.back(), items.size()));
    pdf.set(1, fmt::format("<< /Type /Catalog /Pages {} 0 R /Outlines {} 0 R >>", tree, outlines));
    return pdf;
}

inline void write_text_pdf(const std::filesystem::path& path, const std::vector<TextPage>& pages,
                           const std::vector<Bookmark>& outline = {}) {
    text_pdf(pages, outline).write(path);
}

// Writes `first` with the pages of `inserted` placed before its page index
// `at` (0-based; at the end when past the last page).
inline void insert_pages(const std::filesystem::path& first, const std::filesystem::path& inserted, size_t at,
                         const std::filesystem::path& out) {
    QPDF base;
    base.processFile(first.c_str());
    QPDF other;
    other.processFile(inserted.c_str());
    QPDFPageDocumentHelper base_pages(base);
    std::vector<QPDFPageObjectHelper> existing = base_pages.getAllPages();
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(other).getAllPages()) {
        if (at < existing.size())
            base_pages.addPageAt(page, true, existing[at]);
        else
            base_pages.addPage(page, false);
    }
    QPDFWriter writer(base, out.c_str());
    writer.write();
}

}  // namespace ingest_test
