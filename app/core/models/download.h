// The model download run: every missing asset of this build, one after the
// other, streamed over https into ".partial/{id}.part" under the models
// folder (resumed from an interrupted part with a Range request), verified
// by SHA-256, installed, and reported as "models:progress" records, the last
// of which `ModelsState` keeps.
//
// Errors are one text whose class the front end reads: "OFFLINE: " (the
// network failed or a download ended early), "DISK: " (the disk is full),
// "CHECKSUM: " (a download does not match its digest),
// "CANCELLED: download stopped"; other failures are plain texts, among them
// an asset without a source or a digest, and a host that sends more than
// the asset's size (writing stops at that size).
//
// Thread-safety: one run at a time per `ModelsState`; a second caller waits
// for the running one and answers its outcome. Hashing and installation run
// on the blocking pool; the caller's thread does the transfer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app_state.h"
#include "common/result.h"
#include "models/context.h"

namespace models {

// The command's body: runs the download, or waits for the one running.
common::Status download_models(ModelsState& state, const ModelsContext& context);

// One run; the caller holds the single-run guard.
common::Status run_model_download(ModelsState& state, const ModelsContext& context);

// Sends one progress record (its total the asset's manifest size) and keeps it as the last.
void emit_models_progress(const ModelsContext& context, ModelsState& state, const Asset& asset, std::string_view phase,
                          std::uint64_t received, std::uint64_t overall_received, std::uint64_t overall_total,
                          std::uint64_t bytes_per_sec);

// The file's SHA-256 as lower-case hex, read in 1 MiB blocks; failures are `disk_error` texts.
common::Result<std::string> sha256_file(const std::filesystem::path& path);

// "OFFLINE: {}" for a failure to connect, a time-out, or a failure sending
// the request or reading or decoding the body; the error's text otherwise.
std::string offline_error(const common::Error& error);

// "404 Not Found": the status with its standard reason phrase.
std::string status_with_reason(int status);

}  // namespace models
