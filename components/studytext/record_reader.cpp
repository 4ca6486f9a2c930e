// The SAX handler behind every tutor record reader. It keeps a stack of
// frames (a record in object or array form, a list of records, a list of
// texts, a lenient member's value) and routes each event to the frame on
// top; a skipped member's value is only counted, never looked at. The JSON
// lexer reads through an iterator that records how far it has come, which
// gives the position of an error raised by the handler itself.
#include "studytext/record_reader.h"

#include <exception>
#include <iterator>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/unicode.h"
#include "studytext/lenient_value.h"

namespace runtime::quiz {
namespace {

using json = nlohmann::json;

// The most containers that may be open at once: with 127 open, the next one is refused.
// Reader::open and feed each test it against their own count.
constexpr size_t kMaxDepth = 127;
// Both markers are negative, so they cannot be mistaken for an index into the spec's fields.
constexpr int kNoField = -1;
constexpr int kSkipValue = -2;

// A forward iterator over the text that stores, in a shared slot, the
// furthest position the lexer has advanced to.
class TrackedChars {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackedChars() = default;
    TrackedChars(const char* at, const char** reached) : at_(at), reached_(reached) {}

    reference operator*() const { return *at_; }
    TrackedChars& operator++() {
        // Advancing is what moves the shared slot, so it holds the position after the last
        // character consumed, whichever copy of the iterator the library advances. The postfix
        // form goes through here as well.
        ++at_;
        *reached_ = at_;
        return *this;
    }
    TrackedChars operator++(int) {
        TrackedChars before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TrackedChars& other) const { return at_ == other.at_; }

private:
    const char* at_ = nullptr;
    // Every copy points to the same slot, owned by the caller, which must outlive the parse. A
    // default-constructed iterator has none and must not be advanced.
    const char** reached_ = nullptr;
};

// What may be left out depends on the form of the record. An object may lack Optional and
// Defaulted fields; an array may stop early only where the remaining fields are all Defaulted, so
// an Optional one must be written there, if need be as null.
enum class Presence { Required, Optional, Defaulted };

Presence presence_of(FieldKind kind) {
    switch (kind) {
        case FieldKind::OptionalText: return Presence::Optional;
        case FieldKind::LenientText:
        case FieldKind::LenientList:
        case FieldKind::LenientInt: return Presence::Defaulted;
        default: return Presence::Required;
    }
}

// The value a field holds until it is read. For a field that may be left out this is also the
// result, so an absent optional text stays std::monostate while an absent lenient text becomes an
// empty string. U8 and U64 share the unsigned alternative.
FieldValue default_value(FieldKind kind) {
    switch (kind) {
        case FieldKind::Text:
        case FieldKind::LenientText: return std::string();
        case FieldKind::TextList:
        case FieldKind::LenientList: return std::vector<std::string>();
        case FieldKind::U8:
        case FieldKind::U64: return std::uint64_t{0};
        case FieldKind::I64:
        case FieldKind::LenientInt: return std::int64_t{0};
        case FieldKind::OptionalText: return std::monostate();
    }
    return std::monostate();
}

std::string_view expected_text(FieldKind kind) {
    switch (kind) {
        case FieldKind::U8: return "u8";
        case FieldKind::U64: return "u64";
        case FieldKind::I64: return "i64";
        case FieldKind::TextList: return "a sequence";
        default: return "a string";
    }
}

bool is_lenient(FieldKind kind) { return presence_of(kind) == Presence::Defaulted; }

// The last branch stands for LenientInt, so callers must pass a lenient kind; any other kind would
// be converted to an integer.
FieldValue lenient_value(FieldKind kind, const json& value) {
    switch (kind) {
        case FieldKind::LenientText: return lenient_text(value);
        case FieldKind::LenientList: return lenient_list(value);
        default: return lenient_int(value);
    }
}

// One scalar as the SAX interface hands it over.
struct Scalar {
    // The kind tells which one of the members below is meaningful; the others keep their defaults.
    enum Kind { Null, Boolean, Signed, Unsigned, Float, String } kind;
    bool boolean = false;
    std::int64_t signed_value = 0;
    std::uint64_t unsigned_value = 0;
    double float_value = 0;
    // Borrowed from whoever raised the event and valid only during it. The text may be moved out,
    // after which the scalar can no longer be described.
    std::string* string = nullptr;
};

std::string describe(const Scalar& value) {
    switch (value.kind) {
        case Scalar::Null: return "null";
        case Scalar::Boolean: return fmt::format("boolean `{}`", value.boolean);
        case Scalar::Signed: return fmt::format("integer `{}`", value.signed_value);
        case Scalar::Unsigned: return fmt::format("integer `{}`", value.unsigned_value);
        case Scalar::Float: {
            std::string digits = fmt::format("{}", value.float_value);
            // A whole number may be printed without a fraction, so "3" becomes "3.0" and cannot be
            // mistaken for an integer in the message. Texts with a point or an exponent stay as
            // they are, and so do "inf" and "nan", which the letter n catches.
            if (digits.find_first_of(".eEn") == std::string::npos) digits += ".0";
            return fmt::format("floating point `{}`", digits);
        }
        case Scalar::String:
            // Dumping adds the quotes and escapes. The replace handler is needed because the
            // default one throws on invalid UTF-8, and building an error message must not raise
            // another error.
            return "string " + json(*value.string).dump(-1, ' ', false, json::error_handler_t::replace);
    }
    return {};
}

// Moves the string out although the scalar is const, since only the pointer is const and not the
// text behind it. Call it once, and after any use of describe.
json to_json(const Scalar& value) {
    switch (value.kind) {
        case Scalar::Null: return nullptr;
        case Scalar::Boolean: return value.boolean;
        case Scalar::Signed: return value.signed_value;
        case Scalar::Unsigned: return value.unsigned_value;
        case Scalar::Float: return value.float_value;
        case Scalar::String: return std::move(*value.string);
    }
    return nullptr;
}

std::string invalid_type(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

// For a value of the right JSON type that does not fit the field, such as -1 for an unsigned one;
// a wrong type goes through invalid_type.
std::string invalid_value(const Scalar& found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe(found), expected);
}

// Takes the events of one read. A handler that returns false ends the read with the reason in
// error_; otherwise finished records gather in records_. Nothing resets the state between reads,
// so each read needs a Reader of its own, and the spec must outlive it because it is held by
// reference.
class Reader final : public nlohmann::json_sax<json> {
public:
    // `whole_arrays`: an array longer than its record is read to its end
    // and refused by its full length, as for an already parsed value.
    Reader(const RecordSpec& spec, TextShape shape, bool whole_arrays = false)
        : spec_(spec), shape_(shape), whole_arrays_(whole_arrays) {}

    bool null() override { return other(scalar({Scalar::Null})); }
    bool boolean(bool value) override { return other(scalar({.kind = Scalar::Boolean, .boolean = value})); }
    bool number_integer(number_integer_t value) override {
        return number(scalar({.kind = Scalar::Signed, .signed_value = value}));
    }
    bool number_unsigned(number_unsigned_t value) override {
        return number(scalar({.kind = Scalar::Unsigned, .unsigned_value = value}));
    }
    // The number's source text is ignored: messages are built from the double, which lets feed
    // pass an empty string here.
    bool number_float(number_float_t value, const string_t&) override {
        return number(scalar({.kind = Scalar::Float, .float_value = value}));
    }
    // The library lets a handler move from this string, so a text can reach its field without a
    // copy.
    bool string(string_t& value) override { return other(scalar({.kind = Scalar::String, .string = &value})); }
    bool binary(binary_t&) override { return fail("invalid type: bytes"); }

    bool start_object(std::size_t) override { return other(open(false)); }
    bool start_array(std::size_t) override { return other(open(true)); }
    bool end_object() override { return other(close()); }
    bool end_array() override { return other(close()); }
    bool key(string_t& name) override { return other(member(name)); }

    // Called by the library for malformed text, not when a handler returns false, so it does not
    // overwrite an error set by fail.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) override {
        error_ = json_reader_message(error.what());
        syntax_error_position_ = position;
        return false;
    }

    // Stops the read with `message`, for limits of whoever feeds the events.
    bool refuse(std::string message) { return fail(std::move(message)); }

    const std::string& error() const { return error_; }
    // Where the JSON reader itself stopped on malformed text; 0 for errors
    // raised here.
    size_t syntax_error_position() const { return syntax_error_position_; }
    // True when the last event was a number: the lexer has then read one
    // character past it.
    bool ended_on_number() const { return ended_on_number_; }
    // Moves the records out, so call it once, after a read that succeeded.
    std::vector<FieldValues> take_records() { return std::move(records_); }

private:
    struct Frame {
        enum Type { Object, Array, List, Texts, Lenient } type;
        std::vector<FieldValue> values;  // Object, Array: one per field
        // One bit per field, by its index in the spec, which limits a record spec to 32 fields.
        std::uint32_t seen = 0;          // Object: fields met so far
        int field = kNoField;            // Object: the field the next value is for
        size_t next = 0;                 // Array: the field of the next value
        std::vector<std::string> texts;  // Texts
        json lenient;                    // Lenient: the value read so far
        size_t nested = 0;               // Lenient: containers open inside the value
    };

    // Where the next value goes.
    enum class Target { Root, Element, Field, Skip, TooMany, TextItem, LenientPart };

    // Sets the field only when it answers Target::Field; for the other answers the caller's value
    // is left alone. An object has its field set by the key event that precedes each value, while
    // an array counts its values in next.
    Target target(int& field) const {
        if (stack_.empty()) return Target::Root;
        const Frame& top = stack_.back();
        switch (top.type) {
            case Frame::Object:
                if (top.field == kSkipValue) return Target::Skip;
                field = top.field;
                return Target::Field;
            case Frame::Array:
                if (top.next >= spec_.fields.size()) return Target::TooMany;
                field = static_cast<int>(top.next);
                return Target::Field;
            case Frame::List: return Target::Element;
            case Frame::Texts: return Target::TextItem;
            case Frame::Lenient: return Target::LenientPart;
        }
        return Target::Skip;
    }

    // Notes whether the event just handled was a number, for the error position.
    bool number(bool accepted) {
        // The argument has been evaluated before this runs, so the flag is set for a refused
        // number too, which is the case the error position depends on.
        ended_on_number_ = true;
        return accepted;
    }
    bool other(bool accepted) {
        ended_on_number_ = false;
        return accepted;
    }

    // Returns false so that a handler can record the reason and stop the parse in one return
    // statement.
    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    std::string record_expectation() const { return fmt::format("struct {}", spec_.name); }
    std::string root_expectation() const { return shape_ == TextShape::List ? "a sequence" : record_expectation(); }
    std::string invalid_length(size_t length) const {
        return fmt::format("invalid length {}, expected struct {} with {} elements", length, spec_.name,
                           spec_.fields.size());
    }

    static std::string json_reader_message(std::string_view what) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
        if (size_t bracket = what.find("] "); what.starts_with("[json.exception.") && bracket != std::string_view::npos)
            what.remove_prefix(bracket + 2);
        // The library's own position is cut off because positioned adds one in this reader's form:
        // the example above ends up as "syntax error ...". A message that does not start with
        // "parse error" loses just the bracketed prefix.
        if (what.starts_with("parse error")) {
            if (size_t colon = what.find(": "); colon != std::string_view::npos) what.remove_prefix(colon + 2);
        }
        // The lexer quotes what it last read, which may be a broken UTF-8 byte.
        return common::to_utf8_lossy(what);
    }

    // Fills in a default for every field first, so that values has the spec's length and order and
    // a field's index is valid in both.
    void push_record(bool array) {
        Frame frame{.type = array ? Frame::Array : Frame::Object};
        frame.values.reserve(spec_.fields.size());
        for (const FieldSpec& field : spec_.fields) frame.values.push_back(default_value(field.kind));
        stack_.push_back(std::move(frame));
    }

    // The value for the top record's current field has been read.
    void field_done() {
        Frame& top = stack_.back();
        if (top.type == Frame::Object) top.field = kNoField;
        else ++top.next;
    }

    // The record must be the top frame. A finished list or lenient value therefore has to be
    // popped before its result is stored.
    void set_field(int field, FieldValue value) {
        stack_.back().values[static_cast<size_t>(field)] = std::move(value);
        field_done();
    }

    bool scalar(Scalar value);
    bool scalar_field(int field, Scalar value);
    bool integer_field(int field, FieldKind kind, const Scalar& value);
    bool open(bool array);
    bool close();
    bool end_record();
    bool member(const std::string& name);

    // The field of a record frame that the next value is for.
    static int current_field(const Frame& record) {
        return record.type == Frame::Object ? record.field : static_cast<int>(record.next);
    }

    const RecordSpec& spec_;
    TextShape shape_;
    bool whole_arrays_;
    std::vector<Frame> stack_;
    size_t depth_ = 0;  // counted levels open
    // These levels are not added to depth_, so the depth limit of open does not apply inside a
    // skipped value.
    size_t skip_ = 0;   // levels open inside a skipped value
    std::vector<FieldValues> records_;
    std::string error_;
    size_t syntax_error_position_ = 0;
    bool ended_on_number_ = false;
};

bool Reader::scalar(Scalar value) {
    if (skip_ > 0) return true;
    int field = kNoField;
    switch (target(field)) {
        case Target::Root:
            // A null root is accepted without adding a record, so the caller receives an empty
            // vector and can tell it from one record.
            if (shape_ == TextShape::OneOrNull && value.kind == Scalar::Null) return true;
            return fail(invalid_type(describe(value), root_expectation()));
        case Target::Element: return fail(invalid_type(describe(value), record_expectation()));
        case Target::TooMany:
            if (whole_arrays_) {
                // Counting goes on past the last field, so that end_record can name the full
                // length. With three fields and six elements, next reaches 6.
                field_done();
                return true;
            }
            // The element being refused is not yet counted in next, hence the addition: the fourth
            // element of a three-field record gives "invalid length 4".
            return fail(invalid_length(stack_.back().next + 1));
        case Target::Skip:
            // The skipped member had a plain value and is over at once; clearing the field makes
            // the record ready for its next key.
            field_done();
            return true;
        case Target::TextItem:
            if (value.kind != Scalar::String) return fail(invalid_type(describe(value), "a string"));
            stack_.back().texts.push_back(std::move(*value.string));
            return true;
        case Target::LenientPart: {
            Frame& top = stack_.back();
            // Only the direct elements of an array matter to the conversion.
            if (top.nested == 0 && top.lenient.is_array()) top.lenient.push_back(to_json(value));
            return true;
        }
        case Target::Field: return scalar_field(field, std::move(value));
    }
    return true;
}

bool Reader::scalar_field(int field, Scalar value) {
    FieldKind kind = spec_.fields[static_cast<size_t>(field)].kind;
    switch (kind) {
        case FieldKind::Text:
            if (value.kind != Scalar::String) return fail(invalid_type(describe(value), expected_text(kind)));
            set_field(field, std::move(*value.string));
            break;
        case FieldKind::OptionalText:
            if (value.kind == Scalar::Null) {
                set_field(field, std::monostate());
                break;
            }
            if (value.kind != Scalar::String) return fail(invalid_type(describe(value), expected_text(kind)));
            set_field(field, std::move(*value.string));
            break;
        // A list of texts comes from an array alone, so every scalar is refused here, null
        // included.
        case FieldKind::TextList: return fail(invalid_type(describe(value), expected_text(kind)));
        case FieldKind::U8:
        case FieldKind::U64:
        case FieldKind::I64: return integer_field(field, kind, value);
        case FieldKind::LenientText:
        case FieldKind::LenientList:
        // Any scalar is accepted: one that the conversion cannot use, such as null or a boolean,
        // becomes an empty text, an empty list or 0.
        case FieldKind::LenientInt: set_field(field, lenient_value(kind, to_json(value))); break;
    }
    return true;
}

bool Reader::integer_field(int field, FieldKind kind, const Scalar& value) {
    std::string_view expected = expected_text(kind);
    if (value.kind == Scalar::Signed) {
        // "-0" arrives here as a signed zero and is taken as 0.
        if (kind == FieldKind::I64) {
            set_field(field, value.signed_value);
        } else {
            if (value.signed_value < 0) return fail(invalid_value(value, expected));
            set_field(field, static_cast<std::uint64_t>(value.signed_value));
        }
    } else if (value.kind == Scalar::Unsigned) {
        if (kind == FieldKind::U8 && value.unsigned_value > 255) return fail(invalid_value(value, expected));
        if (kind == FieldKind::I64) {
            // Tested before the cast, which would otherwise turn 9223372036854775808 into a
            // negative number.
            if (value.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return fail(invalid_value(value, expected));
            set_field(field, static_cast<std::int64_t>(value.unsigned_value));
        } else {
            set_field(field, value.unsigned_value);
        }
    } else {
        // Floats are refused even when they are whole: 3.0 for a U64 field gives "invalid type:
        // floating point `3.0`, expected u64".
        return fail(invalid_type(describe(value), expected));
    }
    return true;
}

bool Reader::open(bool array) {
    if (skip_ > 0) {
        ++skip_;
        return true;
    }
    int field = kNoField;
    Target where = target(field);
    if (where == Target::Skip) {
        // Starts a count of the open levels instead of pushing a frame. Until close brings it back
        // to zero, scalars and keys return at once and containers merely change the count.
        skip_ = 1;
        return true;
    }
    if (where == Target::TooMany) {
        if (!whole_arrays_) return fail(invalid_length(stack_.back().next + 1));
        skip_ = 1;
        return true;
    }
    // Comes after the skip cases and before any frame is pushed, so what is refused here leaves
    // the stack unchanged.
    if (depth_ == kMaxDepth) return fail("recursion limit exceeded");
    std::string_view found = array ? "sequence" : "map";
    switch (where) {
        case Target::Root:
            if (shape_ == TextShape::List) {
                if (!array) return fail(invalid_type(found, root_expectation()));
                stack_.push_back({.type = Frame::List});
            } else {
                // A single record may be written as an object or as an array of its values in
                // field order; the frame type keeps the two apart.
                push_record(array);
            }
            break;
        case Target::Element: push_record(array); break;
        case Target::TextItem: return fail(invalid_type(found, "a string"));
        case Target::LenientPart: {
            Frame& top = stack_.back();
            // A nested container only counts as a level; its contents are dropped.
            if (top.nested == 0 && top.lenient.is_array()) top.lenient.push_back(json::object());
            // Counted so that close can tell the end of an inner container from the end of the
            // lenient value itself.
            ++top.nested;
            break;
        }
        case Target::Field: {
            FieldKind kind = spec_.fields[static_cast<size_t>(field)].kind;
            if (kind == FieldKind::TextList && array) {
                stack_.push_back({.type = Frame::Texts});
            } else if (is_lenient(kind)) {
                // An object starts as an empty one and gains no members, so the conversion gives
                // the default for it. An array collects its direct elements, with an empty object
                // standing in for each nested container, which lenient_list then drops.
                stack_.push_back({.type = Frame::Lenient, .lenient = array ? json::array() : json::object()});
            } else {
                return fail(invalid_type(found, expected_text(kind)));
            }
            break;
        }
        default: break;
    }
    // Reached only when the container was accepted and is not being skipped, so each increment is
    // matched by one decrement in close.
    ++depth_;
    return true;
}

bool Reader::close() {
    if (skip_ > 0) {
        // The container that began the skip has now closed, so the value as a whole is done: an
        // object waits for its next key, and an array counts one more element.
        if (--skip_ == 0) field_done();
        return true;
    }
    Frame& top = stack_.back();
    if (top.type == Frame::Lenient && top.nested > 0) {
        --top.nested;
        --depth_;
        return true;
    }
    --depth_;
    switch (top.type) {
        case Frame::Object:
        case Frame::Array: return end_record();
        case Frame::List: stack_.pop_back(); return true;
        case Frame::Texts: {
            // The texts must be moved out before the pop, which destroys the frame that top refers
            // to. After it the enclosing record is on top, where set_field expects it.
            std::vector<std::string> texts = std::move(top.texts);
            stack_.pop_back();
            set_field(current_field(stack_.back()), std::move(texts));
            return true;
        }
        case Frame::Lenient: {
            json value = std::move(top.lenient);
            stack_.pop_back();
            int field = current_field(stack_.back());
            // Converted only now that the value is complete, because a lenient list needs all its
            // elements: for ["a", 2, [3]] it sees "a", 2 and an empty object, and keeps "a" and
            // "2".
            set_field(field, lenient_value(spec_.fields[static_cast<size_t>(field)].kind, value));
            return true;
        }
    }
    return true;
}

// Checks that a closing record is complete and moves its values to records_. Records do not nest,
// so they come out in the order of the input.
bool Reader::end_record() {
    Frame& top = stack_.back();
    if (top.type == Frame::Object) {
        for (size_t i = 0; i < spec_.fields.size(); ++i) {
            if (presence_of(spec_.fields[i].kind) == Presence::Required && !(top.seen & (1u << i)))
                return fail(fmt::format("missing field `{}`", spec_.fields[i].name));
        }
    } else {
        // Can hold only when whole arrays are read; otherwise the first surplus element has
        // already ended the read.
        if (top.next > spec_.fields.size())
            return fail(fmt::format("invalid length {}, expected fewer elements in array", top.next));
        // Values fill the fields from the front, so those from next onwards were not given. A
        // single one among them that has no lenient default refuses the record.
        for (size_t i = top.next; i < spec_.fields.size(); ++i) {
            if (presence_of(spec_.fields[i].kind) != Presence::Defaulted)
                return fail(invalid_length(top.next));
        }
    }
    records_.emplace_back(std::move(top.values));
    stack_.pop_back();
    return true;
}

bool Reader::member(const std::string& name) {
    if (skip_ > 0) return true;
    Frame& top = stack_.back();
    if (top.type != Frame::Object) return true;  // a member inside a lenient value
    for (size_t i = 0; i < spec_.fields.size(); ++i) {
        if (spec_.fields[i].name != name) continue;
        // A repeated field is refused at its key, before its second value is read. Repeated
        // unknown members pass, since they match no field and leave no mark.
        if (top.seen & (1u << i)) return fail(fmt::format("duplicate field `{}`", name));
        top.seen |= 1u << i;
        top.field = static_cast<int>(i);
        return true;
    }
    // A name outside the spec is no error: the mark makes the next value, scalar or container, be
    // passed over.
    top.field = kSkipValue;
    return true;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// "{message} at line {} column {}" for the error after `consumed` bytes:
// lines count from 1, columns are the bytes read on the line.
common::Error positioned(std::string_view message, std::string_view text, size_t consumed) {
    // The JSON library's position may lie past the last byte, as when the text ends too soon;
    // without the clamp the loop would read beyond it.
    consumed = std::min(consumed, text.size());
    size_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < consumed; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    size_t column = consumed - line_start;
    return common::Error(fmt::format("{} at line {} column {}", message, line, column));
}

// Hands a parsed value to the reader as the events its text would give;
// objects come member by member in the value's own (sorted) order.
bool feed(const json& value, Reader& reader, size_t depth) {
    switch (value.type()) {
        case json::value_t::null: return reader.null();
        case json::value_t::boolean: return reader.boolean(value.get<bool>());
        case json::value_t::number_integer: return reader.number_integer(value.get<std::int64_t>());
        case json::value_t::number_unsigned: return reader.number_unsigned(value.get<std::uint64_t>());
        case json::value_t::number_float: {
            std::string digits;
            return reader.number_float(value.get<double>(), digits);
        }
        case json::value_t::string: {
            // Copied because the reader may move the string away and the value given by the caller
            // must stay whole.
            std::string text = value.get<std::string>();
            return reader.string(text);
        }
        case json::value_t::array:
        case json::value_t::object: break;
        default: return reader.refuse("invalid type: bytes");
    }
    // Bounds this function's own recursion. Unlike the reader's count it includes containers
    // inside skipped members, because feed walks through those as well.
    if (depth == kMaxDepth) return reader.refuse("recursion limit exceeded");
    if (value.is_array()) {
        if (!reader.start_array(value.size())) return false;
        for (const json& element : value)
            if (!feed(element, reader, depth + 1)) return false;
        return reader.end_array();
    }
    if (!reader.start_object(value.size())) return false;
    for (const auto& [name, member] : value.items()) {
        std::string key = name;
        if (!reader.key(key) || !feed(member, reader, depth + 1)) return false;
    }
    return reader.end_object();
}

}  // namespace

// Reads an already parsed value by replaying it as events, so both entry points apply the same
// field rules. Its errors carry no line or column, as there is no text to point into.
common::Result<std::vector<FieldValues>> read_record_value(const json& value, const RecordSpec& spec,
                                                           TextShape shape) {
    Reader reader(spec, shape, /*whole_arrays=*/true);
    if (!feed(value, reader, 0)) return common::fail(reader.error());
    return reader.take_records();
}

common::Result<std::vector<FieldValues>> read_record_text(std::string_view text, const RecordSpec& spec,
                                                          TextShape shape) {
    Reader reader(spec, shape);
    const char* begin = text.data();
    const char* reached = begin;
    TrackedChars first(begin, &reached);
    // Both ends share the slot, but only the first is advanced, so reached tells how far the lexer
    // came.
    TrackedChars last(begin + text.size(), &reached);
    bool read = false;
    try {
        // Not strict, so the library stops after the first value and leaves the rest of the text
        // to the check for trailing characters below.
        read = json::sax_parse(first, last, &reader, json::input_format_t::json, /*strict=*/false);
    } catch (const std::exception& error) {
        return std::unexpected(positioned(error.what(), text, static_cast<size_t>(reached - begin)));
    }
    if (!read) {
        size_t consumed = static_cast<size_t>(reached - begin);
        if (reader.syntax_error_position() > 0) {
            // For malformed text the library's own position is used; for a refusal by the reader
            // it is 0, and the tracked position counts.
            consumed = reader.syntax_error_position();
        } else if (reader.ended_on_number() && consumed > 0 && !is_number_char(text[consumed - 1])) {
            // A number ends only when another character has been read. If the 5 in "[5," is
            // refused, 3 bytes are consumed and the comma is given back, so the error stands at
            // column 2. For a bare "5" the last byte read belongs to the number and nothing is
            // taken off.
            --consumed;  // the character the lexer read to see the number end
        }
        return std::unexpected(positioned(reader.error(), text, consumed));
    }
    // An accepted root is an object, an array or null, and none of these makes the lexer read past
    // its end, so this is the first byte after the value.
    size_t end = static_cast<size_t>(reached - begin);
    while (end < text.size() && is_json_space(text[end])) ++end;
    // The stray byte itself is counted as read: for "{} x" end is 3 and the error is at column 4.
    if (end < text.size()) return std::unexpected(positioned("trailing characters", text, end + 1));
    return reader.take_records();
}

}  // namespace runtime::quiz
