/*
 * Resolves a model's file name against its folder and hands back the path once the file is found
 * and, where a digest is expected, its content agrees. The overload with a digest map only looks
 * the name up and passes on to the other, so both report the same errors.
 */
#include "stt/model_files.h"

#include <fmt/format.h>

#include <system_error>

#include "common/text_case.h"
#include "common/sha256.h"

namespace stt {

common::Result<std::filesystem::path> check_model_file(const std::filesystem::path& folder, const std::string& name,
                                                       const std::string& expected_sha256) {
    std::filesystem::path path = folder / name;
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::status(path, ec);
    // A look-up that fails for another reason, such as a folder without access rights, is reported
    // as missing too.
    if (ec || !std::filesystem::exists(status)) return common::fail(fmt::format("missing model file: {}", path.string()));
    if (expected_sha256.empty()) return path;

    QD_TRY_ASSIGN(std::string found, common::sha256_file_hex(path));
    // The comparison below is byte for byte, while a digest may be written in capitals.
    const std::string expected = common::ascii_lower(expected_sha256);
    if (found != expected)
        return common::fail(fmt::format("model file {} does not match its SHA-256", path.string()),
                            common::Error(fmt::format("expected {}, found {}", expected, found)));
    return path;
}

common::Result<std::filesystem::path> check_model_file(const std::filesystem::path& folder, const std::string& name,
                                                       const ModelDigests& digests) {
    auto it = digests.find(name);
    return check_model_file(folder, name, it == digests.end() ? std::string() : it->second);
}

}  // namespace stt
