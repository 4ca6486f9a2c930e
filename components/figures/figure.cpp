/*
 * Reads figure records from JSON text and writes them back as JSON. One field table serves the
 * three readers: the record reader checks the text against it and returns values by position,
 * which are then copied into a Figure. The image data goes out but does not come in, so a figure
 * just read has an empty `src`.
 */
#include "figures/figure.h"

#include <array>

#include "studytext/record_reader.h"

namespace runtime::figures {
namespace {

using ordered_json = nlohmann::ordered_json;
using quiz::FieldSpec;
using quiz::FieldValues;
using quiz::RecordSpec;
using quiz::TextShape;
using K = quiz::FieldKind;

// `src` is left out: it is rebuilt from the image file, never trusted.
constexpr std::array<FieldSpec, 9> kFigureFields{{
    {"page", K::I64},
    {"index", K::U64},
    {"width", K::I64},
    {"height", K::I64},
    {"file", K::Text},
    {"caption", K::OptionalText},
    {"credit", K::OptionalText},
    {"license", K::OptionalText},
    {"link", K::OptionalText},
}};
constexpr RecordSpec kFigureSpec{"Figure", kFigureFields};

// The numbers are positions in kFigureFields, and each accessor must suit the kind declared there.
// Adding, removing or moving a field means changing both places together.
Figure figure_from(FieldValues& values) {
    Figure figure;
    figure.page = values.i64(0);
    figure.index = values.u64(1);
    figure.width = values.i64(2);
    figure.height = values.i64(3);
    figure.file = values.text(4);
    figure.caption = values.optional_text(5);
    figure.credit = values.optional_text(6);
    figure.license = values.optional_text(7);
    figure.link = values.optional_text(8);
    return figure;
}

// An absent text becomes null, so the key is written either way.
ordered_json optional_text(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    return *text;
}

std::string dump(const ordered_json& value) {
    // Invalid UTF-8 is written as U+FFFD; the default handler would throw.
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace

common::Result<Figure> read_figure(std::string_view text) {
    QD_TRY_ASSIGN(auto records, quiz::read_record_text(text, kFigureSpec, TextShape::One));
    // Relies on the single-record shape yielding one record, as front() on an empty list is
    // undefined.
    return figure_from(records.front());
}

common::Result<std::vector<Figure>> read_figures(std::string_view text) {
    QD_TRY_ASSIGN(auto records, quiz::read_record_text(text, kFigureSpec, TextShape::List));
    std::vector<Figure> figures;
    figures.reserve(records.size());
    for (FieldValues& values : records) figures.push_back(figure_from(values));
    return figures;
}

common::Result<std::optional<Figure>> read_optional_figure(std::string_view text) {
    QD_TRY_ASSIGN(auto records, quiz::read_record_text(text, kFigureSpec, TextShape::OneOrNull));
    // A null text is a success without a figure, which callers can tell from a read error.
    if (records.empty()) return std::optional<Figure>();
    return std::optional<Figure>(figure_from(records.front()));
}

void to_json(ordered_json& out, const Figure& figure) {
    // An ordered object keeps insertion order, so the order of these lines is the order in the
    // written text.
    out = ordered_json::object();
    out["page"] = figure.page;
    out["index"] = figure.index;
    out["width"] = figure.width;
    out["height"] = figure.height;
    out["src"] = figure.src;
    out["file"] = figure.file;
    out["caption"] = optional_text(figure.caption);
    out["credit"] = optional_text(figure.credit);
    out["license"] = optional_text(figure.license);
    out["link"] = optional_text(figure.link);
}

// The conversion finds to_json through the namespace of Figure, so it has to stay in this one. A
// vector converts element by element through the same function, and an empty one gives an empty
// array.
std::string write_json(const Figure& figure) { return dump(ordered_json(figure)); }
std::string write_json(const std::vector<Figure>& figures) { return dump(ordered_json(figures)); }

}  // namespace runtime::figures
