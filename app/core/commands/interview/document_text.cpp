/*
 * Turns a document's path into an ingested document or into one plain string. The extension alone
 * picks the reader: "pdf" hands the path itself to the PDF import, while a text extension has its
 * bytes read, decoded and built into a document from memory. The string form goes through the same
 * loader, so both accept the same files and fail for the same reasons.
 */
#include "commands/interview/document_text.h"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "commands/common/frame.h"
#include "common/regular_file.h"
#include "commands/import/text_encoding.h"
#include "common/text_case.h"
#include "common/unicode.h"

namespace commands {
namespace {

constexpr std::string_view kDefaultTitle = "Document";
constexpr std::string_view kPageSeparator = "\n\n";
constexpr std::array<std::string_view, 4> kTextExtensions{"md", "txt", "text", "markdown"};

}  // namespace

std::string document_extension(const std::filesystem::path& path) {
    // "notes.v2.MD" gives ".MD", then "MD", then "md". A name such as "README" or ".txt" has no
    // extension for std::filesystem, so the result is empty and load_document refuses the file.
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);  // the dot
    if (!common::is_valid_utf8(extension)) return {};
    return common::ascii_lower(extension);
}

bool is_text_extension(std::string_view extension) {
    return std::ranges::find(kTextExtensions, extension) != kTextExtensions.end();
}

std::string document_title(const std::filesystem::path& path) {
    std::string stem = path.stem().string();
    if (stem.empty() || !common::is_valid_utf8(stem)) return std::string(kDefaultTitle);
    return stem;
}

common::Result<ingest::Document> load_document(const std::filesystem::path& path) {
    const std::string extension = document_extension(path);
    if (extension == "pdf") return ingest::Document::from_pdf(path, document_title(path));
    if (!is_text_extension(extension)) return common::fail(kUnsupportedFileType);
    auto bytes = common::read_regular_file(path);
    if (!bytes) return common::fail(fmt::format("reading file {}", path.string()), std::move(bytes).error());
    return ingest::Document::from_text(decode_text_file(std::move(*bytes)), document_title(path));
}

common::Result<std::string> extract_document_text_blocking(const std::filesystem::path& path) {
    auto document = load_document(path);
    if (!document) return common::fail("Could not read document: " + general_error_full(document.error()));
    std::string text;
    for (size_t i = 0; i < document->pages.size(); ++i) {
        // The separator goes in front of every page but the first: pages "a" and "b" give
        // "a\n\nb", with nothing trailing.
        if (i > 0) text += kPageSeparator;
        text += document->pages[i].text;
    }
    return text;
}

}  // namespace commands
