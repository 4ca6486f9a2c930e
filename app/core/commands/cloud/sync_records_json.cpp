// Writers and readers of the cloud snapshot records. Each record's reader is
// one table of its members in declaration order: how a member's value is
// read, and whether its absence from an object or from the end of an array
// fails or leaves the member's default (none, false, empty, 0, "").
#include "commands/cloud/sync_records_json.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include <fmt/format.h>

namespace commands {
namespace {

using Json = nlohmann::json;
// The failure text of a reading, none when it succeeded.
using Problem = std::optional<std::string>;

// The readers return this text directly, so an engaged Problem is the failure itself and
// std::nullopt means success. It is for a value of the wrong JSON kind, such as a string where a
// number belongs.
Problem invalid_record_type(const Json& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected);
}

// For a value of the right kind that does not fit the target, such as a whole number beyond the
// integer's range.
Problem invalid_record_value(const Json& found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe_json_value(found), expected);
}

// ---------------------------------------------------------------- values

Problem read_text(const Json& value, std::string& out) {
    if (!value.is_string()) return invalid_record_type(value, "a string");
    // get_ref gives the string held inside the JSON value, so the text is copied once, into the
    // record, without a temporary.
    out = value.get_ref<const std::string&>();
    return std::nullopt;
}

// A null leaves `out` untouched, which is none in a fresh record. Otherwise emplace() engages it
// before the read, so after a failure it holds an empty string; callers have to drop the record on
// failure rather than use what was filled so far.
Problem read_optional_text(const Json& value, std::optional<std::string>& out) {
    if (value.is_null()) return std::nullopt;
    if (auto bad = read_text(value, out.emplace())) return bad;
    return std::nullopt;
}

Problem read_i64(const Json& value, std::int64_t& out) {
    // The unsigned test has to come first, because is_number_integer() is also true for unsigned
    // numbers. Without it, 9223372036854775808 would reach the signed branch and be converted
    // instead of refused.
    if (value.is_number_unsigned()) {
        auto whole = value.get<std::uint64_t>();
        if (whole > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return invalid_record_value(value, "i64");
        out = static_cast<std::int64_t>(whole);
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        out = value.get<std::int64_t>();
        return std::nullopt;
    }
    // Floating-point numbers end here too: 1.0 is not a whole number to the JSON library, even
    // though its value is.
    return invalid_record_type(value, "i64");
}

// Same rule as read_optional_text: null means none, and anything else must be a full i64, so a
// string or a fraction fails rather than becoming none.
Problem read_optional_i64(const Json& value, std::optional<std::int64_t>& out) {
    if (value.is_null()) return std::nullopt;
    if (auto bad = read_i64(value, out.emplace())) return bad;
    return std::nullopt;
}

// A value built in code holds a non-negative number as a signed integer,
// one parsed from text as an unsigned one; both are whole numbers here.
Problem read_u32(const Json& value, std::uint32_t& out) {
    // Kept as 64 bits so the comparisons below happen before any narrowing: 4294967295 is accepted
    // and 4294967296 is refused, instead of wrapping to 0.
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    if (value.is_number_unsigned()) {
        auto whole = value.get<std::uint64_t>();
        if (whole > kMax) return invalid_record_value(value, "u32");
        out = static_cast<std::uint32_t>(whole);
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        auto whole = value.get<std::int64_t>();
        // A negative number is a whole number of the wrong range, so -1 is reported as an invalid
        // value and not as an invalid type. Once the sign is known, the cast to unsigned keeps the
        // number unchanged.
        if (whole < 0 || static_cast<std::uint64_t>(whole) > kMax) return invalid_record_value(value, "u32");
        out = static_cast<std::uint32_t>(whole);
        return std::nullopt;
    }
    return invalid_record_type(value, "u32");
}

// There is no coercion: 0, 1 and "true" are refused as a wrong type.
Problem read_bool(const Json& value, bool& out) {
    if (!value.is_boolean()) return invalid_record_type(value, "a boolean");
    out = value.get<bool>();
    return std::nullopt;
}

// Reads an array of any element type through the element's own reader, which may be a plain value
// reader such as read_i64 or a record reader such as read_page. A null is not an empty list and
// fails here.
template <class T>
Problem read_list(const Json& value, std::vector<T>& out, Problem (*read_element)(const Json&, T&)) {
    if (!value.is_array()) return invalid_record_type(value, "a sequence");
    out.clear();
    out.reserve(value.size());
    for (const auto& element : value) {
        // The element is created in the list first and filled in place, so a nested record starts
        // from its defaults. The first bad element stops the reading, and its text goes up
        // unchanged, without the element's index.
        if (auto bad = read_element(element, out.emplace_back())) return bad;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- records

enum class Absent : std::uint8_t { Fails, Default };

// One row of a record's table. The reader is a plain function pointer, which a lambda without
// captures converts to, so whole tables can be constexpr. The two Absent values are separate
// because a member may be optional by name and yet required by position.
template <class R>
struct Member {
    std::string_view name;
    Problem (*read)(const Json& value, R& record);
    Absent from_object;
    Absent from_array_end;
};

// Ties a table to the texts its failures use. The element count in `array_text` is written by hand
// and must change together with the table. `members` is only a view, so the table has to outlive
// the form; those here are constants at namespace scope.
template <class R>
struct RecordForm {
    std::string_view expected;    // "struct SyncBook"
    std::string_view array_text;  // "struct SyncBook with 15 elements"
    std::span<const Member<R>> members;
};

// Size of the `seen` array in read_object, so no table may have more rows than this. SyncBook,
// with 15, is the longest.
constexpr std::size_t kMostMembers = 15;

// Matches members by name, walking the object's keys and then the table. The JSON library keeps
// keys sorted, so of several bad values the alphabetically first is reported: {"text": 1,
// "ordinal": "x"} fails on `ordinal`. A bad value is also reported ahead of a missing member.
template <class R>
Problem read_object(const Json& object, const RecordForm<R>& form, R& record) {
    if (!object.is_object()) return invalid_record_type(object, form.expected);
    std::array<bool, kMostMembers> seen{};
    for (auto it = object.begin(); it != object.end(); ++it) {
        std::size_t i = 0;
        while (i < form.members.size() && form.members[i].name != it.key()) ++i;
        // Unknown keys are skipped, so an object with extra members still reads. The array form is
        // stricter and refuses extra elements.
        if (i == form.members.size()) continue;
        if (seen[i]) return fmt::format("duplicate field `{}`", it.key());
        // A member counts as seen even when its value is null. The default therefore covers
        // absence alone: a null `updated_at` in a script goes to read_text and fails as a wrong
        // type.
        seen[i] = true;
        if (auto bad = form.members[i].read(it.value(), record)) return bad;
    }
    // Runs after all keys were read, and in table order, so the first missing member by
    // declaration is the one named.
    for (std::size_t i = 0; i < form.members.size(); ++i)
        if (!seen[i] && form.members[i].from_object == Absent::Fails)
            return fmt::format("missing field `{}`", form.members[i].name);
    return std::nullopt;
}

// Matches members by position: element i belongs to row i. Reordering a table therefore changes
// which arrays are accepted and what they mean, while objects are unaffected.
template <class R>
Problem read_array(const Json& array, const RecordForm<R>& form, R& record) {
    if (!array.is_array()) return invalid_record_type(array, form.expected);
    for (std::size_t i = 0; i < form.members.size(); ++i) {
        if (i < array.size()) {
            if (auto bad = form.members[i].read(array[i], record)) return bad;
        } else if (form.members[i].from_array_end == Absent::Fails) {
            // The length reported is the index of the first required member past the end, which
            // can exceed the array's size. An empty array read as SyncScript passes over three
            // members with defaults and fails at `page_ordinal` with "invalid length 3".
            return fmt::format("invalid length {}, expected {}", i, form.array_text);
        }
    }
    // Checked last, so a bad value among the known positions is reported before the excess. A
    // SyncPage array of three good leading elements and one extra is not needed to trip it: two
    // good elements and a third give "invalid length 3".
    if (array.size() > form.members.size())
        return fmt::format("invalid length {}, expected fewer elements in array", array.size());
    return std::nullopt;
}

// Accepts either form. Anything that is not an array goes to read_object, which also produces the
// type failure for null, strings and numbers.
template <class R>
Problem read_record(const Json& value, const RecordForm<R>& form, R& record) {
    if (value.is_array()) return read_array(value, form, record);
    return read_object(value, form, record);
}

// Reads the record in one of the forms; a failure keeps nothing of it.
template <class R>
common::Result<R> read_record_as(const Json& value, const RecordForm<R>& form,
                          Problem (*read)(const Json&, const RecordForm<R>&, R&)) {
    // Starts from a fresh record so that members the reader passes over keep their defaults. It is
    // returned only when the whole reading succeeded.
    R record;
    if (auto bad = read(value, form, record)) return common::fail(std::move(*bad));
    return record;
}

// Short names that keep the rows narrow. In each row the first says what happens when an object
// lacks the member, the second when an array ends before it.
constexpr auto F = Absent::Fails;
constexpr auto D = Absent::Default;

using store::CloudAudioEntry;
using store::SyncBook;
using store::SyncPage;
using store::SyncPosition;
using store::SyncScript;
using store::SyncSection;
using store::SyncStudyLog;

constexpr Member<SyncPage> kPageMembers[] = {
    {"ordinal", [](const Json& v, SyncPage& r) { return read_i64(v, r.ordinal); }, F, F},
    {"text", [](const Json& v, SyncPage& r) { return read_text(v, r.text); }, F, F},
};
constexpr RecordForm<SyncPage> kPageForm{"struct SyncPage", "struct SyncPage with 2 elements", kPageMembers};

constexpr Member<SyncSection> kSectionMembers[] = {
    {"kind", [](const Json& v, SyncSection& r) { return read_text(v, r.kind); }, F, F},
    {"title", [](const Json& v, SyncSection& r) { return read_text(v, r.title); }, F, F},
    {"start_page", [](const Json& v, SyncSection& r) { return read_i64(v, r.start_page); }, F, F},
    {"end_page", [](const Json& v, SyncSection& r) { return read_i64(v, r.end_page); }, F, F},
};
constexpr RecordForm<SyncSection> kSectionForm{"struct SyncSection", "struct SyncSection with 4 elements",
                                               kSectionMembers};

// The defaults of the first three members help objects only. An array too short to hold them is
// also too short for the required `page_ordinal` behind them, so the shortest accepted array has
// seven elements and lacks just `updated_at`.
constexpr Member<SyncScript> kScriptMembers[] = {
    {"language_preference", [](const Json& v, SyncScript& r) { return read_optional_text(v, r.language_preference); },
     D, D},
    {"teaching_revision", [](const Json& v, SyncScript& r) { return read_u32(v, r.teaching_revision); }, D, D},
    {"source_end", [](const Json& v, SyncScript& r) { return read_optional_i64(v, r.source_end); }, D, D},
    {"page_ordinal", [](const Json& v, SyncScript& r) { return read_i64(v, r.page_ordinal); }, F, F},
    {"mode", [](const Json& v, SyncScript& r) { return read_text(v, r.mode); }, F, F},
    {"text", [](const Json& v, SyncScript& r) { return read_text(v, r.text); }, F, F},
    {"sentences", [](const Json& v, SyncScript& r) { return read_list(v, r.sentences, read_text); }, F, F},
    {"updated_at", [](const Json& v, SyncScript& r) { return read_text(v, r.updated_at); }, D, D},
};
constexpr RecordForm<SyncScript> kScriptForm{"struct SyncScript", "struct SyncScript with 8 elements",
                                             kScriptMembers};

constexpr Member<SyncPosition> kPositionMembers[] = {
    {"page", [](const Json& v, SyncPosition& r) { return read_i64(v, r.page); }, F, F},
    {"sentence_index", [](const Json& v, SyncPosition& r) { return read_i64(v, r.sentence_index); }, F, F},
    {"updated_at", [](const Json& v, SyncPosition& r) { return read_text(v, r.updated_at); }, F, F},
};
constexpr RecordForm<SyncPosition> kPositionForm{"struct SyncPosition", "struct SyncPosition with 3 elements",
                                                 kPositionMembers};

// Checks JSON kinds only: `completed_at` may be any string, and the page numbers any i64, with no
// comparison of start and end.
constexpr Member<SyncStudyLog> kStudyLogMembers[] = {
    {"id", [](const Json& v, SyncStudyLog& r) { return read_text(v, r.id); }, F, F},
    {"category", [](const Json& v, SyncStudyLog& r) { return read_text(v, r.category); }, F, F},
    {"start_page", [](const Json& v, SyncStudyLog& r) { return read_i64(v, r.start_page); }, F, F},
    {"end_page", [](const Json& v, SyncStudyLog& r) { return read_i64(v, r.end_page); }, F, F},
    {"summary", [](const Json& v, SyncStudyLog& r) { return read_text(v, r.summary); }, F, F},
    {"completed_at", [](const Json& v, SyncStudyLog& r) { return read_text(v, r.completed_at); }, F, F},
};
constexpr RecordForm<SyncStudyLog> kStudyLogForm{"struct SyncStudyLog", "struct SyncStudyLog with 6 elements",
                                                 kStudyLogMembers};

// All six members are required in both forms. Hashes are taken as plain text and numbers as any
// i64; their shape and range are not looked at here.
constexpr Member<CloudAudioEntry> kAudioEntryMembers[] = {
    {"page", [](const Json& v, CloudAudioEntry& r) { return read_i64(v, r.page); }, F, F},
    {"mode", [](const Json& v, CloudAudioEntry& r) { return read_text(v, r.mode); }, F, F},
    {"sentence_index", [](const Json& v, CloudAudioEntry& r) { return read_i64(v, r.sentence_index); }, F, F},
    {"voice", [](const Json& v, CloudAudioEntry& r) { return read_text(v, r.voice); }, F, F},
    {"sentence_hash", [](const Json& v, CloudAudioEntry& r) { return read_text(v, r.sentence_hash); }, F, F},
    {"audio_hash", [](const Json& v, CloudAudioEntry& r) { return read_text(v, r.audio_hash); }, F, F},
};
constexpr RecordForm<CloudAudioEntry> kAudioEntryForm{"struct CloudAudioEntry",
                                                      "struct CloudAudioEntry with 6 elements", kAudioEntryMembers};

Problem read_page(const Json& v, SyncPage& r) { return read_record(v, kPageForm, r); }
Problem read_section(const Json& v, SyncSection& r) { return read_record(v, kSectionForm, r); }
Problem read_script(const Json& v, SyncScript& r) { return read_record(v, kScriptForm, r); }
Problem read_study_log(const Json& v, SyncStudyLog& r) { return read_record(v, kStudyLogForm, r); }

// Null means no position. Any other value must be a complete SyncPosition, as an object or as an
// array of three.
Problem read_optional_position(const Json& v, std::optional<SyncPosition>& r) {
    if (v.is_null()) return std::nullopt;
    return read_record(v, kPositionForm, r.emplace());
}

// `mode`, `overview` and `position` may be left out of an object but not off the end of an array,
// where they have to be given, if only as null. An array therefore needs at least 13 elements, up
// to `position`; `narrated_pages` and `history` may then be absent. With five elements it fails at
// `overview` with "invalid length 7".
constexpr Member<SyncBook> kBookMembers[] = {
    {"source_sha256", [](const Json& v, SyncBook& r) { return read_text(v, r.source_sha256); }, F, F},
    {"title", [](const Json& v, SyncBook& r) { return read_text(v, r.title); }, F, F},
    {"category", [](const Json& v, SyncBook& r) { return read_text(v, r.category); }, F, F},
    {"format", [](const Json& v, SyncBook& r) { return read_text(v, r.format); }, F, F},
    {"mode", [](const Json& v, SyncBook& r) { return read_optional_text(v, r.mode); }, D, F},
    {"output_language", [](const Json& v, SyncBook& r) { return read_optional_text(v, r.output_language); }, D, D},
    {"source_language", [](const Json& v, SyncBook& r) { return read_optional_text(v, r.source_language); }, D, D},
    {"overview", [](const Json& v, SyncBook& r) { return read_optional_text(v, r.overview); }, D, F},
    {"overview_cached", [](const Json& v, SyncBook& r) { return read_bool(v, r.overview_cached); }, D, D},
    {"pages", [](const Json& v, SyncBook& r) { return read_list(v, r.pages, read_page); }, F, F},
    {"sections", [](const Json& v, SyncBook& r) { return read_list(v, r.sections, read_section); }, F, F},
    {"scripts", [](const Json& v, SyncBook& r) { return read_list(v, r.scripts, read_script); }, F, F},
    {"position", [](const Json& v, SyncBook& r) { return read_optional_position(v, r.position); }, D, F},
    {"narrated_pages", [](const Json& v, SyncBook& r) { return read_list(v, r.narrated_pages, read_i64); }, D, D},
    {"history", [](const Json& v, SyncBook& r) { return read_list(v, r.history, read_study_log); }, D, D},
};
constexpr RecordForm<SyncBook> kBookForm{"struct SyncBook", "struct SyncBook with 15 elements", kBookMembers};
// Keeps the index into `seen` within bounds for this table. The other tables are shorter; one that
// outgrows this one needs the same check.
static_assert(std::size(kBookMembers) <= kMostMembers);

// Reads one record argument: its lookup first, then the record's reader.
template <class R>
common::Result<R> read_record_arg(std::string_view command, std::string_view key, const CallArgs& args,
                                  const RecordForm<R>& form) {
    QD_TRY_ASSIGN(Json value, read_arg(command, key, args, ArgKind::Record, false, form.expected));
    R record;
    // Unlike read_record_as, the failure is wrapped with the command and the argument's key, so
    // the caller can tell which argument was wrong.
    if (auto bad = read_record(value, form, record)) return common::fail(invalid_args_text(command, key, *bad));
    return record;
}

// Runs the same reader as the conversion functions into a record that is then dropped. A value
// passes exactly when read_record accepts it, so the check cannot drift from the reading.
template <class R>
common::Status check(const Json& value, const RecordForm<R>& form) {
    R record;
    if (auto bad = read_record(value, form, record)) return common::fail(std::move(*bad));
    return common::ok();
}

// The record's type selects the write_json overload. Because the call is qualified, the overload
// must be declared before this template; one declared further down would not be found.
template <class R>
void serialize(std::string& out, const R& record) {
    common::JsonWriter writer(out);
    store::write_json(writer, record);
}

}  // namespace

void serialize_sync_book(std::string& out, const store::SyncBook& book) { serialize(out, book); }
void serialize_sync_page(std::string& out, const store::SyncPage& page) { serialize(out, page); }
void serialize_sync_section(std::string& out, const store::SyncSection& section) { serialize(out, section); }
void serialize_sync_script(std::string& out, const store::SyncScript& script) { serialize(out, script); }
void serialize_sync_position(std::string& out, const store::SyncPosition& position) { serialize(out, position); }
void serialize_sync_study_log(std::string& out, const store::SyncStudyLog& entry) { serialize(out, entry); }
void serialize_cloud_audio_entry(std::string& out, const store::CloudAudioEntry& entry) { serialize(out, entry); }

shell::JsonText sync_book_to_json(const store::SyncBook& book) {
    constexpr std::size_t kInitialCapacity = 128;
    std::string out;
    // A starting size, not a limit: the string grows when the book needs more.
    out.reserve(kInitialCapacity);
    serialize_sync_book(out, book);
    return shell::JsonText::written(std::move(out));
}

// Builds the script as a JSON tree instead of text, with the same eight keys as the SyncScript
// overload of write_json. A member added to one has to be added to the other and to
// kScriptMembers. Keys of the tree are sorted, so its text does not follow declaration order.
nlohmann::json sync_script_to_value(const store::SyncScript& script) {
    Json value = Json::object();
    // Both branches are made Json so that the conditional has a single type. None is stored as an
    // explicit null, which read_optional_text turns back into none.
    value["language_preference"] = script.language_preference ? Json(*script.language_preference) : Json(nullptr);
    value["teaching_revision"] = script.teaching_revision;
    value["source_end"] = script.source_end ? Json(*script.source_end) : Json(nullptr);
    // Stored as a signed integer even when it is not negative, whereas the same number parsed from
    // text is unsigned. This is why read_i64 has a branch for each.
    value["page_ordinal"] = script.page_ordinal;
    value["mode"] = script.mode;
    value["text"] = script.text;
    value["sentences"] = script.sentences;
    value["updated_at"] = script.updated_at;
    return value;
}

// Object form only: an array is refused as a wrong type, although sync_book_from_json would take
// it.
common::Result<store::SyncBook> read_sync_book(const nlohmann::json& object) {
    return read_record_as(object, kBookForm, read_object<store::SyncBook>);
}

// Array form only, the counterpart of read_sync_book. Lists of records inside the book may still
// hold either form, since their elements go through read_record.
common::Result<store::SyncBook> read_sync_book_seq(const nlohmann::json& array) {
    return read_record_as(array, kBookForm, read_array<store::SyncBook>);
}

common::Result<store::SyncBook> sync_book_from_json(const nlohmann::json& value) {
    return read_record_as(value, kBookForm, read_record<store::SyncBook>);
}

common::Result<store::SyncScript> sync_script_from_json(const nlohmann::json& value) {
    return read_record_as(value, kScriptForm, read_record<store::SyncScript>);
}

common::Result<store::CloudAudioEntry> cloud_audio_entry_from_json(const nlohmann::json& value) {
    return read_record_as(value, kAudioEntryForm, read_record<store::CloudAudioEntry>);
}

common::Result<store::SyncBook> command_arg_sync_book(std::string_view command, std::string_view key,
                                                      const CallArgs& args) {
    return read_record_arg(command, key, args, kBookForm);
}

common::Result<store::SyncScript> command_arg_sync_script(std::string_view command, std::string_view key,
                                                          const CallArgs& args) {
    return read_record_arg(command, key, args, kScriptForm);
}

common::Result<store::CloudAudioEntry> command_arg_audio_entry(std::string_view command, std::string_view key,
                                                               const CallArgs& args) {
    return read_record_arg(command, key, args, kAudioEntryForm);
}

common::Status check_sync_book(const nlohmann::json& value) { return check(value, kBookForm); }
common::Status check_sync_script(const nlohmann::json& value) { return check(value, kScriptForm); }
common::Status check_cloud_audio_entry(const nlohmann::json& value) { return check(value, kAudioEntryForm); }

}  // namespace commands

namespace store {
namespace {

// The unqualified write_json call is resolved by the record's type when the template is used, so
// it finds the overloads defined below. An empty list is written as an empty array, not left out.
template <class R>
void write_list(common::JsonWriter& w, const std::vector<R>& records) {
    w.begin_array();
    for (const auto& record : records) write_json(w, record);
    w.end_array();
}

}  // namespace

// Keys are written in the order of the table kPageMembers, and their spelling must match it for
// the text to read back.
void write_json(common::JsonWriter& w, const SyncPage& page) {
    w.begin_object().key("ordinal").i64(page.ordinal).key("text").string(page.text).end_object();
}

void write_json(common::JsonWriter& w, const SyncSection& section) {
    w.begin_object();
    w.key("kind").string(section.kind).key("title").string(section.title);
    w.key("start_page").i64(section.start_page).key("end_page").i64(section.end_page);
    w.end_object();
}

void write_json(common::JsonWriter& w, const SyncScript& script) {
    w.begin_object();
    w.key("language_preference").optional_string(script.language_preference);
    // Widened from 32 bits for the writer. The value still fits read_u32 when the text is read
    // again.
    w.key("teaching_revision").u64(script.teaching_revision);
    w.key("source_end").optional_i64(script.source_end);
    w.key("page_ordinal").i64(script.page_ordinal).key("mode").string(script.mode).key("text").string(script.text);
    w.key("sentences").string_list(script.sentences).key("updated_at").string(script.updated_at);
    w.end_object();
}

void write_json(common::JsonWriter& w, const SyncPosition& position) {
    w.begin_object();
    w.key("page").i64(position.page).key("sentence_index").i64(position.sentence_index);
    w.key("updated_at").string(position.updated_at);
    w.end_object();
}

void write_json(common::JsonWriter& w, const SyncStudyLog& entry) {
    w.begin_object();
    w.key("id").string(entry.id).key("category").string(entry.category);
    w.key("start_page").i64(entry.start_page).key("end_page").i64(entry.end_page);
    w.key("summary").string(entry.summary).key("completed_at").string(entry.completed_at);
    w.end_object();
}

void write_json(common::JsonWriter& w, const CloudAudioEntry& entry) {
    w.begin_object();
    w.key("page").i64(entry.page).key("mode").string(entry.mode).key("sentence_index").i64(entry.sentence_index);
    w.key("voice").string(entry.voice).key("sentence_hash").string(entry.sentence_hash);
    w.key("audio_hash").string(entry.audio_hash);
    w.end_object();
}

// Writes all fifteen keys, including those a reader would let default, in the order of
// kBookMembers. Each key call must be followed by exactly one value, which is why the lists and
// the position are written straight after their keys.
void write_json(common::JsonWriter& w, const SyncBook& book) {
    w.begin_object();
    w.key("source_sha256").string(book.source_sha256).key("title").string(book.title);
    w.key("category").string(book.category).key("format").string(book.format);
    w.key("mode").optional_string(book.mode);
    w.key("output_language").optional_string(book.output_language);
    w.key("source_language").optional_string(book.source_language);
    w.key("overview").optional_string(book.overview).key("overview_cached").boolean(book.overview_cached);
    w.key("pages");
    write_list(w, book.pages);
    w.key("sections");
    write_list(w, book.sections);
    w.key("scripts");
    write_list(w, book.scripts);
    w.key("position");
    if (book.position)
        write_json(w, *book.position);
    else
        w.null();
    // Written by hand because these are bare integers, and write_list works on records that have a
    // write_json overload.
    w.key("narrated_pages").begin_array();
    for (auto page : book.narrated_pages) w.i64(page);
    w.end_array();
    w.key("history");
    write_list(w, book.history);
    w.end_object();
}

}  // namespace store
