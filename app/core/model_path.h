// Where downloaded models and the voice's inference library lie. Only folders
// the program trusts are searched: the models under the application data
// folder (downloads are verified by SHA-256), the program's installed
// resources and, in development builds, the project's own folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"

// The candidate folders, in the order they are tried.
std::vector<std::filesystem::path> model_search_folders(const std::filesystem::path& base);

// The first candidate under which `relative` exists (links followed), else
// `relative` unchanged. Never fails; looks again on every call.
std::filesystem::path resolve_model_path(std::string_view relative, const std::filesystem::path& base);

// The ONNX Runtime library of the voice, relative to a candidate folder.
inline constexpr std::string_view kInferenceLibrary = "models/onnxruntime-1.24.4/libonnxruntime.so";

// Development builds only: the library in the project's dependency cache,
// used when the models folder has none.
std::optional<std::filesystem::path> development_inference_library();

// The inference library as a regular file, or the error the learner sees.
// The caller hands the path to the loader itself rather than through the
// environment, which other threads may be reading.
common::Result<std::filesystem::path> locate_inference_library(const std::filesystem::path& base);
