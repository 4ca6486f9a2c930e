/*
 * Turns image files into data URLs and fills stored figures with them. For each figure the name is
 * checked first, then its extension picks the media type, then the bytes are read and encoded; a
 * failure at one of these steps drops that figure and the loop goes on.
 */
#include "figures/image_data.h"

#include "common/regular_file.h"

namespace runtime::figures {
namespace {

constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// By the text after the file name's last ".", letter case included.
std::optional<std::string_view> media_type(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    // For "a.b.png" this gives "png"; a name ending in a dot gives an empty extension, which
    // matches nothing below.
    std::string_view extension = std::string_view(name).substr(dot + 1);
    if (extension == "png") return "image/png";
    if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
    if (extension == "gif") return "image/gif";
    if (extension == "webp") return "image/webp";
    return std::nullopt;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts keep bytes of 0x80 and above from being sign-extended over their neighbours in
        // the block.
        unsigned block = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                         static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64Alphabet[block >> 18 & 63];
        out += kBase64Alphabet[block >> 12 & 63];
        out += kBase64Alphabet[block >> 6 & 63];
        out += kBase64Alphabet[block & 63];
    }
    size_t rest = bytes.size() - i;
    // One byte left gives two characters and "==", two give three and "=": "M" becomes "TQ==" and
    // "Ma" becomes "TWE=".
    if (rest > 0) {
        unsigned block = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) block |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kBase64Alphabet[block >> 18 & 63];
        out += kBase64Alphabet[block >> 12 & 63];
        out += rest == 2 ? kBase64Alphabet[block >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> image_data_url(const std::filesystem::path& path) {
    auto type = media_type(path);
    if (!type) return std::nullopt;
    auto bytes = common::read_regular_file(path);
    if (!bytes) return std::nullopt;
    return "data:" + std::string(*type) + ";base64," + base64_encode(*bytes);
}

bool is_bare_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::vector<Figure> figure_file_data_url(std::vector<Figure> figures, const std::filesystem::path& folder) {
    std::vector<Figure> kept;
    kept.reserve(figures.size());
    for (Figure& figure : figures) {
        // Has to come before the join below, since joining an absolute path would replace the
        // folder altogether.
        if (!is_bare_file_name(figure.file)) continue;
        auto url = image_data_url(folder / figure.file);
        if (!url) continue;
        figure.src = std::move(*url);
        kept.push_back(std::move(figure));
    }
    return kept;
}

}  // namespace runtime::figures
