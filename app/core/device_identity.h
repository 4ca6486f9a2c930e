// The identity of this installation as the page registers it with the hosted
// backend: an id that stays the same across runs, kept in "device-id.txt" in
// the application data folder, and the computer's name.
//
// The first valid identity this computer accepted stays for the life of the
// installation: later candidates are ignored while the file holds a valid
// one; a missing, unreadable or invalid file is replaced by the candidate.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/json_writer.h"
#include "common/result.h"

struct DeviceInfo {
    std::string device_id;
    std::string name;  // at most 100 characters
    std::string os;
    std::string app_version;

    bool operator==(const DeviceInfo&) const = default;
};

void write_json(common::JsonWriter& writer, const DeviceInfo& info);

inline constexpr std::string_view kDeviceIdFile = "device-id.txt";
inline constexpr std::string_view kInvalidDeviceIdentity = "Invalid device identity";
// The system name the backend's device list shows.
inline constexpr std::string_view kDeviceOs = "macOS";

// 8 to 128 bytes, each an ASCII letter, digit, "-" or "_".
bool is_valid_device_identity(std::string_view id);

// The computer's name from the values of COMPUTERNAME and HOSTNAME (null when
// unset). HOSTNAME counts only when COMPUTERNAME is unset or not valid UTF-8;
// a blank value gives "macOS computer"; otherwise the value's first 100
// characters as given, white space included.
std::string device_name(const char* computer_name, const char* host_name);

// Checks the candidate ("Invalid device identity", before anything is read),
// creates `data_dir` when missing, and keeps or writes the identity file.
// Folder and write failures answer with the system's error text.
common::Result<DeviceInfo> device_identity(const std::filesystem::path& data_dir, std::string_view candidate);
