// Which image objects a page has and which of them make figures, on PDFs
// built through qpdf and read back from disk.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "figures/pdf_document_cache.h"
#include "figures/pdf_images.h"
#include "figures/tests/figure_pdf.h"
#include "figures/tests/renderer_stand_in.h"

namespace pdf_images_test {

using namespace runtime::figures;
using namespace figures_test;
using H = QPDFObjectHandle;

// Short forms for building PDF objects, used in the tables of cases below. Each test puts its
// images on a page, writes the PDF to disk, opens it again through the document cache and asks for
// the page's image objects before judging them one by one. The tables rely on order: resource
// names are numbered so that the sorted names match the position of each case, and the object
// found at position i is compared with case i. Handles made before the write belong to the old
// document, so inside the check objects are looked up again in the reopened one.
H name(const char* text) { return H::newName(text); }
H array(std::vector<H> items) { return H::newArray(items); }

// Writes the document, opens it again through the cache and hands the
// reopened document with its pages to `check`.
template <class Check>
void reopened(FigurePdf& pdf, const WorkFolder& work, Check&& check) {
    // The path is the same for every call with one work folder, so a second call in a test would
    // overwrite the first document.
    std::filesystem::path path = work / "built.pdf";
    pdf.write(path);
    auto document = open_pdf_cached(path);
    // A failed assertion returns from this helper only, so the check is not run but the calling
    // test goes on.
    ASSERT_TRUE(document) << document.error().display();
    // The opened document is held here while the check runs; its object handles should not be kept
    // beyond that.
    check((*document)->qpdf, (*document)->pages);
}

TEST(PdfImages, ImageRules) {
    WorkFolder work;
    FigurePdf pdf;
    const std::string jpeg = "\xFF\xD8\xFF\xE0 not really a JPEG, never decoded \xFF\xD9";
    const std::string grey = ramp(200 * 200);
    // Starts from an image that is accepted, with 200 * 200 grey bytes, and applies one change, so
    // that a different outcome can be traced to that change.
    auto spec = [&](auto&& change) {
        ImageSpec s;
        s.data = grey;
        change(s);
        return s;
    };
    auto dct = [&](H space) {
        return spec([&](ImageSpec& s) {
            s.color_space = space;
            s.filter = name("/DCTDecode");
            s.data = std::string(500, '\x80') + jpeg;  // flat, but a JPEG is not tested for contrast
        });
    };
    struct Case {
        const char* what;
        ImageSpec spec;
        const char* extension;  // nullptr: skipped
    };
    // Several cases sit in pairs on either side of a limit: a spread of 39 is skipped and 40 is
    // taken, and data that is one byte short of 40,000 is skipped. A missing BitsPerComponent is
    // treated like the eight bits of the accepted images, while 1 and 16 are refused.
    const std::vector<Case> cases{
        {"grey, no filter", spec([](ImageSpec&) {}), "png"},
        {"Flate", spec([&](ImageSpec& s) { s.filter = name("/FlateDecode"); s.data = flate(grey); }), "png"},
        {"LZW", spec([&](ImageSpec& s) { s.filter = array({name("/LZWDecode")}); s.data = lzw(grey); }), "png"},
        {"Flate then LZW", spec([&](ImageSpec& s) {
             s.filter = array({name("/FlateDecode"), name("/LZWDecode")});
             // Filters are listed in the order of decoding, so the data is packed the other way
             // round: LZW first, then Flate on the outside.
             s.data = flate(lzw(grey));
         }), "png"},
        {"ASCIIHex", spec([](ImageSpec& s) { s.filter = name("/ASCIIHexDecode"); s.data = "00ff>"; }), nullptr},
        {"JPEG, RGB", dct(name("/DeviceRGB")), "jpg"},
        {"JPEG, ICCBased N 3", dct(array({name("/ICCBased"), pdf.icc_profile(3)})), "jpg"},
        {"JPEG, ICCBased N 4", dct(array({name("/ICCBased"), pdf.icc_profile(4)})), nullptr},
        {"JPEG, CMYK", dct(name("/DeviceCMYK")), nullptr},
        {"JPEG, no colour space", dct(H::newNull()), nullptr},
        {"Flate then DCT", spec([&](ImageSpec& s) {
             // DCTDecode is accepted as the only filter, but not behind another one, even though
             // the packed bytes are the same kind of JPEG data.
             s.filter = array({name("/FlateDecode"), name("/DCTDecode")});
             s.data = flate(jpeg);
         }), nullptr},
        {"flat: spread 39", spec([](ImageSpec& s) { s.data = narrow(200 * 200, 100, 39); }), nullptr},
        {"spread 40", spec([](ImageSpec& s) { s.data = narrow(200 * 200, 100, 40); }), "png"},
        {"BitsPerComponent 1", spec([](ImageSpec& s) { s.bits = 1; }), nullptr},
        {"BitsPerComponent 16", spec([](ImageSpec& s) { s.bits = 16; }), nullptr},
        {"no BitsPerComponent", spec([](ImageSpec& s) { s.bits.reset(); }), "png"},
        {"image mask", spec([](ImageSpec& s) { s.extra_entries = "/ImageMask true"; }), nullptr},
        {"ImageMask false", spec([](ImageSpec& s) { s.extra_entries = "/ImageMask false"; }), "png"},
        {"data one byte short", spec([](ImageSpec& s) { s.data.pop_back(); }), nullptr},
        {"CMYK, no filter", spec([&](ImageSpec& s) {
             s.color_space = name("/DeviceCMYK");
             // Four bytes for each pixel give the full length for CMYK, so the image is not
             // skipped for being short.
             s.data = ramp(4 * 200 * 200);
         }), nullptr},
        {"ICCBased N 2", spec([&](ImageSpec& s) {
             s.color_space = array({name("/ICCBased"), pdf.icc_profile(2)});
             // Two components need two bytes for each pixel, so here too the length is right and
             // only the colour space differs.
             s.data = ramp(2 * 200 * 200);
         }), nullptr},
        {"Lab", spec([](ImageSpec& s) { s.color_space = H::parse("[/Lab << /WhitePoint [1 1 1] >>]"); }), nullptr},
        {"Indexed, palette long enough",
         spec([](ImageSpec& s) {
             // The highest index is 2, so the palette needs three colours of three bytes, which is
             // exactly the nine bytes given: black, white and grey.
             s.color_space = H::parse("[/Indexed /DeviceRGB 2 <000000FFFFFF808080>]");
             s.data = std::string(200 * 200, '\x01');
             s.data[0] = '\x00';
             s.data[1] = '\x02';
         }), "png"},
        {"Indexed, an index past the palette",
         spec([](ImageSpec& s) {
             // This palette has only eight bytes. Colour 2 would take bytes 6 to 8, and byte 8 is
             // missing.
             s.color_space = H::parse("[/Indexed /DeviceRGB 2 <000000FFFFFF8080>]");
             s.data = std::string(200 * 200, '\x01');
             // A single pixel is enough to reach past the end of the palette.
             s.data[7] = '\x02';
         }), nullptr},
    };
    XObjects xobjects;
    // The number is padded to two digits because names sort as text: "Im10" would come before
    // "Im2". The scheme holds for up to 100 cases.
    for (size_t i = 0; i < cases.size(); ++i) xobjects.emplace_back(fmt::format("Im{:02}", i), pdf.image(cases[i].spec));
    pdf.add_page(xobjects);

    reopened(pdf, work, [&](QPDF& document, const std::vector<H>& pages) {
        std::vector<QPDFObjGen> ids = page_image_objects(document, pages.at(0));
        // This has to stop the check on a mismatch, because ids is indexed by case number below.
        // Each case is an image object of its own, so none is dropped as a repeat.
        ASSERT_EQ(ids.size(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].what);
            std::optional<PageImage> image = figure_image(document, ids[i]);
            if (!cases[i].extension) {
                EXPECT_FALSE(image);
                continue;
            }
            ASSERT_TRUE(image);
            EXPECT_EQ(image->extension, cases[i].extension);
            EXPECT_EQ(image->width, 200);
            EXPECT_EQ(image->height, 200);
            if (image->extension == "jpg") {
                // JPEG data is passed on byte for byte, including the bytes in front of its start
                // marker, which shows that it is not decoded.
                EXPECT_EQ(image->bytes, cases[i].spec.data);
                continue;
            }
            // Other images are packed again as PNG, so the comparison is made on decoded pixels
            // and not on the file's bytes.
            auto png = decode_png(image->bytes);
            ASSERT_TRUE(png);
            EXPECT_EQ(png->width, 200u);
            EXPECT_EQ(png->height, 200u);
            if (std::string(cases[i].what).starts_with("Indexed")) {
                ASSERT_EQ(png->components, 3);
                // Pixels 0, 1 and 2 have the indexes 0, 2 and 1, which become black, grey and
                // white. The explicit length is needed because the string begins with zero bytes.
                EXPECT_EQ(png->pixels.substr(0, 9), std::string("\x00\x00\x00\x80\x80\x80\xFF\xFF\xFF", 9));
                // Each one-byte index grows into three colour bytes, 120,000 in all.
                EXPECT_EQ(png->pixels.size(), 3u * 200 * 200);
            } else if (std::string(cases[i].what).starts_with("spread")) {
                EXPECT_EQ(png->pixels, narrow(200 * 200, 100, 40));
            } else {
                EXPECT_EQ(png->components, 1);
                // The plain, Flate, LZW and doubly packed images must all come back as the same
                // grey pixels.
                EXPECT_EQ(png->pixels, grey);
            }
        }
    });
}

TEST(PdfImages, SizeAndAspectRules) {
    WorkFolder work;
    FigurePdf pdf;
    struct Case {
        long long width, height;
        bool taken;
    };
    // The cases lie close to the limits. 200 by 200 is 40,000 pixels and is taken, while 140 by
    // 285 is 39,900 and is not. 140 by 840 has a ratio of exactly 6 and is taken, while 141 by 847
    // is just above it. A width of 139 fails although area and ratio would do. At the top, 8000 by
    // 5000 is 40,000,000 pixels and still taken. The product of the last pair is 2 to the power
    // 124, so the area rule has to cope with values that overflow 64 bits.
    const std::vector<Case> cases{
        {200, 200, true},   {140, 285, false},  {600, 100, true},     {700, 100, false},  {139, 500, false},
        {100, 600, false},  {140, 840, true},   {141, 847, false},    {1000, 100, false}, {140, 99, false},
        {8000, 5000, true}, {8000, 5001, false}, {1LL << 62, 1LL << 62, false},
    };
    // JPEGs, so that only the dictionary is judged.
    XObjects xobjects;
    for (size_t i = 0; i < cases.size(); ++i) {
        ImageSpec spec;
        spec.width = cases[i].width;
        spec.height = cases[i].height;
        spec.color_space = name("/DeviceRGB");
        spec.filter = name("/DCTDecode");
        // Four bytes that are no picture are enough, because JPEG data is not decoded or measured
        // against the width and height.
        spec.data = "jpeg";
        xobjects.emplace_back(fmt::format("Im{:02}", i), pdf.image(spec));
    }
    H real_width = pdf.grey_image(200, 200);
    // The value equals an accepted width, but it is stored as a real number and the rule asks for
    // an integer.
    real_width.getDict().replaceKey("/Width", H::newReal("200.0"));
    // "Imzz" sorts after the numbered names, which is why this image is the last of the ids.
    xobjects.emplace_back("Imzz", real_width);
    pdf.add_page(xobjects);

    reopened(pdf, work, [&](QPDF& document, const std::vector<H>& pages) {
        std::vector<QPDFObjGen> ids = page_image_objects(document, pages.at(0));
        ASSERT_EQ(ids.size(), cases.size() + 1);
        for (size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(figure_image(document, ids[i]).has_value(), cases[i].taken)
                << cases[i].width << " by " << cases[i].height;
        EXPECT_FALSE(figure_image(document, ids.back())) << "a real Width";
    });
}

TEST(PdfImages, ColorSpaces) {
    WorkFolder work;
    FigurePdf pdf;
    // Three bytes make a palette with a single RGB colour, which fits the highest index of 0 used
    // with it below.
    H palette_stream = pdf.qpdf().newStream(std::string("\x10\x20\x30", 3));
    // Makes the colour space an object of its own, so the image holds only a reference that has to
    // be followed.
    H indirect_space = pdf.qpdf().makeIndirectObject(H::parse("[/CalRGB << /WhitePoint [1 1 1] >>]"));
    struct Case {
        const char* what;
        H space;
        std::optional<ImageColorSpace> expected;
    };
    // ICCBased takes its component count from N, uses 3 when N is missing, and is reported as
    // DeviceCMYK when N is 4. Indexed always has one component, the index, and keeps the size of
    // its palette colours in base_components; a base with four components is refused. An expected
    // value of nullopt means that the colour space cannot be used.
    const std::vector<Case> cases{
        {"DeviceGray", name("/DeviceGray"), ImageColorSpace{"DeviceGray", 1}},
        {"CalGray name", name("/CalGray"), ImageColorSpace{"CalGray", 1}},
        {"CalRGB name", name("/CalRGB"), ImageColorSpace{"CalRGB", 3}},
        {"DeviceCMYK", name("/DeviceCMYK"), ImageColorSpace{"DeviceCMYK", 4}},
        {"Pattern", name("/Pattern"), std::nullopt},
        {"CalGray array", H::parse("[/CalGray << /WhitePoint [1 1 1] >>]"), ImageColorSpace{"CalGray", 1}},
        {"a reference to CalRGB", indirect_space, ImageColorSpace{"CalRGB", 3}},
        {"ICCBased N 1", array({name("/ICCBased"), pdf.icc_profile(1)}), ImageColorSpace{"ICCBased", 1}},
        {"ICCBased without N", array({name("/ICCBased"), pdf.icc_profile(std::nullopt)}),
         ImageColorSpace{"ICCBased", 3}},
        {"ICCBased N 4", array({name("/ICCBased"), pdf.icc_profile(4)}), ImageColorSpace{"DeviceCMYK", 4}},
        {"ICCBased alone", H::parse("[/ICCBased]"), std::nullopt},
        {"ICCBased with a dictionary", H::parse("[/ICCBased << /N 3 >>]"), std::nullopt},
        {"Indexed grey, string palette", H::parse("[/Indexed /DeviceGray 1 <00FF>]"),
         ImageColorSpace{"Indexed", 1, 1, std::string("\x00\xFF", 2)}},
        {"Indexed over ICCBased N 3, stream palette",
         array({name("/Indexed"), array({name("/ICCBased"), pdf.icc_profile(3)}), H::newInteger(0), palette_stream}),
         ImageColorSpace{"Indexed", 1, 3, "\x10\x20\x30"}},
        {"Indexed over ICCBased N 4",
         array({name("/Indexed"), array({name("/ICCBased"), pdf.icc_profile(4)}), H::newInteger(0), palette_stream}),
         std::nullopt},
        {"Indexed over CMYK", H::parse("[/Indexed /DeviceCMYK 0 <00000000>]"), std::nullopt},
        {"Indexed, three elements", H::parse("[/Indexed /DeviceRGB 0]"), std::nullopt},
        {"Indexed, number palette", H::parse("[/Indexed /DeviceRGB 0 5]"), std::nullopt},
        {"Separation", H::parse("[/Separation /Spot /DeviceGray 0]"), std::nullopt},
        {"empty array", H::parse("[]"), std::nullopt},
        {"a number", H::newInteger(3), std::nullopt},
        {"missing", H::newNull(), std::nullopt},
    };
    XObjects xobjects;
    for (size_t i = 0; i < cases.size(); ++i) {
        ImageSpec spec;
        spec.color_space = cases[i].space;
        xobjects.emplace_back(fmt::format("Im{:02}", i), pdf.image(spec));
    }
    pdf.add_page(xobjects);

    reopened(pdf, work, [&](QPDF& document, const std::vector<H>& pages) {
        std::vector<QPDFObjGen> ids = page_image_objects(document, pages.at(0));
        ASSERT_EQ(ids.size(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].what);
            // Only the image's dictionary is passed in, so the pixel data plays no part. The
            // document is needed alongside it to follow references.
            auto space = read_image_color_space(document, document.getObject(ids[i]).getDict());
            // Stops on a mismatch, so once space is known to hold a value, the expected one holds
            // a value as well.
            ASSERT_EQ(space.has_value(), cases[i].expected.has_value());
            if (!space) continue;
            EXPECT_EQ(space->name, cases[i].expected->name);
            EXPECT_EQ(space->components, cases[i].expected->components);
            EXPECT_EQ(space->base_components, cases[i].expected->base_components);
            EXPECT_EQ(space->palette, cases[i].expected->palette);
        }
    });
}

TEST(PdfImages, PageImageObjects) {
    WorkFolder work;
    FigurePdf pdf;
    H a = pdf.grey_image(200, 200), b = pdf.grey_image(200, 200), inherited = pdf.grey_image(200, 200);
    std::vector<H> nested;  // the image inside forms 1, 2, 3 and 4 levels deep
    for (int depth = 1; depth <= 4; ++depth) nested.push_back(pdf.grey_image(200, 200));
    // The forms are built from the inside out, since each one takes the next as an entry in its
    // resources.
    H innermost = pdf.form({{"I", nested[3]}});
    H level3 = pdf.form({{"I", nested[2]}, {"F", innermost}});
    H level2 = pdf.form({{"I", nested[1]}, {"F", level3}});
    H level1 = pdf.form({{"I", nested[0]}, {"F", level2}});
    H looping = pdf.form({});
    // A form can only refer to itself once it exists, so this entry is added afterwards. A search
    // that did not notice the loop would keep going round it.
    looping.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Self", looping);
    looping.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/B", b);
    H not_an_image = pdf.qpdf().newStream(std::string("x"));
    // The subtype is neither an image nor a form, so this entry must be passed over.
    not_an_image.getDict().replaceKey("/Subtype", name("/PS"));

    // The names are deliberately out of order here; the result follows the sorted names, not this
    // list.
    pdf.add_page({{"Z", b}, {"A", a}, {"Forms", level1}, {"Loop", looping}, {"PS", not_an_image}});
    pdf.add_page();  // owns nothing: only the inherited image
    // These resources belong to the page tree and are shared by both pages. "A" is the same object
    // as on the first page, so there it must be listed only once.
    pdf.set_tree_resources({{"T", inherited}, {"A", a}});

    reopened(pdf, work, [&](QPDF& document, const std::vector<H>& pages) {
        // The writer renumbers objects: find the images again through the reopened file.
        auto xobject = [](H owner, const char* key) {
            // A form is a stream and keeps its resources in the stream's dictionary, while a page
            // or the page tree is a plain dictionary.
            H resources = owner.isStream() ? owner.getDict().getKey("/Resources") : owner.getKey("/Resources");
            return resources.getKey("/XObject").getKey(key);
        };
        // The three handles follow the "F" entries inwards: forms is the outermost form, level2
        // lies inside it and level3 inside that.
        H forms = xobject(pages.at(0), "/Forms");
        H level2 = xobject(forms, "/F");
        H level3 = xobject(level2, "/F");
        H tree = document.getRoot().getKey("/Pages");
        // Names sort, so the forms' "F" comes before their "I"; the form
        // three deep is not entered, the looping one once, "Z" repeats "B".
        std::vector<QPDFObjGen> expected{
            xobject(pages[0], "/A").getObjGen(), xobject(level3, "/I").getObjGen(), xobject(level2, "/I").getObjGen(),
            xobject(forms, "/I").getObjGen(),    xobject(pages[0], "/Z").getObjGen(), xobject(tree, "/T").getObjGen(),
        };
        // The page's own images come first and those of the page tree last. The image of the
        // fourth form is absent because forms are entered at most three deep.
        EXPECT_EQ(page_image_objects(document, pages[0]), expected);
        EXPECT_EQ(page_image_objects(document, pages.at(1)),
                  (std::vector<QPDFObjGen>{xobject(tree, "/A").getObjGen(), xobject(tree, "/T").getObjGen()}));

        // The list is not empty at the start: new images are added behind what is already there.
        std::vector<QPDFObjGen> found{xobject(forms, "/I").getObjGen()};
        // The 2 is the depth of the form whose resources are passed in. From there level3 is at
        // depth 3 and is entered, and the form inside it, at depth 4, is not.
        page_image_xobjects(document, level2.getDict().getKey("/Resources"), 2, found);
        EXPECT_EQ(found, (std::vector<QPDFObjGen>{xobject(forms, "/I").getObjGen(), xobject(level3, "/I").getObjGen(),
                                                  xobject(level2, "/I").getObjGen()}));
    });
}

}  // namespace pdf_images_test
