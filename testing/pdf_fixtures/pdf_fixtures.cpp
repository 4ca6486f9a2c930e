/*
 * Writes small PDF files for tests and reads the size of a PNG picture. Blank and scanned pages
 * are drawn with cairo, while the cropped page is put together as PDF text by hand, so that its
 * two boxes are set exactly. The scanned page takes two passes: Pango draws the text into a
 * bitmap, and that bitmap alone is painted onto the page. The writers report failure through their
 * result, and the functions share no state.
 */
#include "pdf_fixtures/pdf_fixtures.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace fixtures {

bool write_blank_pdf(const std::filesystem::path& path, const std::vector<std::pair<double, double>>& sizes) {
    // The surface needs a size when it is created, and that is taken from the first page.
    if (sizes.empty()) return false;
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), sizes[0].first, sizes[0].second);
    cairo_t* cr = cairo_create(surface);
    for (const auto& [width, height] : sizes) {
        // The size applies to the current page and has to be set before it is emitted by
        // cairo_show_page. For the first page this repeats the size given at creation.
        cairo_pdf_surface_set_size(surface, width, height);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    // Finishing writes the rest of the file, so the status is read after it to catch late write
    // errors, and before the surface is destroyed.
    bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

bool write_cropped_pdf(const std::filesystem::path& path, double media_width, double crop_left, double crop_right,
                       double height) {
    char content[128];
    // Sets black and fills one rectangle given as x, y, width and height, so the right edge
    // becomes a width: a crop from 100 to 500 on a page 800 high gives "0 g 100 0 400 800 re f".
    std::snprintf(content, sizeof content, "0 g %g 0 %g %g re f\n", crop_left, crop_right - crop_left, height);
    std::string stream = content;
    // An object's number is its index plus one, and the references "2 0 R", "3 0 R" and "4 0 R"
    // depend on this order. The empty third entry keeps the place of the page, which is filled in
    // below.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream",
    };
    char page[256];
    std::snprintf(page, sizeof page,
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %g %g] /CropBox [%g 0 %g %g] /Contents 4 0 R >>",
                  media_width, height, crop_left, crop_right, height);
    objects[2] = page;

    std::ostringstream out;
    out << "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object's header is written, because the cross-reference
        // table must point at the object number itself.
        offsets.push_back(static_cast<std::size_t>(out.tellp()));
        out << i + 1 << " 0 obj\n" << objects[i] << "\nendobj\n";
    }
    std::size_t xref = static_cast<std::size_t>(out.tellp());
    // The count is one higher than the number of objects because entry 0, the head of the free
    // list, comes first.
    out << "xref\n0 " << objects.size() + 1 << "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        // PDF fixes each entry at 20 bytes, including the space before the newline: 10 digits, 5
        // digits, the letter, three spaces and the line end.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out << line;
    }
    out << "trailer\n<< /Size " << objects.size() + 1 << " /Root 1 0 R >>\nstartxref\n" << xref << "\n%%EOF\n";
    std::ofstream file(path, std::ios::binary);
    file << out.str();
    // Flushing here brings out a write error while it can still be returned; a file that could not
    // be opened also gives false.
    return static_cast<bool>(file.flush());
}

bool write_scanned_text_pdf(const std::filesystem::path& path, double width, double height, const std::string& text,
                            const std::string& font) {
    constexpr double kScale = 300.0 / 72.0;
    // The fraction is cut off: a width of 595 points gives 2479.17, so 2479 pixels.
    int pixel_width = static_cast<int>(width * kScale);
    int pixel_height = static_cast<int>(height * kScale);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_A8, pixel_width, pixel_height);
    cairo_t* cr = cairo_create(image);
    // From here on, positions and font sizes are in points, though the picture has 300 pixels to
    // the inch.
    cairo_scale(cr, kScale, kScale);
    // A font map of its own, released below, so nothing outlives the call.
    PangoFontMap* font_map = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(font_map);
    pango_cairo_update_context(cr, context);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* description = pango_font_description_from_string(font.c_str());
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    // Leaves a margin of 36 points on both sides, matching the start position below; longer lines
    // wrap. Pango measures in units of 1/PANGO_SCALE.
    pango_layout_set_width(layout, static_cast<int>((width - 72) * PANGO_SCALE));
    pango_layout_set_text(layout, text.c_str(), -1);
    cairo_move_to(cr, 36, 36);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    g_object_unref(context);
    g_object_unref(font_map);
    cairo_destroy(cr);
    // Pending drawing must reach the pixels before the picture is used as a mask.
    cairo_surface_flush(image);

    // Ink as alpha: white paper, the picture's coverage painted black.
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width, height);
    cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Undoes the enlargement, so that one picture pixel covers 72/300 of a point and the picture
    // fills the page.
    cairo_scale(cr, 1 / kScale, 1 / kScale);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_mask_surface(cr, image, 0, 0);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    // Both surfaces are checked, since an error in the picture is a failure of the page as well;
    // this must come before either is destroyed.
    bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && cairo_surface_status(image) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    cairo_surface_destroy(image);
    return ok;
}

std::pair<int, int> png_size(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    // The 24 bytes cover the signature (8), the first chunk's length and type (4 + 4), and the
    // width and height (4 + 4). A shorter file fails the read and gives (0, 0).
    unsigned char header[24] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return {0, 0};
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (int i = 0; i < 8; ++i)
        if (header[i] != kSignature[i]) return {0, 0};
    // PNG stores numbers with the highest byte first: 00 00 09 AF gives 9 * 256 + 175 = 2479.
    auto be32 = [&](int at) {
        return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3];
    };
    return {be32(16), be32(20)};
}

}  // namespace fixtures

// fontconfig keeps a little of its parsed configuration for the life of the
// process; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
