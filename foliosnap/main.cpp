// foliosnap: renders one PDF page to a PNG file, or prints a PDF's page count.
//
// The whole interface is the environment (read once at start), the output
// file or standard output, and the exit status: 0 on success, 1 on any
// failure, with no message of its own. It takes no arguments, reads no input
// and writes nothing but the requested file, which is replaced only by a
// complete PNG (written to a temporary file beside it, then renamed).
#include <cairo.h>
#include <glib.h>
#include <poppler.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/durable_write.h"

namespace {

constexpr double kDefaultWidth = 1800;
constexpr double kMinimumWidth = 1200;
// A bound on the bitmap: an absurd dpi must not allocate gigabytes.
constexpr double kMaximumWidth = 10000;
// The largest image side cairo can hold.
constexpr double kMaximumHeight = 32767;

std::optional<std::string_view> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

// A signed decimal integer: an optional "+" or "-", then ASCII digits only.
std::optional<std::int64_t> parse_integer(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        int digit = c - '0';
        // Accumulate towards the sign so that the most negative value fits.
        if (negative) {
            if (value < (INT64_MIN + digit) / 10) return std::nullopt;
            value = value * 10 - digit;
        } else {
            if (value > (INT64_MAX - digit) / 10) return std::nullopt;
            value = value * 10 + digit;
        }
    }
    return value;
}

// A decimal floating-point number, the whole text, with an optional sign.
std::optional<double> parse_number(std::string_view text) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

cairo_status_t append_png_chunk(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Encodes the surface and writes it durably onto `output` through a new
// temporary file beside it, which is removed on any failure.
bool write_png_atomically(cairo_surface_t* surface, const std::string& output) {
    std::string png;
    if (cairo_surface_write_to_png_stream(surface, append_png_chunk, &png) != CAIRO_STATUS_SUCCESS) return false;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const std::string temporary =
        output + "." + std::to_string(::getpid()) + "-" +
        std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + ".tmp";
    if (common::write_file_durably(temporary, png, output)) return true;
    ::unlink(temporary.c_str());
    return false;
}

int run() {
    auto pdf_path = env("QUORINDEL_FIGURE_PDF");
    if (!pdf_path) return 1;

    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(std::string(*pdf_path), ec);
    if (ec) return 1;
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
    if (uri == nullptr) return 1;
    PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, nullptr);
    g_free(uri);
    if (document == nullptr) return 1;

    if (env("QUORINDEL_FIGURE_COUNT") == "1") {
        std::printf("%d\n", poppler_document_get_n_pages(document));
        g_object_unref(document);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    auto output = env("QUORINDEL_FIGURE_OUTPUT");
    auto page_text = env("QUORINDEL_FIGURE_PAGE");
    std::optional<std::int64_t> page_number = page_text ? parse_integer(*page_text) : std::nullopt;
    if (!output || !page_number || *page_number < 1 || *page_number > poppler_document_get_n_pages(document)) {
        g_object_unref(document);
        return 1;
    }

    PopplerPage* page = poppler_document_get_page(document, static_cast<int>(*page_number - 1));
    g_object_unref(document);
    if (page == nullptr) return 1;

    // The crop box as displayed (rotation applied), which is what rendering draws.
    double crop_width = 0, crop_height = 0;
    poppler_page_get_size(page, &crop_width, &crop_height);
    if (!(crop_width > 0) || !(crop_height > 0)) {
        g_object_unref(page);
        return 1;
    }

    double target_width = kDefaultWidth;
    auto dpi_text = env("QUORINDEL_FIGURE_DPI");
    std::optional<double> dpi = dpi_text ? parse_number(*dpi_text) : std::nullopt;
    if (dpi && *dpi > 0) target_width = std::max(std::round(crop_width * *dpi / 72.0), kMinimumWidth);
    double target_height = target_width * crop_height / crop_width;
    if (!(target_width <= kMaximumWidth) || !(target_height <= kMaximumHeight)) {
        g_object_unref(page);
        return 1;
    }

    int pixel_width = static_cast<int>(target_width);
    int pixel_height = std::max(1, static_cast<int>(std::lround(target_height)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pixel_width, pixel_height);
    bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        cairo_t* cr = cairo_create(surface);
        // Transparent pages come out on white, as paper does.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_scale(cr, pixel_width / crop_width, pixel_height / crop_height);
        poppler_page_render(page, cr);
        ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    g_object_unref(page);
    ok = ok && write_png_atomically(surface, std::string(*output));
    cairo_surface_destroy(surface);
    return ok ? 0 : 1;
}

}  // namespace

int main() { return run(); }

// fontconfig keeps a little of its parsed configuration for the life of the
// process (pages with unembedded fonts load it); that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
