// The cloud sync commands over the local library: a book's snapshot and its
// digest, merging a snapshot or restoring a book from its page texts, the
// resume point exchanged between devices, and the narration audio cache
// carried as hashed WAV files. Each runs after its arguments were read;
// all but `cloud_resume_checkpoint` run as asynchronous commands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/common/dispatcher.h"
#include "store/sync_records.h"

namespace commands {

#define QD_COMMAND(name) common::Result<JsonText> handle_##name(const Env& env, const Args& args)
// Snapshot, digest, merge and page restore (cloud_book_commands.cpp)
QD_COMMAND(cloud_book_snapshot);
QD_COMMAND(cloud_book_digest);
QD_COMMAND(cloud_merge_book);
QD_COMMAND(cloud_restore_pages_only);
// Resume point (cloud_resume_commands.cpp)
QD_COMMAND(cloud_resume_checkpoint);
QD_COMMAND(cloud_resume_script);
QD_COMMAND(cloud_apply_resume_script);
// Narration audio (cloud_audio_commands.cpp)
QD_COMMAND(cloud_audio_list);
QD_COMMAND(cloud_audio_read);
QD_COMMAND(cloud_audio_restore);
// Source file through signed storage URLs (cloud_transfer_commands.cpp)
QD_COMMAND(cloud_prepare_upload);
QD_COMMAND(cloud_upload_signed);
QD_COMMAND(cloud_download_signed);
#undef QD_COMMAND

// The book's source file for upload: "The original book file is unavailable
// on this device." when it cannot be read, "The original book file has
// changed since import." when its SHA-256 is not `fingerprint`. Blocking.
common::Result<std::string> cloud_upload_read_blocking(const std::filesystem::path& source_path,
                                                       const std::string& fingerprint);

// Puts downloaded audio of one sentence into the book's local cache:
// true when the sentence's audio is cached now, false when the entry no
// longer matches the library (no such page, sentence or sentence text).
// Runs on the calling thread with a connection of its own.
common::Result<bool> restore_cloud_audio_entry(const std::filesystem::path& database, std::int64_t book_id,
                                               const store::CloudAudioEntry& entry,
                                               const std::vector<std::uint8_t>& bytes);

}  // namespace commands
