// Damaged and odd PDFs, written object by object: page trees that name one
// page many times or loop, catalogs nested deep, pages with more content
// than the import reads (as it is, deflated, or inside a form). Every page
// that has words draws them in Helvetica, so text extraction sees them.
#pragma once

#include <zlib.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "ingest/tests/mini_pdf.h"

namespace ingest_test {

inline std::string pdf_stream(const std::string& entries, const std::string& data) {
    return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", entries, data.size(), data);
}

inline std::string shown_words(const std::string& words) {
    return fmt::format("BT /F1 12 Tf 72 720 Td ({}) Tj ET", words);
}

inline std::string deflated(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size(), 9);
    out.resize(size);
    return out;
}

// Content of at least `bytes` bytes that shows words over and over.
inline std::string content_of_size(std::size_t bytes) {
    const std::string line = shown_words("lots of words on one page again") + "\n";
    std::string content;
    content.reserve(bytes + line.size());
    while (content.size() < bytes) content += line;
    return content;
}

// A PDF whose pages are built by the caller under one page tree node.
class OddPdf {
public:
    OddPdf() : tree_(pdf_.reserve()), font_(pdf_.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")) {}

    int tree() const { return tree_; }
    int font() const { return font_; }
    MiniPdf& objects() { return pdf_; }

    // A page under `parent` (the tree's root by default) drawing the content
    // stream `contents`, with `extra_resources` beside its font.
    int page_of(int contents, int parent = 0, const std::string& extra_resources = "") {
        return pdf_.add(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
                                    "/F1 {} 0 R >> {}>> /Contents {} 0 R >>",
                                    parent ? parent : tree_, font_, extra_resources, contents));
    }
    int page(const std::string& content, int parent = 0) { return page_of(stream(content), parent); }
    int words_page(const std::string& words, int parent = 0) { return page(shown_words(words), parent); }
    int stream(const std::string& data, const std::string& entries = "") { return pdf_.add(pdf_stream(entries, data)); }

    // The tree's root lists `kids` (object numbers, in order, repeats kept)
    // and claims `count` pages.
    void finish(const std::vector<int>& kids, long long count, const std::string& catalog_extra = "") {
        std::string listed;
        for (int kid : kids) listed += fmt::format("{} 0 R ", kid);
        pdf_.set(tree_, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", listed, count));
        pdf_.set(1, fmt::format("<< /Type /Catalog /Pages {} 0 R {}>>", tree_, catalog_extra));
    }

    std::string bytes() const { return pdf_.bytes(); }
    void write(const std::filesystem::path& path) const { pdf_.write(path); }

private:
    MiniPdf pdf_;
    int tree_;
    int font_;
};

// One page whose words the page tree names `times` times.
inline OddPdf repeated_page(int times) {
    OddPdf pdf;
    const int page = pdf.words_page("The only page, listed many times.");
    pdf.finish(std::vector<int>(static_cast<std::size_t>(times), page), times);
    return pdf;
}

// A page that lists itself as its own child, then a page under a node whose
// kids lead back to the root.
inline OddPdf looping_tree() {
    OddPdf pdf;
    MiniPdf& objects = pdf.objects();
    const int own = objects.reserve();
    const int inner = objects.reserve();
    objects.set(own, fmt::format("<< /Type /Page /Parent {} 0 R /Kids [{} 0 R] /MediaBox [0 0 612 792] /Resources << "
                                 "/Font << /F1 {} 0 R >> >> /Contents {} 0 R >>",
                                 pdf.tree(), own, pdf.font(), pdf.stream(shown_words("A page that lists itself."))));
    const int cycled = pdf.words_page("A page under a cycle.", inner);
    objects.set(inner, fmt::format("<< /Type /Pages /Parent {} 0 R /Kids [{} 0 R {} 0 R] /Count 1 >>", pdf.tree(),
                                   pdf.tree(), cycled));
    pdf.finish({own, inner}, 2);
    return pdf;
}

// Two pages of words under a catalog that holds an array nested `depth` deep.
inline OddPdf deep_catalog(std::size_t depth) {
    OddPdf pdf;
    const int first = pdf.words_page("First page words to read.");
    const int second = pdf.words_page("Second page words to read.");
    pdf.finish({first, second}, 2, "/Deep " + std::string(depth, '[') + std::string(depth, ']') + " ");
    return pdf;
}

}  // namespace ingest_test
