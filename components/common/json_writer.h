// Compact JSON written straight into a text buffer, for records whose members
// go out in their declared order (a `nlohmann::json` object would sort them).
// No white space is written. Strings get the standard escapes: quotation mark
// and reverse solidus, \b \t \n \f \r, every other character below U+0020 as
// \u00xx with lower-case digits; everything else (solidus and non-ASCII
// included) as its UTF-8 bytes, invalid sequences replaced by U+FFFD. Writing
// cannot fail.
//
// A writer is used by one thread; the caller pairs every begin with its end
// and names each object member with `key` before its value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace common {

// Appends `text` as a JSON string.
void append_json_string(std::string& out, std::string_view text);
// Appends the shortest decimal text that reads back as the same float ("1",
// "0.1", "1e+20"); null when the value is not finite.
void append_json_f32(std::string& out, float value);

class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    // Names the next member of the open object.
    JsonWriter& key(std::string_view name);

    JsonWriter& string(std::string_view text);
    JsonWriter& i64(std::int64_t value);
    JsonWriter& u64(std::uint64_t value);
    JsonWriter& boolean(bool value);
    JsonWriter& f32(float value);
    JsonWriter& null();
    // A held JSON value, written compactly; its objects keep their members
    // sorted by name, as `nlohmann::json` holds them.
    JsonWriter& json(const nlohmann::json& value);

    JsonWriter& optional_string(const std::optional<std::string>& text);
    JsonWriter& optional_i64(const std::optional<std::int64_t>& value);
    JsonWriter& string_list(const std::vector<std::string>& texts);

private:
    // Writes the comma before an element, unless it is the first or follows a key.
    void separate();
    JsonWriter& open(char bracket);
    JsonWriter& close(char bracket);

    std::string& out_;
    std::vector<bool> has_element_;  // one entry per open object or array
    bool after_key_ = false;
};

}  // namespace common
