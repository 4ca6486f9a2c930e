#include "ingest/internal/pdf_text.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <fmt/format.h>

#include <exception>
#include <limits>
#include <optional>
#include <memory>
#include <mutex>

#include "common/unicode.h"

namespace ingest {
namespace {

void silence_poppler() {
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

std::unique_ptr<poppler::document> open_text_document(const std::filesystem::path& path) {
    silence_poppler();
    // Empty owner and user passwords: an encrypted file that opens without
    // asking is decrypted.
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path.string(), "", ""));
    if (document && document->is_locked() && document->unlock("", "")) return nullptr;
    return document;
}

std::optional<std::string> poppler_page_text(poppler::document& document, int index) {
    std::unique_ptr<poppler::page> page(document.create_page(index));
    if (!page) return std::nullopt;
    poppler::byte_array bytes = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    return common::to_utf8_lossy(std::string_view(bytes.data(), bytes.size()));
}

}  // namespace

common::Result<std::vector<std::string>> extract_page_texts(const std::filesystem::path& path) {
    auto document = open_text_document(path);
    if (!document) return common::fail(fmt::format("Could not open the PDF file {} for its text", path.string()));
    std::vector<std::string> texts;
    for (int index = 0;; ++index) {
        auto text = poppler_page_text(*document, index);
        if (!text) break;
        texts.push_back(std::move(*text));
    }
    return texts;
}

std::vector<std::optional<std::string>> extract_each_page_text(const std::filesystem::path& path, size_t count) {
    std::vector<std::optional<std::string>> texts(count);
    auto document = open_text_document(path);
    if (!document) return texts;
    for (size_t index = 0; index < count && index <= static_cast<size_t>(std::numeric_limits<int>::max()); ++index)
        texts[index] = poppler_page_text(*document, static_cast<int>(index));
    return texts;
}

}  // namespace ingest
