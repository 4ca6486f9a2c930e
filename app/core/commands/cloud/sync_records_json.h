// The JSON forms of the cloud snapshot records (store/sync_records.h): the
// writers, whose exact bytes the book digest is taken over, and the readers
// of snapshots, resume scripts and audio entries that the page sends back.
//
// Writing: compact, every member in declaration order, an empty optional as
// null, never a member left out, strings escaped as common::JsonWriter does.
// The same record always gives the same bytes. Writing cannot fail.
//
// Reading: a record is a JSON object or a JSON array of its members in
// declaration order; every nested record (pages, sections, scripts, the
// position, history entries) may be either, independently.
//  - Object: members are examined in ascending byte order of their names
//    (as a parsed object holds them); unknown names are skipped unseen; each
//    value is checked at once, the first bad one ends the reading; then the
//    absent members are settled in declaration order: optional ones become
//    none, those with a default take it, the first required one fails with
//    "missing field `{}`".
//  - Array: one element per member in order; past the end, members with a
//    default take it and the first other one fails with
//    "invalid length {position}, expected struct {Name} with {n} elements";
//    extra elements fail with "invalid length {size}, expected fewer elements
//    in array".
// Bad values fail with "invalid type: {found}, expected {what}" or, for a
// whole number out of range, "invalid value: {found}, expected {what}". The
// readers check forms only; whether a snapshot makes sense is the store's
// question. Pure functions; safe on any thread.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "commands/common/frame.h"
#include "common/json_writer.h"
#include "common/result.h"
#include "shell/json_text.h"
#include "store/sync_records.h"

namespace commands {

// ---------------------------------------------------------------- writers
// Each appends the record's JSON text to `out`.

void serialize_sync_book(std::string& out, const store::SyncBook& book);
void serialize_sync_page(std::string& out, const store::SyncPage& page);
void serialize_sync_section(std::string& out, const store::SyncSection& section);
void serialize_sync_script(std::string& out, const store::SyncScript& script);
void serialize_sync_position(std::string& out, const store::SyncPosition& position);
void serialize_sync_study_log(std::string& out, const store::SyncStudyLog& entry);
void serialize_cloud_audio_entry(std::string& out, const store::CloudAudioEntry& entry);

// The reply of `cloud_book_snapshot`.
shell::JsonText sync_book_to_json(const store::SyncBook& book);

// The script as a dynamic JSON value, for embedding in a larger reply; as
// such a value, its members come out sorted by name, not in declaration order.
nlohmann::json sync_script_to_value(const store::SyncScript& script);

// ---------------------------------------------------------------- readers

// The object form and the array form of a snapshot.
common::Result<store::SyncBook> read_sync_book(const nlohmann::json& object);
common::Result<store::SyncBook> read_sync_book_seq(const nlohmann::json& array);

// Either form; any other value fails as an invalid type of the record
// ("expected struct SyncBook", ...).
common::Result<store::SyncBook> sync_book_from_json(const nlohmann::json& value);
common::Result<store::SyncScript> sync_script_from_json(const nlohmann::json& value);
common::Result<store::CloudAudioEntry> cloud_audio_entry_from_json(const nlohmann::json& value);

// ---------------------------------------------------------------- command arguments
// The frame's record readers: the key's lookup and missing-key text as for
// every argument, then the record's reader, whose failure becomes the detail
// of "invalid args `{key}` for command `{command}`: {detail}".

common::Result<store::SyncBook> command_arg_sync_book(std::string_view command, std::string_view key,
                                                      const CallArgs& args);
common::Result<store::SyncScript> command_arg_sync_script(std::string_view command, std::string_view key,
                                                          const CallArgs& args);
common::Result<store::CloudAudioEntry> command_arg_audio_entry(std::string_view command, std::string_view key,
                                                               const CallArgs& args);

// The same readings with the record dropped, for the command table: the
// dispatcher runs them in the argument's turn, so a bad record ends the call
// before later arguments are read.
common::Status check_sync_book(const nlohmann::json& value);
common::Status check_sync_script(const nlohmann::json& value);
common::Status check_cloud_audio_entry(const nlohmann::json& value);

}  // namespace commands

// The record writers of the reply path (commands/common/reply.h), found by
// argument-dependent lookup in the records' own namespace.
namespace store {

void write_json(common::JsonWriter& writer, const SyncBook& book);
void write_json(common::JsonWriter& writer, const SyncPage& page);
void write_json(common::JsonWriter& writer, const SyncSection& section);
void write_json(common::JsonWriter& writer, const SyncScript& script);
void write_json(common::JsonWriter& writer, const SyncPosition& position);
void write_json(common::JsonWriter& writer, const SyncStudyLog& entry);
void write_json(common::JsonWriter& writer, const CloudAudioEntry& entry);

}  // namespace store
