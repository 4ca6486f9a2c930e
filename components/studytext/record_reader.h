// The one way every tutor record (quiz, interview, resume, feedback and
// figure records) is read from JSON text. A record is an object whose
// members may come in any order, or an array of its values in declaration
// order. Unknown members are skipped with their whole value; a known member
// given twice is refused when its second name is met; required members are
// checked in declaration order once the record ends. Objects and arrays that
// are read may nest 127 levels deep, counted from the outermost value; the
// values of skipped members are not counted. Every error ends with
// "at line {} column {}".
//
// The reader runs over nlohmann-json's SAX interface, so a repeated member
// is seen (a JSON tree would keep only one) and skipped values are never
// built. Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"

namespace runtime::quiz {

enum class FieldKind : std::uint8_t {
    Text,          // a JSON string, kept exactly
    TextList,      // a JSON array of strings
    U8,            // a JSON integer from 0 to 255
    U64,           // a JSON integer from 0 to 2^64-1
    I64,           // a JSON integer in the signed 64-bit range
    OptionalText,  // a JSON string, or null (missing is none too)
    LenientText,   // any JSON value turned into text (see lenient_value.h)
    LenientList,   // any JSON value turned into a list of texts
    LenientInt,    // any JSON value turned into a signed 64-bit integer
};

struct FieldSpec {
    std::string_view name;
    FieldKind kind;
};

struct RecordSpec {
    std::string_view name;             // "QuizQuestion": the error texts say "struct QuizQuestion"
    std::span<const FieldSpec> fields;  // in declaration order
};

// What a field kind holds once read. Missing lenient members hold their
// default (empty text, empty list, 0); a missing or null optional text holds
// std::monostate.
using FieldValue = std::variant<std::monostate, std::string, std::vector<std::string>, std::int64_t, std::uint64_t>;

// The values of one record, in declaration order. The accessors move the
// value out; each field is taken once.
class FieldValues {
public:
    explicit FieldValues(std::vector<FieldValue> values) : values_(std::move(values)) {}

    std::string text(size_t field) { return std::get<std::string>(std::move(values_[field])); }
    std::vector<std::string> list(size_t field) { return std::get<std::vector<std::string>>(std::move(values_[field])); }
    std::int64_t i64(size_t field) const { return std::get<std::int64_t>(values_[field]); }
    std::uint64_t u64(size_t field) const { return std::get<std::uint64_t>(values_[field]); }
    std::optional<std::string> optional_text(size_t field) {
        if (auto* text = std::get_if<std::string>(&values_[field])) return std::move(*text);
        return std::nullopt;
    }

private:
    std::vector<FieldValue> values_;
};

// What a whole text must hold.
enum class TextShape : std::uint8_t {
    One,          // one record
    List,         // a JSON array of records
    OneOrNull,    // null (no record) or one record
};

// Reads a whole text: one value of the given shape, then nothing but white
// space ("trailing characters" otherwise). Gives the records read, in order
// (one for One, none or one for OneOrNull). A failure returns no record.
common::Result<std::vector<FieldValues>> read_record_text(std::string_view text, const RecordSpec& spec,
                                                          TextShape shape);

// Reads a value that is already parsed (a command argument) by the same
// rules, member by member. Errors carry no position, and an array longer
// than its record is refused once its whole length is known, as
// "invalid length {n}, expected fewer elements in array". Nesting is bounded
// as for text, skipped members included.
common::Result<std::vector<FieldValues>> read_record_value(const nlohmann::json& value, const RecordSpec& spec,
                                                           TextShape shape);

}  // namespace runtime::quiz
