/*
 * Checks which pages of a PDF are reported as holding a large image and which as using a legacy
 * Hindi font. Most tests collect resources dictionaries as text, one per page, let MiniPdf lay
 * them out as a flat page tree, write the result to a temporary file and compare the page indices,
 * counted from 0, with the expected list. Others build a deeper tree by hand, call the resources
 * check directly, or rewrite the file with qpdf to get object streams or encryption. Files that
 * cannot be read must give an error, not an empty list.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ingest/page_classes.h"
#include "ingest/pdf_objects.h"
#include "mini_pdf.h"

namespace page_classes_test {

using ingest_test::MiniPdf;
using ingest_test::TempFile;

// Gives a whole resources dictionary, so the same text fits a page, a form or a page tree node.
std::string xobjects(const std::string& entries) { return "<< /XObject << " + entries + " >> >>"; }

// Adds the image object to `pdf` as well as returning the text, so the text is only valid in that
// same document.
std::string image_resources(MiniPdf& pdf, long long width, long long height) {
    return xobjects(fmt::format("/Im0 {} 0 R", pdf.add_image(width, height)));
}

// Resources holding a large image inside `levels` nested Form XObjects.
std::string nested_forms(MiniPdf& pdf, int levels) {
    std::string resources = image_resources(pdf, 400, 400);
    // Each pass puts the resources so far into a new form and goes on with resources that name
    // just that form. With 2 levels the page names Fm1, Fm1 names Fm0, and Fm0 names the image.
    for (int i = 0; i < levels; ++i) resources = xobjects(fmt::format("/Fm{} {} 0 R", i, pdf.add_form(resources)));
    return resources;
}

// Writes the document, asks for its image pages and returns them. On an error the expectation
// fails with the message and the list comes back empty, so the calling test can go on. The file is
// removed on return, so nothing may read it later.
std::vector<size_t> image_pages(const MiniPdf& pdf, const char* name) {
    TempFile file(name);
    pdf.write(file.path());
    auto pages = ingest::image_page_indices(file.path());
    EXPECT_TRUE(pages) << pages.error().display();
    return pages.value_or(std::vector<size_t>{});
}

// The same steps for the pages with legacy Hindi fonts.
std::vector<size_t> legacy_pages(const MiniPdf& pdf, const char* name) {
    TempFile file(name);
    pdf.write(file.path());
    auto pages = ingest::legacy_hindi_page_indices(file.path());
    EXPECT_TRUE(pages) << pages.error().display();
    return pages.value_or(std::vector<size_t>{});
}

TEST(ImagePages, SizesNestingAndBrokenEntries) {
    MiniPdf pdf;
    std::vector<std::string> pages;
    // 139 by 1000 is 139000 pixels, far more than the 40040 that pass on page 1, so the width
    // alone rules it out.
    pages.push_back(image_resources(pdf, 139, 1000));  // 0: too narrow
    pages.push_back(image_resources(pdf, 140, 286));   // 1: 40040 pixels
    pages.push_back(image_resources(pdf, 200, 199));   // 2: 39800 pixels
    // 99000 pixels would be plenty, but the height of 99 is not; page 10 shows that 100 is enough.
    pages.push_back(image_resources(pdf, 1000, 99));   // 3: too low
    pages.push_back(xobjects(fmt::format("/Im0 {} 0 R", pdf.add_stream("/Subtype /Image /Height 1000"))));  // 4: no width
    // The height is a real number, not an integer, and does not count, though 300 by 300 passes on
    // page 8.
    pages.push_back(xobjects(fmt::format("/Im0 {} 0 R", pdf.add_stream("/Subtype /Image /Width 300 /Height 300.0"))));  // 5
    pages.push_back(nested_forms(pdf, 8));  // 6: deep enough
    pages.push_back(nested_forms(pdf, 9));  // 7: too deep
    pages.push_back(fmt::format("{} 0 R", pdf.add(image_resources(pdf, 300, 300))));  // 8: indirect resources
    // A reference to a missing object and a plain number are skipped, and the search still reaches
    // the image beside them.
    pages.push_back(xobjects(fmt::format("/Gone 999 0 R /Bad 5 /Im1 {} 0 R", pdf.add_image(300, 300))));  // 9
    // The width is the largest signed 64-bit value, so multiplying it by 100 does not fit; the
    // page must still be reported.
    pages.push_back(image_resources(pdf, 9223372036854775807LL, 100));  // 10: product overflows
    // The subtype is a string, not the name /Image.
    pages.push_back(xobjects(fmt::format("/Im0 {} 0 R", pdf.add_stream("/Subtype (Image) /Width 300 /Height 300"))));  // 11
    pages.push_back("7");  // 12: resources are not a dictionary
    // Here the /XObject dictionary itself is behind a reference.
    pages.push_back(fmt::format("<< /XObject {} 0 R >>", pdf.add(fmt::format("<< /Im0 {} 0 R >>", pdf.add_image(300, 300)))));  // 13
    // A form without resources has nothing inside to search.
    pages.push_back(xobjects(fmt::format("/Fm0 {} 0 R", pdf.add_stream("/Subtype /Form /BBox [0 0 1 1]"))));  // 14
    // Large enough in both directions, but an XObject of another subtype is no image.
    pages.push_back(xobjects(fmt::format("/Ps0 {} 0 R", pdf.add_stream("/Subtype /PS /Width 300 /Height 300"))));  // 15
    pages.push_back("");  // 16: no resources at all

    pdf.flat_pages(pages);

    EXPECT_EQ(image_pages(pdf, "images.pdf"), (std::vector<size_t>{1, 6, 8, 9, 10, 13}));
}

TEST(ImagePages, InheritedResources) {
    // root (no resources)
    //   page 0: own resources without images
    //   middle node with a large image
    //     page 1: no resources of its own
    //     page 2: own resources without images (the inherited ones still count)
    //   page 3: no resources
    MiniPdf pdf;
    // Both nodes get their numbers first, because the pages name their parent before the nodes'
    // own bodies, which list the pages, can be written.
    int root = pdf.reserve();
    int middle = pdf.reserve();
    int p0 = pdf.add(fmt::format("<< /Type /Page /Parent {} 0 R /Resources << /Font << >> >> >>", root));
    int p1 = pdf.add(fmt::format("<< /Type /Page /Parent {} 0 R >>", middle));
    int p2 = pdf.add(fmt::format("<< /Type /Page /Parent {} 0 R /Resources << /XObject << >> >> >>", middle));
    int p3 = pdf.add(fmt::format("<< /Type /Page /Parent {} 0 R >>", root));
    int image = pdf.add_image(500, 500);
    pdf.set(middle, fmt::format("<< /Type /Pages /Parent {} 0 R /Kids [{} 0 R {} 0 R] /Count 2 "
                                "/Resources << /XObject << /Im0 {} 0 R >> >> >>",
                                root, p1, p2, image));
    // /Count is the number of pages below the node, 4, not of its three direct children.
    pdf.set(root, fmt::format("<< /Type /Pages /Kids [{} 0 R {} 0 R {} 0 R] /Count 4 >>", p0, middle, p3));
    pdf.root(root);
    // Pages 0 and 3 hang directly from the root, so the middle node's image does not reach them.
    EXPECT_EQ(image_pages(pdf, "inherited.pdf"), (std::vector<size_t>{1, 2}));
}

// Resources of the tree root reach every page, through an indirect reference too.
TEST(ImagePages, TreeResourcesReachEveryPage) {
    MiniPdf pdf;
    int resources = pdf.add(image_resources(pdf, 300, 300));
    // One page has no resources and the other an empty dictionary; neither keeps the inherited
    // image out.
    pdf.flat_pages({"", "<< >>"}, fmt::format("{} 0 R", resources));
    EXPECT_EQ(image_pages(pdf, "tree-resources.pdf"), (std::vector<size_t>{0, 1}));
}

TEST(ImagePages, FormsReferringToThemselvesEndQuickly) {
    // A form whose resources list itself twelve times: without remembering
    // what was already searched this would take 12^8 steps.
    MiniPdf pdf;
    // The number is needed before the body, since the form's own resources refer to it.
    int form = pdf.reserve();
    std::string entries;
    for (int i = 0; i < 12; ++i) entries += fmt::format("/F{} {} 0 R ", i, form);
    pdf.set(form, MiniPdf::form_body(xobjects(entries)));
    pdf.flat_pages({xobjects(entries)});
    EXPECT_TRUE(image_pages(pdf, "form-loop.pdf").empty());
}

TEST(ImagePages, ResourcesCheckHonoursTheStartingDepth) {
    MiniPdf forms;
    forms.flat_pages({nested_forms(forms, 2)});
    TempFile file("depth.pdf");
    forms.write(file.path());
    auto document = ingest::open_pdf_objects(file.path());
    ASSERT_TRUE(document);
    auto pages = ingest::pdf_page_list(**document);
    ASSERT_TRUE(pages);
    QPDFObjectHandle page_resources = (*pages)[0].getKey("/Resources");
    EXPECT_TRUE(ingest::resources_have_large_image(**document, page_resources, 0));
    // The image lies two forms down, so a start at 6 reaches it at depth 8, the deepest that
    // counts, and a start at 7 would need 9. This is the same limit as the 8 and 9 nested forms in
    // the sizes test.
    EXPECT_TRUE(ingest::resources_have_large_image(**document, page_resources, 6));
    EXPECT_FALSE(ingest::resources_have_large_image(**document, page_resources, 7));
    EXPECT_FALSE(ingest::resources_have_large_image(**document, page_resources, 9));
    // Resources that are not a dictionary give false rather than an error.
    EXPECT_FALSE(ingest::resources_have_large_image(**document, QPDFObjectHandle::newInteger(3), 0));
}

TEST(LegacyFontPages, BaseFontNames) {
    // `base` is PDF source text with its own slash or brackets, so a case can also pass a string
    // where a name belongs.
    auto font = [](const std::string& base) {
        return fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont {} >>", base);
    };
    MiniPdf pdf;
    // The font name may have any letter case and stand anywhere in the base name. In page 4, #74
    // is the escape for "t", so the name reads KrutiDev. Page 14 holds near misses with letters
    // swapped or missing.
    std::vector<std::string> pages = {
        "<< /Font << /F1 " + font("/KrutiDev010") + " >> >>",               // 0
        "<< /Font << /F1 " + font("/ABCDEF+Kruti_Dev_010") + " >> >>",      // 1: subset prefix
        "<< /Font << /F1 " + font("/DEVLYS010") + " >> >>",                 // 2
        "<< /Font << /F1 " + font("/Chanakya") + " >> >>",                  // 3
        "<< /Font << /F1 " + font("/Kru#74iDev") + " >> >>",                // 4: escaped name
        "<< /Font << /F1 " + font("/Helvetica") + " /F2 " + font("/Times-Roman") + " >> >>",  // 5
        "<< /Font << /F1 " + font("/KRUT#C4#B0DEV") + " >> >>",             // 6: U+0130 is not folded
        "<< /Font << /F1 " + font("(KrutiDev010)") + " >> >>",              // 7: not a name
        "<< /Font << /F0 999 0 R /F1 " + font("/XYZDevLys") + " >> >>",     // 8: a missing font is skipped
        fmt::format("<< /Font {} 0 R >>", pdf.add("<< /F1 " + font("/Kruti") + " >>")),  // 9: indirect
        "<< /Font [ " + font("/KrutiDev010") + " ] >>",                     // 10: not a dictionary
        "",                                                                 // 11
        fmt::format("<< /Font << /F1 {} 0 R >> >>", pdf.add_stream("/Type /Font /BaseFont /KrutiDev")),  // 12
        "<< /Font << /F1 " + font("/AAAKRUTIDEVBOLD") + " >> >>",           // 13
        "<< /Font << /F1 " + font("/Kurti") + " /F2 " + font("/Devly") + " >> >>",  // 14
    };
    pdf.flat_pages(pages);
    EXPECT_EQ(legacy_pages(pdf, "fonts.pdf"), (std::vector<size_t>{0, 1, 2, 3, 4, 8, 9, 12, 13}));

    // Fonts inherited from the page tree mark the pages below it.
    MiniPdf inherited;
    // The second page's own Helvetica does not hide the font set on the tree node.
    inherited.flat_pages({"", "<< /Font << /F1 " + font("/Helvetica") + " >> >>"},
                         "<< /Font << /K " + font("/KrutiDev040") + " >> >>");
    EXPECT_EQ(legacy_pages(inherited, "fonts-inherited.pdf"), (std::vector<size_t>{0, 1}));
}

TEST(PageClasses, FilesThatCannotBeReadAreErrors) {
    // TempFile only makes up a path, so no file exists here.
    TempFile missing("missing.pdf");
    EXPECT_FALSE(ingest::image_page_indices(missing.path()));
    EXPECT_FALSE(ingest::legacy_hindi_page_indices(missing.path()));

    TempFile text("not-a.pdf");
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before it is read.
    std::ofstream(text.path()) << "This is a plain text file, not a PDF.\n";
    auto result = ingest::image_page_indices(text.path());
    ASSERT_FALSE(result);
    // The message must name the file that failed.
    EXPECT_NE(result.error().display().find(text.path().string()), std::string::npos);
    EXPECT_FALSE(ingest::legacy_hindi_page_indices(text.path()));

    TempFile empty("empty.pdf");
    // Opening the stream creates the file, and nothing is written, so it stays at zero bytes.
    std::ofstream(empty.path()).flush();
    EXPECT_FALSE(ingest::image_page_indices(empty.path()));
}

// Object streams and a cross-reference stream, as most producers write today.
TEST(PageClasses, CompressedObjectsAreRead) {
    MiniPdf pdf;
    int resources = pdf.add(image_resources(pdf, 300, 300));
    pdf.flat_pages({"", "<< /Font << /F1 << /Type /Font /BaseFont /DevLys010 >> >> >>", fmt::format("{} 0 R", resources)});
    TempFile source("uncompressed.pdf");
    pdf.write(source.path());
    TempFile compressed("compressed.pdf");
    {
        // The block ends the reader and the writer before the new file is opened for checking.
        QPDF in;
        in.processFile(source.path().c_str());
        QPDFWriter out(in, compressed.path().c_str());
        out.setObjectStreamMode(qpdf_o_generate);
        out.write();
    }
    std::ifstream check(compressed.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(check)), std::istreambuf_iterator<char>());
    // Proves that objects were really packed into object streams; otherwise the checks below would
    // say nothing about reading them.
    ASSERT_NE(bytes.find("/ObjStm"), std::string::npos);
    // 99 is no page of this document, so a failed read cannot pass for the right answer.
    EXPECT_EQ(ingest::image_page_indices(compressed.path()).value_or(std::vector<size_t>{99}), (std::vector<size_t>{2}));
    EXPECT_EQ(ingest::legacy_hindi_page_indices(compressed.path()).value_or(std::vector<size_t>{99}),
              (std::vector<size_t>{1}));
}

TEST(PageClasses, EncryptedFilesOpenWithTheEmptyPassword) {
    MiniPdf plain;
    plain.flat_pages({"<< /Font << /F1 << /Type /Font /BaseFont /KrutiDev010 >> >> >>"});
    TempFile source("plain.pdf");
    plain.write(source.path());
    TempFile encrypted("encrypted.pdf");
    {
        QPDF in;
        in.processFile(source.path().c_str());
        QPDFWriter out(in, encrypted.path().c_str());
        // The first argument is the user password, left empty here, and the second the owner
        // password. A reader that knows neither can still open the file.
        out.setR6EncryptionParameters("", "owner secret", true, true, true, true, true, true, qpdf_r3p_full, true);
        out.write();
    }
    auto pages = ingest::legacy_hindi_page_indices(encrypted.path());
    ASSERT_TRUE(pages) << pages.error().display();
    EXPECT_EQ(*pages, (std::vector<size_t>{0}));

    // With a user password set, the empty one no longer opens the file, and the result must be an
    // error rather than a list without pages.
    TempFile locked("locked.pdf");
    {
        QPDF in;
        in.processFile(source.path().c_str());
        QPDFWriter out(in, locked.path().c_str());
        out.setR6EncryptionParameters("user secret", "owner secret", true, true, true, true, true, true, qpdf_r3p_full,
                                      true);
        out.write();
    }
    EXPECT_FALSE(ingest::legacy_hindi_page_indices(locked.path()));
}

}  // namespace page_classes_test
