// The image objects of a PDF page and the rules that make one a figure.
//
// A page's images are the Image XObjects of its resources (its own, then
// those inherited from the page tree, nearest first) and of the forms in
// them, followed three forms deep. An image is a figure when it is large
// enough, neither a sliver nor a mask, in a colour space this program can
// write, and not flat: a JPEG is kept as its bytes, anything else decoded
// and written as PNG.
//
// Every function takes the document, which only the caller's thread uses.
// Entries that cannot be read are skipped; nothing throws.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runtime::figures {

struct ImageColorSpace {
    std::string name;  // "DeviceGray", "DeviceRGB", "DeviceCMYK", "ICCBased", "Indexed", ...
    std::int64_t components = 0;
    // "Indexed" only: the base space's component count and the palette.
    std::int64_t base_components = 0;
    std::string palette;
};

// One image ready to be written as a figure.
struct PageImage {
    std::string bytes;
    std::string extension;  // "jpg" or "png"
    std::int64_t width = 0;  // the PDF's Width and Height
    std::int64_t height = 0;
};

// The page's image objects without repeats, in resource order.
std::vector<QPDFObjGen> page_image_objects(QPDF& document, QPDFObjectHandle page);

// Adds to `found` the image objects of one resources dictionary (or a
// stream's dictionary) not already in it, looking into forms while `depth`
// is below 3. Only indirect XObjects count.
void page_image_xobjects(QPDF& document, QPDFObjectHandle resources, unsigned depth, std::vector<QPDFObjGen>& found);

// The image's ColorSpace as this program understands it; none for a space it
// cannot write (Lab, Separation, DeviceN, a malformed entry, ...).
std::optional<ImageColorSpace> read_image_color_space(QPDF& document, QPDFObjectHandle image_dictionary);

// The image `id` as a figure, or none when a rule rejects it.
std::optional<PageImage> figure_image(QPDF& document, QPDFObjGen id);

}  // namespace runtime::figures
