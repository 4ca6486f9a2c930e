/*
 * Decides whether SVG markup may be drawn, and frees such text from a Markdown fence.
 * svg_markup_allowed checks the encoding and hands the text to a TagReader, which jumps from one
 * '<' to the next and reads a tag, comment or XML declaration there. Element names are looked up
 * in one list, and attributes go to attribute_allowed, which tests the decoded value. The first
 * thing that does not fit ends the read with false; nothing is repaired or removed. The two public
 * functions do not call each other, so stripping the fence is a separate step for the caller.
 */
#include "diagram/svg_markup.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <span>

#include "common/text_case.h"
#include "common/unicode.h"

namespace runtime::diagram {

namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";

// Names are compared exactly, with their case, so "lineargradient" is refused. Elements that run
// code, load files or hold HTML, such as script, image and foreignObject, are absent, and adding a
// name here opens it to every drawing.
constexpr auto kElements = std::to_array<std::string_view>({
    "svg", "g", "defs", "symbol", "use", "title", "desc",
    "path", "rect", "circle", "ellipse", "line", "polyline", "polygon",
    "text", "tspan", "textPath",
    "marker", "linearGradient", "radialGradient", "stop", "pattern", "clipPath", "mask",
    "filter", "feGaussianBlur", "feOffset", "feFlood", "feComposite", "feMerge", "feMergeNode",
    "feBlend", "feColorMatrix", "feDropShadow",
});

// An event handler such as onclick is refused simply by not being listed. A new attribute gets
// just the tests in attribute_allowed, so one that takes an address in another form than url(
// needs a rule there as well.
constexpr auto kAttributes = std::to_array<std::string_view>({
    // Structure and geometry.
    "id", "class", "x", "y", "x1", "y1", "x2", "y2", "cx", "cy", "r", "rx", "ry", "fx", "fy", "fr",
    "width", "height", "d", "points", "dx", "dy", "rotate", "transform", "viewBox", "preserveAspectRatio",
    "version", "xmlns", "xmlns:xlink", "xml:space", "xml:lang", "lang", "pathLength", "textLength",
    "lengthAdjust", "startOffset", "offset", "role", "aria-label", "aria-hidden", "href", "xlink:href",
    // Gradients, markers, patterns, clips, masks and filters.
    "gradientUnits", "gradientTransform", "spreadMethod", "markerWidth", "markerHeight", "markerUnits",
    "refX", "refY", "orient", "patternUnits", "patternContentUnits", "patternTransform", "clipPathUnits",
    "maskUnits", "maskContentUnits", "filterUnits", "primitiveUnits", "in", "in2", "result",
    "stdDeviation", "mode", "operator", "k1", "k2", "k3", "k4", "type", "values",
    // Presentation.
    "fill", "fill-opacity", "fill-rule", "stroke", "stroke-width", "stroke-linecap", "stroke-linejoin",
    "stroke-dasharray", "stroke-dashoffset", "stroke-opacity", "stroke-miterlimit", "opacity", "color",
    "display", "visibility", "overflow", "clip-path", "clip-rule", "mask", "filter", "marker-start",
    "marker-mid", "marker-end", "stop-color", "stop-opacity", "flood-color", "flood-opacity",
    "font-family", "font-size", "font-weight", "font-style", "font-variant", "font-stretch",
    "text-anchor", "dominant-baseline", "alignment-baseline", "baseline-shift", "letter-spacing",
    "word-spacing", "text-decoration", "writing-mode", "direction", "unicode-bidi", "shape-rendering",
    "text-rendering", "color-interpolation", "color-interpolation-filters", "paint-order",
    "vector-effect", "transform-origin", "style",
});

bool listed(std::span<const std::string_view> names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_name_char(char c) {
    // Colon and hyphen belong to a name, so "xlink:href" and "xml-stylesheet" are each read as one
    // name and compared whole.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == ':' || c == '.';
}

// The value with its character and entity references replaced, or nothing
// for a reference XML does not define without a document type.
std::optional<std::string> decode_references(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '&') {
            out += value[i];
            continue;
        }
        std::size_t end = value.find(';', i);
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view ref = value.substr(i + 1, end - i - 1);
        i = end;
        if (ref == "lt") out += '<';
        else if (ref == "gt") out += '>';
        else if (ref == "amp") out += '&';
        else if (ref == "quot") out += '"';
        else if (ref == "apos") out += '\'';
        else if (ref.size() > 1 && ref[0] == '#') {
            // For "&#x23;" ref is "#x23" and digits is "23", read in base 16 as 35, the character
            // '#'. XML knows no capital X here, so "&#X23;" fails as a decimal number.
            bool hex = ref[1] == 'x';
            std::string_view digits = ref.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            // from_chars stops at the first character that is no digit, so the end is compared
            // too: "12a" would otherwise pass as 12.
            if (digits.empty() || error != std::errc() || stop != digits.data() + digits.size() || code > 0x10FFFF) {
                return std::nullopt;
            }
            common::append_utf8(out, static_cast<char32_t>(code));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Every url( in the value names a fragment of this drawing.
bool urls_are_fragments(std::string_view value) {
    // CSS takes url in either case, so the search runs on a lower-case copy.
    std::string lower = common::ascii_lower(value);
    for (std::size_t at = lower.find("url("); at != std::string::npos; at = lower.find("url(", at + 4)) {
        std::size_t i = at + 4;
        while (i < lower.size() && (is_xml_space(lower[i]) || lower[i] == '"' || lower[i] == '\'')) ++i;
        // A url( at the very end of the value is refused too. In "url( '#a')" the space and the
        // quote are skipped and '#' decides.
        if (i >= lower.size() || lower[i] != '#') return false;
    }
    return true;
}

bool attribute_allowed(std::string_view name, std::string_view raw_value) {
    if (!listed(kAttributes, name)) return false;
    // The tests below must see what a browser sees after decoding: "&#35;a" is the link "#a", and
    // a url( could be spelled with references.
    auto value = decode_references(raw_value);
    // A backslash is a CSS escape, which could spell a url( the check misses.
    if (!value || value->find('\\') != std::string::npos) return false;
    if (name == "xmlns") return *value == kSvgNamespace;
    if (name == "xmlns:xlink") return *value == kXlinkNamespace;
    // No white space is skipped, so " #a" is refused.
    if (name == "href" || name == "xlink:href") return value->starts_with('#');
    // Quotes would open CSS strings, which can name outside images.
    if (name == "style" && value->find_first_of("\"'") != std::string::npos) return false;
    return urls_are_fragments(*value);
}

// Reads markup from one '<' on; false at the first thing outside the
// allow-list or not well formed.
class TagReader {
public:
    // Only a view is kept, so the markup must outlive the reader.
    explicit TagReader(std::string_view markup) : text_(markup) {}

    bool read_all() {
        // On success read_construct leaves pos_ after what it read, so the next search cannot find
        // the same '<' again. Markup without a '<' gives true.
        while ((pos_ = text_.find('<', pos_)) != std::string_view::npos) {
            if (!read_construct()) return false;
        }
        return true;
    }

private:
    // pos_ may equal the size, where substr gives an empty view, but must not pass it, or substr
    // throws.
    bool at(std::string_view s) const { return text_.substr(pos_).starts_with(s); }

    void skip_space() {
        while (pos_ < text_.size() && is_xml_space(text_[pos_])) ++pos_;
    }

    std::string_view read_name() {
        std::size_t start = pos_;
        while (pos_ < text_.size() && is_name_char(text_[pos_])) ++pos_;
        return text_.substr(start, pos_ - start);
    }

    // A comment or instruction body must not hold a '<' or '>': an HTML
    // parser ends them at other places than XML does.
    bool skip_to(std::string_view end, std::size_t body_start) {
        std::size_t stop = text_.find(end, body_start);
        if (stop == std::string_view::npos) return false;
        std::string_view body = text_.substr(body_start, stop - body_start);
        if (body.find_first_of("<>") != std::string_view::npos) return false;
        pos_ = stop + end.size();
        return true;
    }

    bool read_construct() {
        // The order of the tests matters: a comment also starts with "<!", which is refused
        // further down.
        if (at("<!--")) {
            std::size_t body = pos_ + 4;
            std::size_t stop = text_.find("-->", body);
            if (stop == std::string_view::npos) return false;
            // XML forbids "--" inside a comment. HTML ends a comment at once on "<!-->"; here the
            // body then begins with '>', which skip_to refuses.
            if (text_.substr(body, stop - body).find("--") != std::string_view::npos) return false;
            return skip_to("-->", body);
        }
        // Only the XML declaration: a style-sheet instruction would load
        // outside files.
        if (at("<?")) {
            pos_ += 2;
            if (read_name() != "xml" || pos_ >= text_.size() || !is_xml_space(text_[pos_])) return false;
            return skip_to("?>", pos_);
        }
        // Document types declare entities; CDATA parses differently as HTML.
        if (at("<!")) return false;
        if (at("</")) {
            pos_ += 2;
            if (!listed(kElements, read_name())) return false;
            skip_space();
            if (!at(">")) return false;
            ++pos_;
            return true;
        }
        ++pos_;
        if (!listed(kElements, read_name())) return false;
        return read_attributes();
    }

    bool read_attributes() {
        for (;;) {
            skip_space();
            if (at(">")) {
                ++pos_;
                return true;
            }
            if (at("/>")) {
                pos_ += 2;
                return true;
            }
            std::string_view name = read_name();
            // This also ends the loop at the end of the text and at a stray character, where no
            // name can be read.
            if (name.empty()) return false;
            skip_space();
            if (!at("=")) return false;
            ++pos_;
            skip_space();
            if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) return false;
            char quote = text_[pos_++];
            std::size_t close = text_.find(quote, pos_);
            if (close == std::string_view::npos) return false;
            std::string_view value = text_.substr(pos_, close - pos_);
            pos_ = close + 1;
            if (value.find('<') != std::string_view::npos || !attribute_allowed(name, value)) return false;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::string strip_code_fence(std::string_view text) {
    std::string_view trimmed = common::trim_unicode_whitespace(text);
    if (!trimmed.starts_with(kFence)) return std::string(trimmed);
    std::size_t line_end = trimmed.find('\n');
    // Whatever follows the fence on its line, such as a language name, is dropped with it.
    std::string_view rest = line_end == std::string_view::npos ? trimmed : trimmed.substr(line_end + 1);
    // The last fence is taken as the closing one, so earlier ones stay in the text.
    std::size_t closing = rest.rfind(kFence);
    if (closing != std::string_view::npos) rest = common::trim_unicode_whitespace(rest.substr(0, closing));
    return std::string(rest);
}

bool svg_markup_allowed(std::string_view markup) {
    // The byte searches for '<' and quotes rely on valid UTF-8, where an ASCII byte is never part
    // of a longer character.
    if (!common::is_valid_utf8(markup)) return false;
    return TagReader(markup).read_all();
}

}  // namespace runtime::diagram
