// Durable file replacement: the bytes go to a new temporary file beside the
// target, are flushed to the storage device, and only then is the temporary
// file renamed onto the final name. A crash or a full disk therefore leaves
// either the old file or the complete new one under the final name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "common/result.h"

namespace common {

// The steps of a durable write, in order; tests stop the process after one.
enum class DurableStep { Created, Written, Flushed, Renamed };

struct DurableWriteHooks {
    // Called after each step that succeeded.
    std::function<void(DurableStep)> after_step;
};

// Creates `temporary` (it must not exist; mode 0666 before the umask), writes
// all bytes, flushes data and metadata, renames it onto `final_path` and
// closes it. The first failing step ends the write with its system error
// (the errno as the code of the root cause); the temporary file is then left
// for the caller to remove.
Status write_file_durably(const std::filesystem::path& temporary, std::string_view bytes,
                          const std::filesystem::path& final_path, const DurableWriteHooks& hooks = {});
Status write_file_durably(const std::filesystem::path& temporary, std::span<const std::uint8_t> bytes,
                          const std::filesystem::path& final_path, const DurableWriteHooks& hooks = {});

}  // namespace common
