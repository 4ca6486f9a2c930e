/*
 * Finds the image streams reachable from a page's resources and turns those suited to be figures
 * into JPEG or PNG bytes. The search yields object ids, which are then passed one at a time to the
 * extraction with the same document, since an id has meaning just within its own file. Extraction
 * checks size and mask, reads the colour space, and then either hands over a JPEG stream as stored
 * or decodes, samples and re-encodes the pixels as PNG. Unreadable objects are skipped, so one
 * damaged entry does not lose the rest of the page.
 */
#include "figures/pdf_images.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <span>

#include "ingest/pdf_objects.h"
#include "figures/page_figure_steps.h"
#include "figures/png_encode.h"

namespace runtime::figures {
namespace {

// Page resources are depth 0, so a walk from there enters forms at depths 0, 1 and 2. Images at
// depth 3 are still found, but forms there are not opened.
constexpr unsigned kMaxFormDepth = 3;
constexpr std::int64_t kMinWidth = 140;
constexpr std::int64_t kMinHeight = 100;
// Applies on top of the side limits: 140 x 100 meets both of those but has an area of 14,000 and
// is refused, while 200 x 200 just passes.
constexpr std::int64_t kMinArea = 40'000;
constexpr std::int64_t kMaxArea = 40'000'000;
constexpr std::int64_t kMaxAspect = 6;
constexpr int kMinContrast = 40;

// State of one search. The result list belongs to the caller and must outlive the walk; the set
// mirrors its ids so that duplicates are found without scanning the list.
struct Walk {
    std::vector<QPDFObjGen>& found;
    std::set<QPDFObjGen> seen;
    // Forms already walked, with the smallest depth they were walked at: a
    // walk at the same depth or deeper finds nothing new, and skipping it
    // keeps forms that refer to one another from taking exponential time.
    std::map<QPDFObjGen, unsigned> forms;
};

std::string name_of(QPDFObjectHandle name) {
    std::string text = name.getName();
    if (!text.empty() && text.front() == '/') text.erase(0, 1);
    return text;
}

// Appends images in the sorted order of their resource names, not the order in which the page
// draws them, with a form's images placed where the form's name falls.
void walk_xobjects(Walk& walk, QPDFObjectHandle resources, unsigned depth) {
    std::map<std::string, QPDFObjectHandle> entries;
    try {
        auto dict = ingest::dictionary_of(resources);
        if (!dict) return;
        auto xobjects = ingest::dictionary_of(dict->getKey("/XObject"));
        if (!xobjects) return;
        entries = xobjects->getDictAsMap();
    } catch (const std::exception&) {
        return;
    }
    for (auto& [key, value] : entries) {
        try {
            // The result is a list of object ids, and a direct value has none to give.
            if (!value.isIndirect() || !value.isStream()) continue;
            QPDFObjectHandle dict = value.getDict();
            QPDFObjectHandle subtype = dict.getKey("/Subtype");
            if (!subtype.isName()) continue;
            std::string kind = subtype.getName();
            QPDFObjGen id = value.getObjGen();
            if (kind == "/Image") {
                // An image used under several names or in several forms is kept at its first
                // position.
                if (walk.seen.insert(id).second) walk.found.push_back(id);
            } else if (kind == "/Form" && depth < kMaxFormDepth) {
                auto walked = walk.forms.find(id);
                // A form first met at depth 2 and later at depth 0 is walked again, because from
                // the smaller depth its nested forms can be followed further.
                if (walked != walk.forms.end() && walked->second <= depth) continue;
                // Recorded before the recursion, so a form that contains itself comes back at a
                // greater depth and is skipped.
                walk.forms[id] = depth;
                walk_xobjects(walk, dict.getKey("/Resources"), depth + 1);
            }
        } catch (const std::exception&) {
            // An entry that cannot be read holds no image.
        }
    }
}

std::optional<std::int64_t> stream_components(QPDFObjectHandle stream) {
    if (!stream.isStream()) return std::nullopt;
    QPDFObjectHandle n = stream.getDict().getKey("/N");
    // A profile stream without an integer /N is taken as RGB.
    return n.isInteger() ? n.getIntValue() : 3;
}

// Reads an array of the form [/Indexed base highest-index lookup]. The highest index is not used;
// the length of the palette limits the indexes when they are expanded.
std::optional<ImageColorSpace> indexed_space(const std::vector<QPDFObjectHandle>& items) {
    if (items.size() < 4) return std::nullopt;
    // One component, because a pixel is stored as a single index; the base count says how many
    // bytes its palette entry has.
    ImageColorSpace space{"Indexed", 1, 0, {}};
    QPDFObjectHandle base = items[1];
    if (base.isName()) {
        std::string name = name_of(base);
        if (name == "DeviceRGB") space.base_components = 3;
        else if (name == "DeviceGray") space.base_components = 1;
        else return std::nullopt;
    } else if (base.isArray() && base.getArrayNItems() >= 2) {
        // Needs a stream as the second item, as ICCBased has. A CalRGB base has a dictionary there
        // and is refused.
        auto count = stream_components(base.getArrayItem(1));
        if (!count || (*count != 1 && *count != 3)) return std::nullopt;
        space.base_components = *count;
    } else {
        return std::nullopt;
    }
    QPDFObjectHandle lookup = items[3];
    // The palette may be a string in the array or a separate stream, which is decoded and copied
    // so that it outlives its buffer.
    if (lookup.isString()) {
        space.palette = lookup.getStringValue();
    } else if (lookup.isStream()) {
        auto data = lookup.getStreamData(qpdf_dl_generalized);
        space.palette.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    } else {
        return std::nullopt;
    }
    return space;
}

std::optional<ImageColorSpace> array_space(QPDFObjectHandle array) {
    std::vector<QPDFObjectHandle> items = array.getArrayAsVector();
    if (items.empty() || !items[0].isName()) return std::nullopt;
    std::string family = name_of(items[0]);
    if (family == "CalGray") return ImageColorSpace{family, 1};
    if (family == "CalRGB") return ImageColorSpace{family, 3};
    if (family == "ICCBased") {
        if (items.size() < 2) return std::nullopt;
        auto count = stream_components(items[1]);
        if (!count) return std::nullopt;
        // Reported under the CMYK name, so that callers refuse a four-component profile just as
        // they do plain CMYK.
        if (*count == 4) return ImageColorSpace{"DeviceCMYK", 4};
        return ImageColorSpace{"ICCBased", *count};
    }
    if (family == "Indexed") return indexed_space(items);
    return std::nullopt;
}

bool passes_size_rules(std::int64_t width, std::int64_t height) {
    if (width < kMinWidth || height < kMinHeight) return false;
    std::int64_t area = 0;
    // The product is checked for overflow first, since the sides come straight from the file and
    // may be huge.
    if (__builtin_mul_overflow(width, height, &area) || area > kMaxArea) return false;
    // Both sides are at most kMaxArea / 100 here, so these cannot overflow.
    return height <= kMaxAspect * width && area >= kMinArea && width <= kMaxAspect * height;
}

// A view, not a copy: the buffer must stay alive for as long as the span is used.
std::span<const std::uint8_t> bytes_of(const Buffer& buffer) {
    return {buffer.getBuffer(), buffer.getSize()};
}

// Each index byte replaced by its palette entry; none when an index points
// past the palette's end.
std::optional<std::vector<std::uint8_t>> expand_palette(std::span<const std::uint8_t> indexes, std::uint64_t pixels,
                                                        const ImageColorSpace& space) {
    auto entry_size = static_cast<size_t>(space.base_components);
    // Data past the last pixel is ignored. Too little data gives a short result, which the
    // caller's length check then refuses.
    size_t count = static_cast<size_t>(std::min<std::uint64_t>(indexes.size(), pixels));
    std::vector<std::uint8_t> out;
    out.reserve(count * entry_size);
    for (size_t i = 0; i < count; ++i) {
        // With an RGB base, index 5 starts at byte 15 and needs bytes 15 to 17, so the palette
        // must hold at least 18 bytes.
        size_t start = indexes[i] * entry_size;
        if (start + entry_size > space.palette.size()) return std::nullopt;
        for (size_t k = 0; k < entry_size; ++k) out.push_back(static_cast<std::uint8_t>(space.palette[start + k]));
    }
    return out;
}

// Handles images whose samples can be unpacked without loss. The size rules must have passed
// already, as they keep the pixel count within 40,000,000 and above zero.
std::optional<PageImage> png_page_image(QPDFObjectHandle image, const std::vector<std::string>& filters,
                                   const ImageColorSpace& space, std::int64_t width, std::int64_t height) {
    for (const std::string& filter : filters) {
        // An empty filter list passes, as the data is then stored uncompressed. A chain such as
        // Flate followed by DCT is refused here.
        if (filter != "FlateDecode" && filter != "LZWDecode") return std::nullopt;
    }
    QPDFObjectHandle bits = image.getDict().getKey("/BitsPerComponent");
    // A missing or non-integer entry is treated as 8 bits; the code below takes one byte for one
    // sample.
    if (bits.isInteger() && bits.getIntValue() != 8) return std::nullopt;
    if (space.components == 4) return std::nullopt;

    auto decoded = image.getStreamData(qpdf_dl_generalized);
    std::span<const std::uint8_t> data = bytes_of(*decoded);
    std::int64_t components = space.components;
    auto pixels = static_cast<std::uint64_t>(width * height);
    std::vector<std::uint8_t> expanded;
    if (space.name == "Indexed") {
        auto colours = expand_palette(data, pixels, space);
        if (!colours) return std::nullopt;
        expanded = std::move(*colours);
        // The span now points into the expanded vector, which is declared outside this block so
        // that it lives until the encoding.
        data = expanded;
        components = space.base_components;
    }
    // Only grey and RGB can be written; this also keeps the length below in range.
    if (components != 1 && components != 3) return std::nullopt;
    std::uint64_t expected = static_cast<std::uint64_t>(components) * pixels;
    // Short data is refused because the encoder is given exactly this many bytes; surplus bytes at
    // the end are cut off there.
    if (data.size() < expected) return std::nullopt;

    std::vector<std::uint8_t> sample = image_sample(data, expected);
    auto [low, high] = std::minmax_element(sample.begin(), sample.end());
    // Drops nearly flat pictures: sampled values from 200 to 230 differ by 30 and fail, 100 to 140
    // differ by 40 and pass. The empty test comes first, since an empty sample has no extremes to
    // dereference.
    if (sample.empty() || *high - *low < kMinContrast) return std::nullopt;

    auto png = encode_png(data.first(static_cast<size_t>(expected)), static_cast<std::uint32_t>(width),
                          static_cast<std::uint32_t>(height), static_cast<int>(components));
    if (!png) return std::nullopt;
    return PageImage{std::move(*png), "png", width, height};
}

}  // namespace

void page_image_xobjects(QPDF& /*document*/, QPDFObjectHandle resources, unsigned depth,
                         std::vector<QPDFObjGen>& found) {
    // The set starts with the ids already in the list, so repeated calls with one list add no
    // image twice.
    Walk walk{found, {found.begin(), found.end()}, {}};
    walk_xobjects(walk, resources, depth);
}

std::vector<QPDFObjGen> page_image_objects(QPDF& /*document*/, QPDFObjectHandle page) {
    std::vector<QPDFObjGen> found;
    ingest::PageResources resources;
    try {
        resources = ingest::page_resources(page);
    } catch (const std::exception&) {
        return found;
    }
    // One walk serves the page's own resources and the inherited ones, so an image named in both
    // is listed once, with the own ones first.
    Walk walk{found, {}, {}};
    if (resources.own) walk_xobjects(walk, *resources.own, 0);
    for (const QPDFObjectHandle& inherited : resources.inherited) walk_xobjects(walk, inherited, 0);
    return found;
}

// Returns nothing for a space it does not handle, such as Separation or Pattern, and the image is
// then left out.
std::optional<ImageColorSpace> read_image_color_space(QPDF& /*document*/, QPDFObjectHandle image_dictionary) {
    try {
        QPDFObjectHandle space = image_dictionary.getKey("/ColorSpace");
        if (space.isName()) {
            std::string name = name_of(space);
            if (name == "DeviceGray" || name == "CalGray") return ImageColorSpace{name, 1};
            if (name == "DeviceRGB" || name == "CalRGB") return ImageColorSpace{name, 3};
            if (name == "DeviceCMYK") return ImageColorSpace{name, 4};
            return std::nullopt;
        }
        if (space.isArray()) return array_space(space);
    } catch (const std::exception&) {
        // A colour space that cannot be read is not understood.
    }
    return std::nullopt;
}

std::optional<PageImage> figure_image(QPDF& document, QPDFObjGen id) {
    try {
        QPDFObjectHandle image = document.getObject(id);
        if (!image.isStream()) return std::nullopt;
        QPDFObjectHandle dict = image.getDict();
        QPDFObjectHandle width = dict.getKey("/Width");
        QPDFObjectHandle height = dict.getKey("/Height");
        if (!width.isInteger() || !height.isInteger()) return std::nullopt;
        // The size test needs just the dictionary, so small or oversized images are dropped before
        // their streams are decoded.
        if (!passes_size_rules(width.getIntValue(), height.getIntValue())) return std::nullopt;
        QPDFObjectHandle mask = dict.getKey("/ImageMask");
        // A stencil mask marks where to paint and has no colours of its own, so it makes no
        // picture by itself.
        if (mask.isBool() && mask.getBoolValue()) return std::nullopt;

        std::vector<std::string> filters = filter_names(dict.getKey("/Filter"));
        auto space = read_image_color_space(document, dict);
        if (!space) return std::nullopt;
        // With DCTDecode as the sole filter, the stored bytes already form a JPEG file, so they
        // are passed on undecoded with no loss of quality. The contrast test does not apply on
        // this path.
        if (filters.size() == 1 && filters[0] == "DCTDecode") {
            if (space->name == "DeviceCMYK" || space->components == 4) return std::nullopt;
            auto raw = image.getRawStreamData();
            return PageImage{std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()), "jpg",
                             width.getIntValue(), height.getIntValue()};
        }
        return png_page_image(image, filters, *space, width.getIntValue(), height.getIntValue());
    } catch (const std::exception&) {
        return std::nullopt;  // an image that cannot be read is no figure
    }
}

}  // namespace runtime::figures
