// The reply records of the cloud commands, the book digest by which two
// devices tell whether their copies of a book differ, the upload plan that
// cuts a source file into storage objects, and the page lists the cloud
// commands build for a snapshot. Pure functions except where a store or the
// file system is named; safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_writer.h"
#include "common/result.h"
#include "shell/json_text.h"
#include "store/store.h"
#include "store/sync_records.h"

namespace commands {

// A short description of a book's snapshot.
struct BookDigest {
    std::string source_sha256;
    std::string title;
    std::string category;
    std::string format;
    std::optional<std::string> mode;
    std::uint64_t page_count = 0;
    std::uint64_t section_count = 0;
    std::uint64_t lesson_count = 0;  // sections whose kind is exactly "lesson"
    std::string digest;              // lower-case hex SHA-256 of the snapshot's JSON text
    bool source_available = false;   // the source file is a regular file on this device
};

// How a book's source file is cut for upload through signed storage URLs.
struct UploadPlan {
    std::uint64_t total_size = 0;
    std::uint64_t num_parts = 0;
    std::vector<std::string> part_names;  // storage object names, in part order
};

// A file up to this size travels as one object "{fingerprint}.{extension}".
inline constexpr std::uint64_t kSinglePartLimit = 47'185'920;  // 45 MiB
// Larger files are cut into parts of this size, the last one shorter.
inline constexpr std::uint64_t kPartSize = 39'845'888;  // 38 MiB

void write_json(common::JsonWriter& writer, const BookDigest& digest);
void write_json(common::JsonWriter& writer, const UploadPlan& plan);

shell::JsonText book_digest_to_json(const BookDigest& digest);
shell::JsonText upload_plan_to_json(const UploadPlan& plan);

// The digest of a snapshot, taken over exactly the bytes serialize_sync_book
// writes: any change of any member, time texts included, changes it.
BookDigest book_digest(const store::SyncBook& snapshot, bool source_available);

// Reads the book's row and exports its snapshot; fails with the store's text
// (for a book without fingerprint "book is missing or has no source
// fingerprint"). Refusal and stale scripts met by the export are deleted, as
// every export does.
common::Result<BookDigest> digest_book(store::Store& store, std::int64_t book_id);

// The plan for the book's source file. Fails with "Book has no source
// fingerprint." without a fingerprint and with "Could not inspect book file:
// {system error}" when the file's size cannot be read. The extension is the
// path's own, "pdf" when it has none that is valid UTF-8.
common::Result<UploadPlan> plan_upload(const std::optional<std::string>& source_sha256,
                                       const std::filesystem::path& source_path);

// "{fingerprint}.{extension}.part{i}" for i in [start, end).
std::vector<std::string> upload_part_names(std::string_view fingerprint, std::string_view extension, std::uint64_t start,
                                           std::uint64_t end);

// One page per ordinal of [first, last], its text moved out of `pages`
// (empty when missing); nothing when last < first.
std::vector<store::SyncPage> collect_snapshot_pages(std::map<std::int64_t, std::string>& pages, std::int64_t first,
                                                    std::int64_t last);

// Numbers page texts consecutively from base + 1, in the order given.
std::vector<store::SyncPage> enumerate_pages_from(std::vector<std::string> texts, std::int64_t base);

}  // namespace commands
