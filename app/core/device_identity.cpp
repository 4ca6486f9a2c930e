/*
 * Settles which id this installation reports and builds the device record around it. The candidate
 * is validated first, then the folder is created and the stored id read; a valid stored id wins,
 * otherwise the candidate is written. An id is therefore returned only after it was read from the
 * file or written to it. The name is worked out afresh from the environment on each call.
 */
#include "device_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "app_context.h"
#include "common/descriptor.h"
#include "common/durable_write.h"
#include "common/unicode.h"

namespace fs = std::filesystem;

namespace {

// Both id limits are in bytes, which equal characters here because only ASCII passes; the name
// limit below counts characters.
constexpr std::size_t kShortestId = 8;
constexpr std::size_t kLongestId = 128;
constexpr std::size_t kLongestName = 100;  // characters

// Spelled-out ranges keep the result independent of the locale and refuse every byte of a
// multi-byte character.
bool is_id_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A set value that is valid UTF-8.
std::optional<std::string_view> usable(const char* value) {
    // The null test has to come first, as an unset environment variable arrives as a null pointer.
    if (!value || !common::is_valid_utf8(value)) return std::nullopt;
    return std::string_view(value);
}

// `next_code_point` moves `end` past one whole character, so the cut never splits one: "éa" with a
// count of 1 keeps the two bytes of "é". Shorter text comes back whole.
std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t n = 0; n < count && end < text.size(); ++n) common::next_code_point(text, end);
    return std::string(text.substr(0, end));
}

// The trimmed identity the file holds, when it can be read as UTF-8 text.
std::optional<std::string> stored_identity(const fs::path& file) {
    const common::Descriptor opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!opened) return std::nullopt;
    std::string content;
    char buffer[4096];
    ssize_t n = 0;
    // Zero means end of file. An interrupted read is tried again; another error leaves `n`
    // negative, and the test after the loop then discards the partial content instead of taking it
    // for an id.
    while ((n = ::read(opened.get(), buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    if (n < 0 || !common::is_valid_utf8(content)) return std::nullopt;
    return std::string(common::trim_unicode_whitespace(content));
}

// Replaced whole through a temporary file, so a crash never leaves half an id.
common::Status store_identity(const fs::path& file, std::string_view id) {
    fs::path temporary = file;
    // The process id keeps two running copies off each other's temporary file: process 412 writes
    // "device-id.txt.412.tmp".
    temporary += fmt::format(".{}.tmp", ::getpid());
    std::error_code ignored;
    // Clears a leftover from an earlier process with the same id; having nothing to remove is no
    // error.
    fs::remove(temporary, ignored);
    auto written = common::write_file_durably(temporary, id, file);
    // The caller gets the write's error, whatever becomes of this clean-up.
    if (!written) fs::remove(temporary, ignored);
    return written;
}

}  // namespace

void write_json(common::JsonWriter& w, const DeviceInfo& info) {
    w.begin_object();
    w.key("device_id").string(info.device_id).key("name").string(info.name);
    w.key("os").string(info.os).key("app_version").string(info.app_version);
    w.end_object();
}

bool is_valid_device_identity(std::string_view id) {
    if (id.size() < kShortestId || id.size() > kLongestId) return false;
    for (char c : id)
        if (!is_id_byte(c)) return false;
    return true;
}

std::string device_name(const char* computer_name, const char* host_name) {
    auto value = usable(computer_name);
    if (!value) value = usable(host_name);
    if (!value || common::trim_unicode_whitespace(*value).empty()) return fmt::format("{} computer", kDeviceOs);
    return first_characters(*value, kLongestName);
}

common::Result<DeviceInfo> device_identity(const fs::path& data_dir, std::string_view candidate) {
    if (!is_valid_device_identity(candidate)) return common::fail(std::string(kInvalidDeviceIdentity));

    std::error_code ec;
    fs::create_directories(data_dir, ec);
    if (ec) return common::fail(fmt::format("{} (os error {})", ec.message(), ec.value()));

    const fs::path file = data_dir / kDeviceIdFile;
    std::string id;
    // The stored text was trimmed, so a trailing newline in the file does not invalidate it.
    if (auto stored = stored_identity(file); stored && is_valid_device_identity(*stored)) {
        id = std::move(*stored);
    } else {
        auto written = store_identity(file, candidate);
        // A failed write fails the call; otherwise the page could register an id that the next run
        // would not find.
        if (!written) return common::fail(written.error().display());
        id = std::string(candidate);
    }
    return DeviceInfo{std::move(id), device_name(std::getenv("COMPUTERNAME"), std::getenv("HOSTNAME")),
                      std::string(kDeviceOs), kVersion};
}
