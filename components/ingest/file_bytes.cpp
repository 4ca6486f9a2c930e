/*
 * Reads a file in binary mode, so its bytes arrive unchanged; an empty file gives an empty string,
 * not none.
 */
#include "ingest/internal/file_bytes.h"

#include <fstream>
#include <iterator>

namespace ingest {

std::optional<std::string> file_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return std::nullopt;
    return bytes;
}

}  // namespace ingest
