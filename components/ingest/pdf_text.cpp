#include "ingest/pdf_text.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <fmt/format.h>

#include <exception>
#include <limits>
#include <optional>
#include <memory>
#include <mutex>

#include "common/unicode.h"

namespace ingest {
namespace {

// A TJ adjustment this far left (thousandths of a unit of text space) is a
// gap between words rather than kerning.
constexpr double kWordGap = -250;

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

class ShownText : public QPDFObjectHandle::ParserCallbacks {
public:
    std::string text;

    void handleObject(QPDFObjectHandle object) override {
        if (!object.isOperator()) {
            operands_.push_back(object);
            return;
        }
        std::string op = object.getOperatorValue();
        if (op == "Tj") {
            show_last_string();
        } else if (op == "'" || op == "\"") {
            line_break();
            show_last_string();
        } else if (op == "TJ") {
            if (!operands_.empty() && operands_.back().isArray()) {
                for (QPDFObjectHandle item : operands_.back().getArrayAsVector()) {
                    if (item.isString())
                        show(item.getUTF8Value());
                    else if (item.isNumber() && item.getNumericValue() < kWordGap)
                        show(" ");
                }
            }
        } else if (op == "T*" || op == "ET" || op == "Tm") {
            line_break();
        } else if (op == "Td" || op == "TD") {
            if (operands_.size() >= 2 && operands_.back().isNumber() && operands_.back().getNumericValue() != 0)
                line_break();
        }
        operands_.clear();
    }
    void handleEOF() override {}

private:
    std::vector<QPDFObjectHandle> operands_;
    bool break_pending_ = false;

    void show_last_string() {
        if (!operands_.empty() && operands_.back().isString()) show(operands_.back().getUTF8Value());
    }
    void show(const std::string& shown) {
        if (break_pending_ && !text.empty()) text += '\n';
        break_pending_ = false;
        text += shown;
    }
    void line_break() { break_pending_ = true; }
};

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

std::vector<std::string> extract_each_page_text(const std::filesystem::path& path,
                                                const std::vector<QPDFObjectHandle>& pages) {
    auto document = open_text_document(path);
    std::vector<std::string> texts;
    texts.reserve(pages.size());
    for (size_t index = 0; index < pages.size(); ++index) {
        std::optional<std::string> text;
        if (document && index <= static_cast<size_t>(std::numeric_limits<int>::max()))
            text = poppler_page_text(*document, static_cast<int>(index));
        if (!text || common::trim_unicode_whitespace(*text).empty()) text = object_page_text(pages[index]);
        texts.push_back(common::trim_unicode_whitespace(*text).empty() ? std::string() : std::move(*text));
    }
    return texts;
}

std::string object_page_text(QPDFObjectHandle page) {
    ShownText shown;
    try {
        QPDFPageObjectHelper(page).parseContents(&shown);
    } catch (...) {
        // Whatever was read before the damage is kept.
    }
    return common::to_utf8_lossy(shown.text);
}

}  // namespace ingest
