// One figure: an image stored on disk for a document page or a search
// query, with its JSON form. A page's figures are kept as a JSON array in
// the page's sidecar file, a web figure as one object (or null when the
// search found nothing) in the query's sidecar; command replies carry the
// same object with `src` filled. Readers follow the tutor records' reading
// rules (studytext/record_reader.h); `src` is never read. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace runtime::figures {

struct Figure {
    std::int64_t page = 0;    // the document page, 0 for a web figure
    std::uint64_t index = 0;  // position among the figures kept for its page
    std::int64_t width = 0;   // pixels
    std::int64_t height = 0;
    std::string src;   // the image as a data URL, filled when handed out
    std::string file;  // the image's file name inside the figures folder
    std::optional<std::string> caption;  // for a web figure, the search query
    std::optional<std::string> credit;
    std::optional<std::string> license;
    std::optional<std::string> link;  // the page the image was taken from

    bool operator==(const Figure&) const = default;
};

common::Result<Figure> read_figure(std::string_view text);
// A page's sidecar: a JSON array of figures.
common::Result<std::vector<Figure>> read_figures(std::string_view text);
// A query's sidecar: null (nothing was found) or one figure.
common::Result<std::optional<Figure>> read_optional_figure(std::string_view text);

// Members in declaration order; an absent optional member is null.
void to_json(nlohmann::ordered_json& out, const Figure& figure);
std::string write_json(const Figure& figure);
std::string write_json(const std::vector<Figure>& figures);

}  // namespace runtime::figures
