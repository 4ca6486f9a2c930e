// Reading a command's arguments out of the call's JSON object.
#include "commands/common/frame.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "commands/common/record_args.h"

namespace commands {
namespace {

std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

// For a value of the wrong JSON form; invalid_value below is for the right form with unacceptable
// content. For an i64, "5" in quotes is an invalid type, while 9223372036854775808 is an invalid
// value.
std::string invalid_type(const Json& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe_json_value(found), expected);
}

// Checks an integer against [min, max]; gives the detail of a rejection.
std::optional<std::string> check_integer(const Json& value, std::string_view expected, bool is_signed,
                                         std::uint64_t max) {
    // This test must come first, because is_number_integer is also true for unsigned numbers. The
    // parser stores non-negative whole numbers as unsigned, so the upper bound of i64 is enforced
    // here too.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > max) return invalid_value(value, expected);
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        // A value built in code may hold a non-negative number as signed.
        auto number = value.get<std::int64_t>();
        // For a signed kind any stored std::int64_t fits, so nothing is compared. The sign is
        // tested before the cast, since -1 cast to unsigned would become a huge number.
        if (!is_signed && (number < 0 || static_cast<std::uint64_t>(number) > max))
            return invalid_value(value, expected);
        return std::nullopt;
    }
    // Floats end here, even 1.0. So does a whole number above the u64 range, which the parser
    // holds as a float.
    return invalid_type(value, expected);
}

// Declared ahead because check_list and check_value call each other.
std::optional<std::string> check_value(const Json& value, ArgKind kind, std::string_view record);

// Stops at the first bad element and returns its detail unchanged, so the message does not tell
// the position. An empty array passes.
std::optional<std::string> check_list(const Json& value, ArgKind element, std::string_view record) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    for (const auto& item : value)
        if (auto bad = check_value(item, element, record)) return bad;
    return std::nullopt;
}

std::optional<std::string> check_value(const Json& value, ArgKind kind, std::string_view record) {
    // There is no default case, so compilers that warn about unhandled enumerators can point out a
    // kind added without a check.
    switch (kind) {
        case ArgKind::Text:
            if (!value.is_string()) return invalid_type(value, "a string");
            return std::nullopt;
        case ArgKind::Path:
            if (!value.is_string()) return invalid_type(value, "a string");
            // The system reads a path only up to its first NUL, so "good.txt\0.pdf"
            // would open good.txt after passing as a PDF. POSIX names hold any other byte.
            if (value.get_ref<const std::string&>().find('\0') != std::string::npos)
                return invalid_value(value, "a file path without a NUL character");
            return std::nullopt;
        case ArgKind::Bool:
            if (!value.is_boolean()) return invalid_type(value, "a boolean");
            return std::nullopt;
        case ArgKind::I64:
            return check_integer(value, "i64", true, std::numeric_limits<std::int64_t>::max());
        case ArgKind::U64:
            return check_integer(value, "u64", false, std::numeric_limits<std::uint64_t>::max());
        case ArgKind::Usize:
            return check_integer(value, "usize", false, std::numeric_limits<std::size_t>::max());
        case ArgKind::U32:
            return check_integer(value, "u32", false, std::numeric_limits<std::uint32_t>::max());
        // Whole numbers are accepted too. Magnitude is not judged here; narrow_to_f32 deals with
        // it when the value is read.
        case ArgKind::F32:
            if (!value.is_number()) return invalid_type(value, "f32");
            return std::nullopt;
        case ArgKind::TextList:
            return check_list(value, ArgKind::Text, {});
        case ArgKind::IdList:
            return check_list(value, ArgKind::I64, {});
        case ArgKind::Bytes:
            if (!value.is_array()) return invalid_type(value, "a sequence");
            // No ArgKind stands for a single byte, so the elements go straight to check_integer
            // with 255 as the bound.
            for (const auto& item : value)
                if (auto bad = check_integer(item, "u8", false, 255)) return bad;
            return std::nullopt;
        case ArgKind::QuizRanges:
            return check_quiz_ranges(value);
        case ArgKind::Record:
            // A reader found under the record's name decides alone, and its failure text becomes
            // the detail.
            if (RecordCheck check = record_check(record)) return check(value);
            // Records without a reader here yet: their form only.
            if (!value.is_object() && !value.is_array())
                return invalid_type(value, record);
            return std::nullopt;
    }
    return std::nullopt;
}

// T and kind must agree. The check made by read_arg is what keeps get from throwing on another
// JSON type, and its range test keeps the conversion to a narrower integer from cutting bits off.
template <class T>
common::Result<T> read_as(std::string_view command, std::string_view key, const CallArgs& args, ArgKind kind) {
    QD_TRY_ASSIGN(Json value, read_arg(command, key, args, kind, false));
    return value.get<T>();
}

template <class T>
common::Result<std::optional<T>> read_optional_as(std::string_view command, std::string_view key, const CallArgs& args,
                                                  ArgKind kind) {
    QD_TRY_ASSIGN(Json value, read_arg(command, key, args, kind, true));
    // Null stands for both an absent key and an explicit null, since read_arg folds the two
    // together.
    if (value.is_null()) return std::optional<T>();
    return std::optional<T>(value.get<T>());
}

}  // namespace

// Repeats the wording check_value uses for a wrong type, so the two must be changed together. For
// a record the caller's own view is returned, valid only as long as its text.
std::string_view expected_text(ArgKind kind, std::string_view record) {
    switch (kind) {
        case ArgKind::Text:
        case ArgKind::Path: return "a string";
        case ArgKind::Bool: return "a boolean";
        case ArgKind::I64: return "i64";
        case ArgKind::U64: return "u64";
        case ArgKind::Usize: return "usize";
        case ArgKind::U32: return "u32";
        case ArgKind::F32: return "f32";
        case ArgKind::TextList:
        case ArgKind::IdList:
        case ArgKind::Bytes:
        case ArgKind::QuizRanges: return "a sequence";
        case ArgKind::Record: return record;
    }
    return {};
}

// 1e39 gives infinity and -1e39 negative infinity; infinities and NaN skip the branch and are cast
// as they are.
float narrow_to_f32(double value) {
    // A cast of a double beyond the float range is undefined; name the infinity.
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
        return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(value > 0 ? 1 : -1));
    return static_cast<float>(value);
}

// Gives other files the message format of the file-local helper, so it is written in one place.
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail) {
    return invalid_args(command, key, detail);
}

std::string describe_json_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_float: {
            std::string digits = fmt::format("{}", value.get<double>());
            // A float such as 3.0 may be formatted as "3" and would read like an integer, so ".0"
            // is added. Text with a point or an exponent stays as it is, and the "n" leaves "inf"
            // and "nan" alone.
            if (digits.find_first_of(".eEn") == std::string::npos) digits += ".0";
            return fmt::format("floating point `{}`", digits);
        }
        // dump adds the quotes and escapes. The replace handler matters: with the default one,
        // invalid UTF-8 would throw while an error message is being built.
        case Json::value_t::string: return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "bytes";
    }
}

common::Result<Json> read_arg(std::string_view command, std::string_view key, const CallArgs& args, ArgKind kind,
                              bool optional, std::string_view record) {
    // Tested before anything else, so with a bytes payload even an optional argument fails instead
    // of counting as absent.
    if (args.bytes_payload)
        return common::fail(invalid_args(
            command, key,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key)));
    const Json* found = nullptr;
    // A call value that is not an object is treated as having no keys: optional arguments read as
    // null and required ones are reported missing.
    if (args.value.is_object()) {
        auto it = args.value.find(key);
        if (it != args.value.end()) found = &*it;
    }
    if (!found) {
        if (optional) return Json(nullptr);
        return common::fail(
            invalid_args(command, key, fmt::format("command {} missing required key {}", command, key)));
    }
    // Null is let through for optional arguments only. For a required one it goes on to
    // check_value and fails there, for example with "invalid type: null, expected i64".
    if (found->is_null() && optional) return Json(nullptr);
    if (auto bad = check_value(*found, kind, record)) return common::fail(invalid_args(command, key, *bad));
    // Returns a copy, so the result does not depend on how long args lives.
    return *found;
}

common::Result<std::string> command_arg_string(std::string_view command, std::string_view key, const CallArgs& args) {
    return read_as<std::string>(command, key, args, ArgKind::Text);
}
common::Result<bool> command_arg_bool(std::string_view command, std::string_view key, const CallArgs& args) {
    return read_as<bool>(command, key, args, ArgKind::Bool);
}
common::Result<std::int64_t> command_arg_i64(std::string_view command, std::string_view key, const CallArgs& args) {
    return read_as<std::int64_t>(command, key, args, ArgKind::I64);
}
common::Result<std::uint64_t> command_arg_u64(std::string_view command, std::string_view key, const CallArgs& args) {
    return read_as<std::uint64_t>(command, key, args, ArgKind::U64);
}
common::Result<std::uint64_t> command_arg_usize(std::string_view command, std::string_view key, const CallArgs& args) {
    // The value is checked against size_t although it is returned as 64 bits, so a later
    // conversion to size_t loses nothing.
    return read_as<std::uint64_t>(command, key, args, ArgKind::Usize);
}
common::Result<std::uint32_t> command_arg_u32(std::string_view command, std::string_view key, const CallArgs& args) {
    return read_as<std::uint32_t>(command, key, args, ArgKind::U32);
}
common::Result<float> command_arg_f32(std::string_view command, std::string_view key, const CallArgs& args) {
    // Read as a double and then narrowed, not through read_as, because a direct get of a float
    // would cast without the range test.
    QD_TRY_ASSIGN(Json value, read_arg(command, key, args, ArgKind::F32, false));
    return narrow_to_f32(value.get<double>());
}
common::Result<std::vector<std::string>> command_arg_string_list(std::string_view command, std::string_view key,
                                                                 const CallArgs& args) {
    return read_as<std::vector<std::string>>(command, key, args, ArgKind::TextList);
}
common::Result<std::vector<std::int64_t>> command_arg_id_list(std::string_view command, std::string_view key,
                                                              const CallArgs& args) {
    return read_as<std::vector<std::int64_t>>(command, key, args, ArgKind::IdList);
}
// Reads an array of numbers inside the JSON arguments; a call sent as a raw bytes payload is
// refused by read_arg.
common::Result<std::vector<std::uint8_t>> command_arg_bytes(std::string_view command, std::string_view key,
                                                            const CallArgs& args) {
    return read_as<std::vector<std::uint8_t>>(command, key, args, ArgKind::Bytes);
}
common::Result<std::optional<std::string>> command_arg_optional_string(std::string_view command, std::string_view key,
                                                                       const CallArgs& args) {
    return read_optional_as<std::string>(command, key, args, ArgKind::Text);
}
common::Result<std::optional<bool>> command_arg_optional_bool(std::string_view command, std::string_view key,
                                                              const CallArgs& args) {
    return read_optional_as<bool>(command, key, args, ArgKind::Bool);
}
common::Result<std::optional<std::int64_t>> command_arg_optional_i64(std::string_view command, std::string_view key,
                                                                     const CallArgs& args) {
    return read_optional_as<std::int64_t>(command, key, args, ArgKind::I64);
}

}  // namespace commands
