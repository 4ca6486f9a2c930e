/*
 * Produces one text per PDF page, taking the extracted texts first and falling back to the strings
 * that the page's own content operators show. import_page_texts chooses the source page by page
 * and asks the gate before it turns to the page objects. object_page_text does the fallback by
 * running a ShownText over the content stream, which gathers operands until an operator says what
 * to do with them.
 */
#include "ingest/internal/object_text.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <optional>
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
            // Strings join directly unless a number below kWordGap stands between them: [(Hel) -20
            // (lo) -300 (you)] gives "Hello you".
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
            // The last operand is the vertical move. "12 0 Td" stays on the line, while "0 -14 Td"
            // breaks it.
            if (operands_.size() >= 2 && operands_.back().isNumber() && operands_.back().getNumericValue() != 0)
                line_break();
        }
        // Cleared after unhandled operators too, so the next operator sees only its own operands.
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
    // Only marks the break; show() writes it before the next string. ET followed by Tm therefore
    // gives one newline, and breaks before the first text or after the last string add nothing.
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

std::vector<std::optional<std::string>> import_page_texts(std::string_view bytes,
                                                          const std::vector<QPDFObjectHandle>& pages,
                                                          const PageReadGate& gate) {
    // The extracted texts, read page after page until poppler fails on one:
    // a page it cannot give, it would give no better asked again.
    auto extracted = read_page_texts_serially(bytes, gate);
    if (extracted && extracted->size() == pages.size()) return std::move(*extracted);
    std::vector<std::optional<std::string>> chosen(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const bool was_extracted = extracted && i < extracted->size() && (*extracted)[i];
        // The slot stays nullopt, which tells an unread page from one that was read and had no
        // text (an empty string).
        if (!was_extracted && !gate.may_read(i)) continue;
        std::string text = was_extracted ? std::move(*(*extracted)[i]) : std::string();
        // Blank extracted text also gets the fallback, if the gate allows it.
        if (common::trim_unicode_whitespace(text).empty() && gate.may_read(i)) text = object_page_text(pages[i]);
        if (common::trim_unicode_whitespace(text).empty()) text.clear();
        chosen[i] = std::move(text);
    }
    return chosen;
}

}  // namespace ingest
