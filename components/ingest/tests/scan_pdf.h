// A "scanned" PDF page as scanners write it: one grey-scale Image XObject in
// the page's own resources, drawn over the whole page, and no text layer.
// The picture shows `text` set with Pango at 150 dpi. `text_layer`, when
// given, is shown invisibly (as OCR tools leave a text layer) in a font
// named `text_font`.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "ingest/tests/mini_pdf.h"

namespace ingest_test {

// `text_layer` goes into a PDF string literal unescaped, so it must not contain parentheses or
// backslashes. It need not match `text`, which lets a test give a page a wrong or garbled text
// layer.
inline void write_scan_pdf(const std::filesystem::path& path, const std::string& text,
                           const std::string& font = "DejaVu Serif 18", double width_pt = 612,
                           double height_pt = 396, const std::string& text_layer = "",
                           const std::string& text_font = "Helvetica") {
    // A point is 1/72 inch, so the default 612 by 396 points becomes 1275 by 825 pixels. Fractions
    // are cut off.
    const int width = static_cast<int>(width_pt * 150 / 72);
    const int height = static_cast<int>(height_pt * 150 / 72);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // A new image surface starts out as zero bytes, which is black in this format, so black text
    // would not show without the white fill.
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, width / 10.0, height / 10.0);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_from_string(font.c_str());
    // The description holds its size in points, while an absolute size is in device units, here
    // pixels. An 18 point font becomes 37.5 pixels, whatever resolution Pango assumes by default.
    pango_font_description_set_absolute_size(description,
                                             pango_font_description_get_size(description) * 150.0 / 72.0);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, text.c_str(), -1);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(description);
    g_object_unref(layout);
    // Pending drawing must reach memory before the pixels are read directly.
    cairo_surface_flush(surface);

    std::string pixels;
    pixels.reserve(static_cast<size_t>(width) * height);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Rows are `stride` bytes apart, which may be more than the 4 bytes per pixel need. On a
    // little-endian machine a pixel is stored as blue, green, red and an unused byte. One channel
    // is enough for black text on white.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels += static_cast<char>(data[y * stride + x * 4 + 1]);  // green
    // `data` points into the surface, so it can only be released once the pixels are copied.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);

    MiniPdf pdf;
    // The samples are stored without a filter, one byte per pixel, so /Length equals width times
    // height: 1,051,875 for the default page.
    int image = pdf.add(fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceGray "
                                    "/BitsPerComponent 8 /Length {} >>\nstream\n{}\nendstream",
                                    width, height, pixels.size(), pixels));
    // An image is drawn into a unit square, and this matrix stretches the square to the full page.
    std::string content = fmt::format("q {} 0 0 {} 0 0 cm /Im1 Do Q", width_pt, height_pt);
    std::string fonts;
    if (!text_layer.empty()) {
        int font = pdf.add(fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /{} /Encoding /WinAnsiEncoding >>",
                                       text_font));
        fonts = fmt::format(" /Font << /F1 {} 0 R >>", font);
        // Text rendering mode 3 neither fills nor strokes the glyphs, so the words can be
        // extracted but do not alter how the page looks.
        content += fmt::format(" BT 3 Tr /F1 12 Tf 72 72 Td ({}) Tj ET", text_layer);
    }
    int contents = pdf.add(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
    // The string closes the resource dictionary and then continues with /MediaBox and /Contents,
    // so it relies on `flat_pages` placing it unchanged inside the page object.
    pdf.flat_pages({fmt::format("<< /XObject << /Im1 {} 0 R >>{} >> /MediaBox [0 0 {} {}] /Contents {} 0 R", image,
                                fonts, width_pt, height_pt, contents)});
    pdf.write(path);
}

}  // namespace ingest_test
