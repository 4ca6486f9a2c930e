/*
 * Turns a file into a document, and a document into one string. The extension picks the reader: a
 * PDF goes to the ingest code by path, while a text file is read whole, decoded to UTF-8 and then
 * handed over. Decoding tries the strictest reading first and ends with one that accepts any
 * bytes, so only reading or loading can fail, not the encoding.
 */
#include "commands/document_text.h"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "commands/frame.h"
#include "commands/regular_file.h"
#include "common/text_case.h"
#include "common/unicode.h"

namespace commands {
namespace {

constexpr std::string_view kDefaultTitle = "Document";
constexpr std::string_view kPageSeparator = "\n\n";
constexpr std::array<std::string_view, 4> kTextExtensions{"md", "txt", "text", "markdown"};

// None for an unpaired surrogate; a last odd byte is dropped.
std::optional<std::string> decode_utf16(std::string_view bytes, bool big_endian) {
    // An even length keeps the second byte of each unit in range: 5 bytes become 4.
    bytes = bytes.substr(0, bytes.size() - bytes.size() % 2);
    auto unit_at = [&](size_t i) -> char32_t {
        // Without the unsigned casts, bytes from 0x80 up could sign-extend and spoil the combined
        // unit.
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return big_endian ? (first << 8 | second) : (second << 8 | first);
    };
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); i += 2) {
        char32_t unit = unit_at(i);
        if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate as the last unit has no partner to read.
            if (i + 2 >= bytes.size()) return std::nullopt;
            char32_t low = unit_at(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            // Together with the loop's own step this skips both halves of the pair.
            i += 2;
        }
        common::append_utf8(out, unit);
    }
    return out;
}

}  // namespace

std::string document_extension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);  // the dot
    // The empty result matches no reader, so such a file is refused as unsupported.
    if (!common::is_valid_utf8(extension)) return {};
    return common::ascii_lower(extension);
}

bool is_text_extension(std::string_view extension) {
    // Exact comparison: the caller must pass lower case without the dot, as document_extension
    // returns it.
    return std::ranges::find(kTextExtensions, extension) != kTextExtensions.end();
}

std::string document_title(const std::filesystem::path& path) {
    std::string stem = path.stem().string();
    if (stem.empty() || !common::is_valid_utf8(stem)) return std::string(kDefaultTitle);
    return stem;
}

std::string decode_text_file(std::string_view bytes) {
    // Testing UTF-8 first cannot hide a UTF-16 mark, since the bytes FF and FE never occur in
    // valid UTF-8.
    if (common::is_valid_utf8(bytes)) return std::string(bytes);
    std::optional<std::string> decoded;
    if (bytes.starts_with("\xFF\xFE"))
        decoded = decode_utf16(bytes.substr(2), false);
    else if (bytes.starts_with("\xFE\xFF"))
        decoded = decode_utf16(bytes.substr(2), true);
    if (decoded) return std::move(*decoded);
    return common::to_utf8_lossy(bytes);
}

common::Result<ingest::Document> load_document(const std::filesystem::path& path) {
    const std::string extension = document_extension(path);
    if (extension == "pdf") return ingest::Document::from_pdf(path, document_title(path));
    if (!is_text_extension(extension)) return common::fail(kUnsupportedFileType);
    auto bytes = read_regular_file(path);
    if (!bytes) return common::fail(fmt::format("reading file {}", path.string()), std::move(bytes).error());
    return ingest::Document::from_text(decode_text_file(*bytes), document_title(path));
}

common::Result<std::string> extract_document_text_blocking(const std::filesystem::path& path) {
    auto document = load_document(path);
    if (!document) return common::fail("Could not read document: " + general_error_full(document.error()));
    std::string text;
    for (size_t i = 0; i < document->pages.size(); ++i) {
        // An empty page still gets its separator, so "a", "" and "b" are joined with four newlines
        // between a and b.
        if (i > 0) text += kPageSeparator;
        text += document->pages[i].text;
    }
    return text;
}

}  // namespace commands
