#include "ingest/pdf_title.h"

#include <poppler.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>

#include "common/char_class.h"
#include "common/text_case.h"
#include "common/unicode.h"
#include "ingest/internal/pdf_text.h"
#include "ingest/sections.h"

namespace ingest {
namespace {

constexpr std::size_t kMaxTitleBytes = 120;

struct TitleDocumentDeleter {
    void operator()(PopplerDocument* doc) const { g_object_unref(doc); }
};

bool has_letter(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();)
        if (common::is_alphabetic(common::next_code_point(text, pos))) return true;
    return false;
}

}  // namespace

bool reads_as_book_title(std::string_view title) {
    std::string_view trimmed = common::trim_unicode_whitespace(title);
    if (trimmed.empty() || trimmed.size() > kMaxTitleBytes || !common::is_valid_utf8(trimmed)) return false;
    if (!has_letter(trimmed) || is_junk_outline_title(trimmed)) return false;
    if (trimmed.find('_') != std::string_view::npos) return false;
    const std::string lower = common::to_lower(trimmed);
    static constexpr std::array<std::string_view, 4> kPlaceholders = {"untitled", "document", "scan",
                                                                      "microsoft word"};
    for (std::string_view placeholder : kPlaceholders) {
        if (!lower.starts_with(placeholder)) continue;
        if (lower.size() == placeholder.size() || !common::is_ascii_letter(lower[placeholder.size()])) return false;
    }
    for (std::string_view ext : {".doc", ".docx", ".odt", ".tex", ".dvi", ".ps", ".txt", ".html"})
        if (lower.ends_with(ext)) return false;
    return true;
}

std::optional<std::string> pdf_document_title(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return std::nullopt;

    keep_poppler_initialised();
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GError* error = nullptr;
    std::unique_ptr<PopplerDocument, TitleDocumentDeleter> doc(poppler_document_new_from_bytes(data, nullptr, &error));
    g_bytes_unref(data);
    if (error != nullptr) g_error_free(error);
    if (!doc) return std::nullopt;

    gchar* raw = poppler_document_get_title(doc.get());
    if (raw == nullptr) return std::nullopt;
    std::string title(raw);
    g_free(raw);
    if (!reads_as_book_title(title)) return std::nullopt;
    return std::string(common::trim_unicode_whitespace(title));
}

}  // namespace ingest
