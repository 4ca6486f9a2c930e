/*
 * Picks the folder of a study library and settles who owns the one lying directly in the data
 * folder. The choice runs in a fixed order: check the identifier, create the data folder, claim
 * the library if it has no owner file, then read that file back and compare.
 */
#include "library_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <fmt/format.h>

#include "common/descriptor.h"

namespace fs = std::filesystem;

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string system_error_text(int error) { return fmt::format("{} (os error {})", std::strerror(error), error); }

// Creates the ownership file only when it does not exist; one that appeared
// meanwhile counts as written.
common::Status claim_legacy_library(const fs::path& file, std::string_view account_id) {
    // O_EXCL makes the check and the creation one step, so of two processes starting together just
    // one writes its identifier.
    const common::Descriptor owner(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!owner) {
        if (errno == EEXIST) return common::ok();
        return common::fail(fmt::format("Could not save library ownership: {}", system_error_text(errno)));
    }
    if (const std::error_code failed = common::write_all(owner.get(), account_id))
        return common::fail(system_error_text(failed.value()));
    if (::fsync(owner.get()) != 0) return common::fail(system_error_text(errno));
    return common::ok();
}

std::optional<std::string> read_owner(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

bool is_account_identifier(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        // The identifier becomes a folder name below, so this check also keeps slashes and ".."
        // out of the path.
        if (hyphen_place ? text[i] != '-' : !is_hex_digit(text[i])) return false;
    }
    return true;
}

common::Result<fs::path> choose_library_folder(const fs::path& data_dir, const std::optional<std::string>& account_id) {
    if (!account_id) return data_dir;
    if (!is_account_identifier(*account_id)) return common::fail(kInvalidAccountIdentifier);
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    if (ec) return common::fail(ec.message());

    const fs::path owner_file = data_dir / kLegacyOwnerFile;
    // Without a database there is nothing to claim, and the account goes to its own folder.
    if (fs::exists(data_dir / kLibraryDatabase, ec) && !fs::exists(owner_file, ec))
        QD_TRY(claim_legacy_library(owner_file, *account_id));
    // The file is read back even after a claim, because a claim that met an existing file also
    // reports success and the owner may then be another account. The comparison is byte for byte,
    // and an owner file that cannot be read sends the account to its own folder.
    if (auto owner = read_owner(owner_file); owner && *owner == *account_id) return data_dir;
    return data_dir / "accounts" / *account_id;
}
