// Checks a model file before sherpa-onnx is given its path. The library ends
// the whole process on some malformed files (a Whisper file without its
// metadata), so where an expected SHA-256 is known the file's digest must
// match it first.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "common/result.h"

namespace stt {

// Expected SHA-256 digests (hex, either case) of model files, by file name
// ("small-encoder.int8.onnx"). A file without an entry is only looked for.
using ModelDigests = std::map<std::string, std::string, std::less<>>;

// Joins `name` to `folder`; fails with "missing model file: {path}" when the
// file system reports nothing for the path, and with "model file {path} does
// not match its SHA-256" (cause: the expected and found digests) when
// `expected_sha256` is not empty and differs. Gives the joined path.
common::Result<std::filesystem::path> check_model_file(const std::filesystem::path& folder, const std::string& name,
                                                       const std::string& expected_sha256);

// The same, with the expected digest looked up in `digests` by `name`.
common::Result<std::filesystem::path> check_model_file(const std::filesystem::path& folder, const std::string& name,
                                                       const ModelDigests& digests);

}  // namespace stt
