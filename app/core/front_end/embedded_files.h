// The front-end files built into the program: every file of the front-end
// folder as one brotli stream, keyed by its "/"-prefixed relative path, in a
// read-only table made at build time. A file is decompressed only when it is
// asked for, each time it is asked; nothing is built at start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace front_end {

struct Entry {
    std::string_view key;      // "/index.html"
    std::uint64_t offset;      // of the compressed stream in the table's data
    std::uint64_t compressed;  // bytes of the stream
    std::uint64_t size;        // bytes of the file
};

// What the build step emits: entries sorted by key, the compressed data, and
// "'sha256-{base64}'" of every page script, sorted.
struct FileTable {
    std::span<const Entry> entries;
    const unsigned char* data;
    std::span<const std::string_view> script_hashes;
};

class EmbeddedFiles : public shell::Assets {
public:
    explicit EmbeddedFiles(const FileTable& table) : table_(table) {}
    // The file's bytes; nothing for a key not in the table (exact, case-sensitive)
    // or a stream that does not decompress.
    std::optional<std::string> get(std::string_view key) const override;
    std::span<const std::string_view> script_hashes() const { return table_.script_hashes; }
    std::span<const Entry> entries() const { return table_.entries; }

private:
    const FileTable& table_;
};

// The program's own front end.
const FileTable& program_files();
// The page's third-party scripts ("/supabase.js"), served under "/vendor/".
const FileTable& vendor_files();

}  // namespace front_end
