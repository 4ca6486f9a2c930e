// Which library folder a study session opens. The library from before
// accounts lives directly in the application data folder as "study.sqlite3";
// the first account to start while it exists claims it in
// "legacy-library-owner" (written once, never rewritten), and every other
// account keeps its library in "accounts"/<account identifier>.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

inline constexpr std::string_view kLegacyOwnerFile = "legacy-library-owner";
inline constexpr std::string_view kLibraryDatabase = "study.sqlite3";
inline constexpr const char* kInvalidAccountIdentifier = "Invalid account identifier.";

// The canonical text form of a UUID: 36 bytes, hyphens at 8, 13, 18 and 23,
// hexadecimal digits of either case elsewhere.
bool is_account_identifier(std::string_view text);

// The library folder for the account (the data folder itself without one),
// claiming the legacy library on the way when nobody owns it yet. Creates
// the data folder for an account; the library folder itself is left to the
// store.
common::Result<std::filesystem::path> choose_library_folder(const std::filesystem::path& data_dir,
                                                            const std::optional<std::string>& account_id);
