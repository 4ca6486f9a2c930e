#include "commands/document_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "commands/frame.h"
#include "common/text_case.h"
#include "common/unicode.h"

namespace commands {
namespace {

constexpr std::string_view kDefaultTitle = "Document";
constexpr std::string_view kPageSeparator = "\n\n";
constexpr std::array<std::string_view, 4> kTextExtensions{"md", "txt", "text", "markdown"};

common::Result<std::string> read_whole_file(const std::filesystem::path& path) {
    auto failure = [&] {
        return common::fail(fmt::format("reading file {}", path.string()),
                            common::Error(io_error_to_string(std::error_code(errno, std::system_category()))));
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure();
    std::string bytes;
    char buffer[64 * 1024];
    while (true) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            auto failed = failure();
            ::close(fd);
            return failed;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return bytes;
}

// None for an odd length or an unpaired surrogate.
std::optional<std::string> decode_utf16(std::string_view bytes, bool big_endian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    auto unit_at = [&](size_t i) -> char32_t {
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
            if (i + 2 >= bytes.size()) return std::nullopt;
            char32_t low = unit_at(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        common::append_utf8(out, unit);
    }
    return out;
}

std::string title_of(const std::filesystem::path& path) {
    std::string stem = path.stem().string();
    if (stem.empty() || !common::is_valid_utf8(stem)) return std::string(kDefaultTitle);
    return stem;
}

}  // namespace

std::string decode_text_file(std::string_view bytes) {
    if (common::is_valid_utf8(bytes)) return std::string(bytes);
    std::optional<std::string> decoded;
    if (bytes.starts_with("\xFF\xFE"))
        decoded = decode_utf16(bytes.substr(2), false);
    else if (bytes.starts_with("\xFE\xFF"))
        decoded = decode_utf16(bytes.substr(2), true);
    if (decoded) return std::move(*decoded);
    return common::to_utf8_lossy(bytes);
}

common::Result<ingest::Document> load_document_for_text(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);  // the dot
    extension = common::ascii_lower(extension);
    if (extension == "pdf") return ingest::Document::from_pdf(path, title_of(path));
    for (std::string_view text_extension : kTextExtensions) {
        if (extension != text_extension) continue;
        QD_TRY_ASSIGN(std::string bytes, read_whole_file(path));
        return ingest::Document::from_text(decode_text_file(bytes), title_of(path));
    }
    return common::fail("Unsupported file type. Choose a PDF, TXT, or Markdown (MD) file.");
}

common::Result<std::string> extract_document_text_blocking(const std::filesystem::path& path) {
    auto document = load_document_for_text(path);
    if (!document) return common::fail("Could not read document: " + general_error_full(document.error()));
    std::string text;
    for (size_t i = 0; i < document->pages.size(); ++i) {
        if (i > 0) text += kPageSeparator;
        text += document->pages[i].text;
    }
    return text;
}

}  // namespace commands
