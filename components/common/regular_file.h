// Reading a whole file that a page, a book or the library names. Only a
// regular file (symbolic links followed) is read, so a named pipe or a device
// can neither hang the caller nor fill its memory.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace common {

inline constexpr const char* kNotARegularFile = "Not a regular file";

// The file's bytes. The error's message is the system's text with its number
// ("No such file or directory (os error 2)"), with the errno as its code, or
// "Not a regular file".
Result<std::string> read_regular_file(const std::filesystem::path& path);

}  // namespace common
