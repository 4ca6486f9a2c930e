// Installation of a verified download under the models folder, by the
// asset's kind: a "file" is copied to its destination, a "zip" or "tar.bz2"
// is unpacked into ".staging-{id}" and moved into place. Either way the
// asset's check path must exist afterwards.
//
// Blocking file work; runs on the blocking pool, one asset at a time. The
// part file is only read.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "common/result.h"
#include "models/manifest.h"

namespace models {

// The text of a file-system failure: "DISK: {}" when the disk is full,
// otherwise the description alone ("Permission denied (os error 13)").
std::string disk_error(const std::error_code& error);

// Installs `part` as `asset` under `models_dir`. An archive may unpack to at
// most eight times its manifest size. Failures carry one text: a
// `disk_error` text, "Could not open {id}: {}", "Could not read {id}: {}",
// "Could not unpack {id}: {}" (among them "the archive is larger than
// expected"), "Invalid runtime archive path.", "Unknown
// model kind '{}' in models.manifest.json" or "{id} installed but {check} is
// missing; check 'dest'/'check' in models.manifest.json".
common::Status install_asset(const Asset& asset, const std::filesystem::path& models_dir,
                             const std::filesystem::path& part);

}  // namespace models
