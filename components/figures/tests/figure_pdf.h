// PDF files with chosen images, built through qpdf: image XObjects of any
// size, colour space, filter chain and content, forms nesting them, and
// pages that own them or inherit them from the page tree. Streams are
// written exactly as built (no recompression). Also the encoders the images
// need (Flate, LZW) and a PNG reader to check what the program wrote.
#pragma once

#include <png.h>
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace figures_test {

inline std::string flate(std::string_view bytes) {
    Pl_Buffer out("flate out");
    Pl_Flate deflate("flate", &out, Pl_Flate::a_deflate);
    deflate.write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    deflate.finish();
    auto buffer = out.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// LZW as PDF decoders read it: 9-bit codes, most significant bit first,
// every byte a literal, a clear code often enough that the code width never
// grows, and the end-of-data code.
inline std::string lzw(std::string_view bytes) {
    std::string out;
    std::uint32_t bits = 0;
    int pending = 0;
    auto put = [&](std::uint32_t code) {
        bits = bits << 9 | code;
        pending += 9;
        while (pending >= 8) {
            out += static_cast<char>(bits >> (pending - 8) & 0xff);
            pending -= 8;
        }
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 200 == 0) put(256);
        put(static_cast<unsigned char>(bytes[i]));
    }
    put(257);
    if (pending > 0) out += static_cast<char>(bits << (8 - pending) & 0xff);
    return out;
}

// `size` bytes running through every value, so any sample has full contrast.
inline std::string ramp(size_t size) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i * 7 % 256);
    return out;
}

// `size` bytes between `low` and `low + spread`.
inline std::string narrow(size_t size, int low, int spread) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(low + static_cast<int>(i % (spread + 1)));
    return out;
}

struct ImageSpec {
    long long width = 200;
    long long height = 200;
    QPDFObjectHandle color_space = QPDFObjectHandle::newName("/DeviceGray");
    std::optional<long long> bits = 8;
    QPDFObjectHandle filter = QPDFObjectHandle::newNull();
    std::string data;          // the stream's bytes as stored (already encoded)
    std::string extra_entries;  // more dictionary entries, as PDF text
};

using XObjects = std::vector<std::pair<std::string, QPDFObjectHandle>>;

class FigurePdf {
public:
    FigurePdf() { pdf_.emptyPDF(); }

    QPDF& qpdf() { return pdf_; }

    QPDFObjectHandle image(const ImageSpec& spec) {
        QPDFObjectHandle stream = pdf_.newStream();
        QPDFObjectHandle dict = QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image " + spec.extra_entries + " >>");
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(spec.width));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(spec.height));
        QPDFObjectHandle space = spec.color_space;  // qpdf's queries are not const
        if (!space.isNull()) dict.replaceKey("/ColorSpace", space);
        if (spec.bits) dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(*spec.bits));
        stream.replaceDict(dict);
        stream.replaceStreamData(spec.data, spec.filter, QPDFObjectHandle::newNull());
        return stream;
    }

    // A grey image with full contrast, stored without a filter.
    QPDFObjectHandle grey_image(long long width, long long height) {
        ImageSpec spec;
        spec.width = width;
        spec.height = height;
        spec.data = ramp(static_cast<size_t>(width * height));
        return image(spec);
    }

    // An ICC profile stream; no /N when `n` is empty.
    QPDFObjectHandle icc_profile(std::optional<long long> n) {
        QPDFObjectHandle stream = pdf_.newStream(std::string("profile"));
        if (n) stream.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(*n));
        return stream;
    }

    QPDFObjectHandle resources(const XObjects& xobjects) {
        QPDFObjectHandle entries = QPDFObjectHandle::newDictionary();
        for (auto [name, object] : xobjects) entries.replaceKey("/" + name, object);
        QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
        dict.replaceKey("/XObject", entries);
        return dict;
    }

    QPDFObjectHandle form(const XObjects& xobjects) {
        QPDFObjectHandle stream = pdf_.newStream(draw_all(xobjects));
        QPDFObjectHandle dict = stream.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        dict.replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 1 1]"));
        dict.replaceKey("/Resources", resources(xobjects));
        return stream;
    }

    // A 300 by 300 point page that draws its images; without own resources
    // when `xobjects` is empty.
    QPDFObjectHandle add_page(const XObjects& xobjects = {}) {
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 300 300] >>");
        if (!xobjects.empty()) page.replaceKey("/Resources", resources(xobjects));
        page.replaceKey("/Contents", pdf_.newStream(draw_all(xobjects)));
        page = pdf_.makeIndirectObject(page);
        pdf_.addPage(page, false);
        return page;
    }

    // Resources on the root of the page tree, inherited by every page; call
    // after the pages are added.
    void set_tree_resources(const XObjects& xobjects) {
        pdf_.getRoot().getKey("/Pages").replaceKey("/Resources", resources(xobjects));
    }

    void write(const std::filesystem::path& path) {
        QPDFWriter writer(pdf_, path.c_str());
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setStaticID(true);
        writer.write();
    }

private:
    static std::string draw_all(const XObjects& xobjects) {
        std::string content;
        for (const auto& [name, object] : xobjects) content += "q 100 0 0 100 100 100 cm /" + name + " Do Q\n";
        return content;
    }

    QPDF pdf_;
};

struct DecodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 0;
    std::string pixels;
};

// The PNG's size, channel count and 8-bit pixels as stored; none when it
// does not decode.
inline std::optional<DecodedPng> decode_png(std::string_view bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    DecodedPng png;
    png.width = image.width;
    png.height = image.height;
    png.components = PNG_IMAGE_SAMPLE_CHANNELS(image.format);
    bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    if ((image.format & PNG_FORMAT_FLAG_ALPHA) != 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    png.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, png.pixels.data(), 0, nullptr)) return std::nullopt;
    return png;
}

}  // namespace figures_test
