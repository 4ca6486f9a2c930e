// Small steps of taking figures out of a PDF page: which stream filters an
// image has, a sample of its bytes for telling flat images apart, and which
// lines of the page text read as captions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QPDFObjectHandle;

namespace runtime::figures {

// The filter names of an image's /Filter entry, without the leading slash
// ("DCTDecode"): the name elements of an array in order (others skipped),
// or the one name of a single-name entry; empty for anything else.
std::vector<std::string> filter_names(QPDFObjectHandle filter);

// Every k-th byte of the decoded data from the first one on, where k is the
// expected size (width x height x components) / 4000, at least 1.
std::vector<std::uint8_t> image_sample(std::span<const std::uint8_t> data, std::uint64_t expected_size);

// A trimmed line of 3 to 159 bytes that starts with "fig" or "diagram" (ASCII
// letters in any case) and holds an ASCII digit.
bool is_figure_caption_line(std::string_view line);

// The page text's lines (at line feeds, a carriage return before one
// dropped), trimmed, that pass `is_figure_caption_line`, in order.
std::vector<std::string> figure_caption_lines(std::string_view page_text);

}  // namespace runtime::figures
