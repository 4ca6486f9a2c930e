// Which PDF pages hold a large image, on small PDF files written object by
// object.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "ingest/tests/mini_pdf.h"
#include "figures/pdf_page_image.h"

namespace pdf_page_image_test {

using ingest_test::MiniPdf;
using ingest_test::TempFile;
using runtime::figures::pdf_page_has_image;

// Wraps XObject entries in a resource dictionary: "/Im0 5 0 R" becomes "<< /XObject << /Im0 5 0 R
// >> >>".
std::string xobjects(const std::string& entries) { return "<< /XObject << " + entries + " >> >>"; }

// A large image inside `depth` forms, each holding the next.
int nested_form(MiniPdf& pdf, int depth) {
    std::string inner = fmt::format("/Im0 {} 0 R", pdf.add_image(400, 400));
    int form = 0;
    // Works from the inside out. With depth 3 the first form holds the image, the second holds the
    // first, and the third, which holds the second, is returned for the page to use.
    for (int level = 0; level < depth; ++level) {
        form = pdf.add_form(xobjects(inner));
        inner = fmt::format("/Fm0 {} 0 R", form);
    }
    return form;
}

TEST(PdfPageImage, LargeImageTest) {
    MiniPdf pdf;
    struct Page {
        std::string resources;
        bool passes;
        const char* what;
    };
    // The objects are added to the PDF while this list is built, and the pages that use them are
    // written afterwards. The limits show in pairs: 200 x 200 is 40000 pixels and passes, 200 x
    // 199 is 39800 and does not; 139 x 1000 has enough pixels but is too narrow. The largest
    // 64-bit width times 100 does not fit 64 bits, and still has to count as large.
    const std::vector<Page> pages{
        {xobjects(fmt::format("/Im0 {} 0 R", pdf.add_image(200, 200))), true, "200 x 200: exactly 40000"},
        {xobjects(fmt::format("/Im0 {} 0 R", pdf.add_image(200, 199))), false, "200 x 199"},
        {xobjects(fmt::format("/Im0 {} 0 R", pdf.add_image(139, 1000))), false, "too narrow"},
        {xobjects(fmt::format("/Im0 {} 0 R", pdf.add_image(150, 250))), false, "37500 pixels"},
        {xobjects(fmt::format("/Im0 {} 0 R", pdf.add_stream("/Subtype /Image /Width 300.0 /Height 300"))), false,
         "real width"},
        {xobjects(fmt::format("/Im0 {} 0 R /Im1 {} 0 R", pdf.add_image(20, 20), pdf.add_image(400, 300))), true,
         "small, then large"},
        {xobjects(fmt::format("/Im0 {} 0 R", pdf.add_image(9223372036854775807LL, 100))), true, "product overflows"},
        {xobjects(fmt::format("/Im0 {} 0 R", pdf.add_image(1000, 100))), true, "1000 x 100: no aspect limit here"},
        {xobjects(fmt::format("/Fm0 {} 0 R", nested_form(pdf, 3))), true, "inside the third nested form"},
        {xobjects(fmt::format("/Fm0 {} 0 R", nested_form(pdf, 4))), false, "inside the fourth nested form"},
        {"", false, "no resources"},
    };
    std::vector<std::string> resources;
    for (const Page& page : pages) resources.push_back(page.resources);
    pdf.flat_pages(resources);
    TempFile file("figures.pdf");
    pdf.write(file.path());

    for (size_t i = 0; i < pages.size(); ++i) {
        // Page numbers start at 1, the list at 0.
        auto has_image = pdf_page_has_image(file.path(), static_cast<std::int64_t>(i + 1));
        ASSERT_TRUE(has_image) << has_image.error().display();
        EXPECT_EQ(*has_image, pages[i].passes) << pages[i].what;
    }
}

TEST(PdfPageImage, PageNumbersAndUnreadableFiles) {
    MiniPdf pdf;
    pdf.flat_pages({xobjects(fmt::format("/Im0 {} 0 R", pdf.add_image(400, 400)))});
    TempFile file("one-page.pdf");
    pdf.write(file.path());

    // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit number holds. It is
    // refused like zero and negative numbers, not cut down to a small page number.
    for (std::int64_t page : {0LL, -3LL, 4294967296LL}) {
        auto result = pdf_page_has_image(file.path(), page);
        ASSERT_FALSE(result) << page;
        EXPECT_EQ(result.error().display(), "Invalid PDF page");
    }
    EXPECT_EQ(pdf_page_has_image(file.path(), 2), false);
    // The largest 32-bit number is a valid page number. Past the last page the answer is a plain
    // false, the same as for page 2 of this one-page file.
    EXPECT_EQ(pdf_page_has_image(file.path(), 4294967295LL), false);

    // A missing file and one that is no PDF give errors, so a caller can tell them from a page
    // without a large image.
    EXPECT_FALSE(pdf_page_has_image(file.path().string() + ".missing", 1));
    TempFile not_pdf("not-a.pdf");
    std::ofstream(not_pdf.path()) << "plain text, not a PDF";
    EXPECT_FALSE(pdf_page_has_image(not_pdf.path(), 1));
}

}  // namespace pdf_page_image_test
