// A whole file read into memory, for the path forms of the functions that
// work on a file's bytes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ingest {

// None when the file cannot be opened or read to its end.
std::optional<std::string> file_bytes(const std::filesystem::path& path);

}  // namespace ingest
