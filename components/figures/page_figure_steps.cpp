/*
 * Provides the PDF and text helpers used when picking figures from a page: reading filter names,
 * thinning image bytes to a small sample and finding caption lines. The functions keep no state
 * and do not depend on one another's order, except that the caption scan trims each line before
 * testing it.
 */
#include "figures/page_figure_steps.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <exception>

#include "common/text_case.h"
#include "common/unicode.h"

namespace runtime::figures {
namespace {

// A goal, not a cap: rounding the step down, or data longer than expected, gives more samples than
// this.
constexpr std::uint64_t kSampleTarget = 4000;
constexpr size_t kMinCaptionBytes = 3;
constexpr size_t kMaxCaptionBytes = 159;

std::string name_text(QPDFObjectHandle name) {
    std::string text = name.getName();
    if (!text.empty() && text.front() == '/') text.erase(0, 1);
    return text;
}

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && common::ascii_iequals(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::vector<std::string> filter_names(QPDFObjectHandle filter) {
    std::vector<std::string> names;
    try {
        if (filter.isName()) {
            names.push_back(name_text(filter));
        } else if (filter.isArray()) {
            for (QPDFObjectHandle element : filter.getArrayAsVector()) {
                // Skipping an element shortens the list, so a position here may differ from the
                // position in the PDF array.
                if (element.isName()) names.push_back(name_text(element));
            }
        }
    } catch (const std::exception&) {
        // An entry that cannot be read names no filter.
    }
    return names;
}

std::vector<std::uint8_t> image_sample(std::span<const std::uint8_t> data, std::uint64_t expected_size) {
    // An 800 x 600 RGB image has 1,440,000 bytes, so the step is 360 and 4000 bytes are taken.
    // Below 4000 the division gives 0, and the minimum of 1 keeps the loop moving.
    std::uint64_t step = std::max<std::uint64_t>(1, expected_size / kSampleTarget);
    std::vector<std::uint8_t> sample;
    sample.reserve(static_cast<size_t>(data.size() / step + 1));
    for (std::uint64_t i = 0; i < data.size(); i += step) sample.push_back(data[static_cast<size_t>(i)]);
    return sample;
}

bool is_figure_caption_line(std::string_view line) {
    if (line.size() < kMinCaptionBytes || line.size() > kMaxCaptionBytes) return false;
    // Just the prefix is compared, so "Fig. 2", "FIGURE 2" and "figures 2" all pass, while "See
    // figure 2" does not.
    if (!starts_with_ascii_nocase(line, "fig") && !starts_with_ascii_nocase(line, "diagram")) return false;
    return std::any_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> figure_caption_lines(std::string_view page_text) {
    std::vector<std::string> captions;
    size_t start = 0;
    while (start < page_text.size()) {
        size_t end = page_text.find('\n', start);
        // Stepping past the line feed makes even a blank line advance the scan; a last line
        // without one ends it.
        size_t next = end == std::string_view::npos ? page_text.size() : end + 1;
        std::string_view line = page_text.substr(start, (end == std::string_view::npos ? page_text.size() : end) - start);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        line = common::trim_unicode_whitespace(line);
        if (is_figure_caption_line(line)) captions.emplace_back(line);
        start = next;
    }
    return captions;
}

}  // namespace runtime::figures
