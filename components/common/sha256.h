// SHA-256 digests as lower-case hex: fingerprints of source files and ids.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace common {

std::string sha256_hex(std::string_view bytes);
// Reads the file in blocks; the error names the file.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

}  // namespace common
