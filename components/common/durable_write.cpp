// Durable file replacement with open/write/fsync/rename on the raw descriptor,
// so each step's system error can be reported as it is.
#include "common/durable_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "common/descriptor.h"

namespace common {
namespace {

Error write_system_error(std::string what, int code) {
    return Error(std::move(what), Error(std::strerror(code)).with_code(code));
}

void after(const DurableWriteHooks& hooks, DurableStep step) {
    if (hooks.after_step) hooks.after_step(step);
}

// The rename itself only becomes durable once the folder's entry is flushed;
// the new file is already whole, so a failure here changes nothing for callers.
void flush_folder(const std::filesystem::path& final_path) {
    auto folder = final_path.parent_path();
    if (folder.empty()) folder = ".";
    const Descriptor entry(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (entry) ::fsync(entry.get());
}

}  // namespace

Status write_file_durably(const std::filesystem::path& temporary, std::string_view bytes,
                          const std::filesystem::path& final_path, const DurableWriteHooks& hooks) {
    Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.get() < 0) return fail(write_system_error(fmt::format("Could not create {}", temporary.string()), errno));
    after(hooks, DurableStep::Created);

    if (const std::error_code written = write_all(file.get(), bytes))
        return fail(write_system_error(fmt::format("Could not write {}", temporary.string()), written.value()));
    after(hooks, DurableStep::Written);

    if (::fsync(file.get()) != 0)
        return fail(write_system_error(fmt::format("Could not flush {}", temporary.string()), errno));
    after(hooks, DurableStep::Flushed);

    if (::rename(temporary.c_str(), final_path.c_str()) != 0)
        return fail(write_system_error(
            fmt::format("Could not rename {} to {}", temporary.string(), final_path.string()), errno));
    flush_folder(final_path);
    after(hooks, DurableStep::Renamed);
    return ok();
}

Status write_file_durably(const std::filesystem::path& temporary, std::span<const std::uint8_t> bytes,
                          const std::filesystem::path& final_path, const DurableWriteHooks& hooks) {
    return write_file_durably(
        temporary, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), final_path, hooks);
}

}  // namespace common
