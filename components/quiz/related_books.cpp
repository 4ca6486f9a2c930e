/*
 * Turns id lists and page ranges into compact JSON text and back, each writer paired with the
 * reader below it. Both readers are all or nothing: one bad element empties the whole result, so a
 * caller gets no partial list and cannot tell a damaged value from an absent one.
 */
#include "quiz/related_books.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "common/json_writer.h"

namespace runtime::quiz {
namespace {

// The parser stores a non-negative literal as unsigned, so 7 is judged by the second test and -3
// by the first. 9223372036854775808 is one past the limit and fails; converting it unchecked would
// give a wrong id.
bool fits_i64(const nlohmann::json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return true;
    return value.is_number_unsigned() &&
           value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

}  // namespace

std::string related_books_to_json(std::span<const std::int64_t> ids) {
    std::string out;
    common::JsonWriter writer(out);
    writer.begin_array();
    for (std::int64_t id : ids) writer.i64(id);
    writer.end_array();
    return out;
}

std::vector<std::int64_t> parse_related_books(const std::optional<std::string>& value) {
    if (!value) return {};
    // A syntax error gives a discarded value instead of an exception, and that value is not an
    // array, so the next test covers it too.
    nlohmann::json parsed = nlohmann::json::parse(*value, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_array()) return {};
    std::vector<std::int64_t> ids;
    ids.reserve(parsed.size());
    for (const nlohmann::json& id : parsed) {
        if (!fits_i64(id)) return {};
        ids.push_back(id.get<std::int64_t>());
    }
    return ids;
}

std::string page_ranges_to_json(std::span<const QuizPageRange> ranges) {
    std::string out;
    common::JsonWriter writer(out);
    writer.begin_array();
    for (const QuizPageRange& range : ranges) write_json(writer, range);
    writer.end_array();
    return out;
}

std::vector<QuizPageRange> parse_saved_ranges(const std::optional<std::string>& value) {
    if (!value) return {};
    auto ranges = read_quiz_page_ranges(*value);
    if (!ranges) return {};
    return std::move(*ranges);
}

}  // namespace runtime::quiz
