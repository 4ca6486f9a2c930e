#include "ingest/internal/object_text.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <vector>

#include "common/unicode.h"
#include "ingest/pdf_objects.h"
#include "ingest/internal/pdf_text.h"

namespace ingest {
namespace {

// A TJ adjustment this far left (thousandths of a unit of text space) is a
// gap between words rather than kerning.
constexpr double kWordGap = -250;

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

std::string object_page_text(QPDFObjectHandle page) {
    ShownText shown;
    try {
        QPDFPageObjectHelper(page).parseContents(&shown);
    } catch (...) {
        // Whatever was read before the damage is kept.
    }
    return common::to_utf8_lossy(shown.text);
}

common::Result<std::vector<std::string>> import_page_texts(const std::filesystem::path& path) {
    QD_TRY_ASSIGN(auto objects, open_pdf_objects(path));
    QD_TRY_ASSIGN(auto pages, pdf_page_list(*objects));
    if (pages.empty()) return common::fail("the PDF lists no pages");
    auto texts = extract_page_texts(path);
    if (texts && texts->size() == pages.size()) return std::move(*texts);

    std::vector<std::optional<std::string>> extracted = extract_each_page_text(path, pages.size());
    std::vector<std::string> chosen;
    chosen.reserve(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        std::string text = extracted[i].value_or("");
        if (common::trim_unicode_whitespace(text).empty()) text = object_page_text(pages[i]);
        if (common::trim_unicode_whitespace(text).empty()) text.clear();
        chosen.push_back(std::move(text));
    }
    return chosen;
}

}  // namespace ingest
