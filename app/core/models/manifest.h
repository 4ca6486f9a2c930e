// The model manifest: the speech models and the voice's inference runtime
// that the program downloads on first use, built into the program as the
// JSON text "models.manifest.json". This file reads that text, chooses the
// assets of this build (Linux on x86_64) and says where the installed voice
// runtime lies. Nothing here touches the disk or the network.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace models {

// One downloadable file of the manifest.
struct Asset {
    std::string id;      // names its part file and staging folder
    std::string label;   // shown to the learner
    std::string detail;  // one line shown to the learner
    std::string url;     // https address of the download
    std::string sha256;  // hex digest of the download, either case
    std::uint64_t bytes = 0;  // size of the download; 0 when unknown
    std::string kind;    // "file", "zip" or "tar.bz2"
    std::string dest;    // where it is installed, relative to the models folder
    std::string check;   // whose existence proves it installed, relative to the models folder
    std::optional<std::string> platform;  // the builds it belongs to; none: every build
};

struct Manifest {
    std::vector<Asset> assets;  // in manifest order
};

// The built-in "models.manifest.json".
std::string_view builtin_manifest_text();

// Reads a manifest. Members it does not know are skipped; a known member
// given twice fails with "duplicate field `{}`", a missing one with "missing
// field `{}`". An asset may also be an array of its values in member order,
// the platform last and optional.
common::Result<Manifest> parse_manifest(std::string_view text);

// Runtime package layout on this build: the zip asset "tts-runtime" carries
// the library for each platform under "runtimes/{id}/native/"; this build
// unpacks that folder's files straight into the asset's destination, where
// the voice loads the library.
inline constexpr std::string_view kRuntimeAssetId = "tts-runtime";
inline constexpr std::string_view kRuntimeNativeFolder = "runtimes/linux-x64/native/";
inline constexpr std::string_view kRuntimeLibrary = "libonnxruntime.so";

// The assets of this build, in manifest order: those of the other builds'
// platforms are dropped, and the runtime's check becomes its library.
std::vector<Asset> assets_for_build(std::vector<Asset> assets);

// The built-in manifest's assets of this build, parsed afresh on each call.
// A built-in text that does not parse is a defect of the build: the program
// stops with "models.manifest.json is invalid".
std::vector<Asset> load_manifest();

// Expected SHA-256 digests of installed model files by file name, in the form
// the recogniser loaders take ("small-encoder.int8.onnx" -> hex).
using FileDigests = std::map<std::string, std::string, std::less<>>;

// The digests of the multilingual recogniser's files ("whisper-multilingual/small-*").
FileDigests recogniser_digests(const std::vector<Asset>& assets);
// The digest of the voice-activity model ("silero_vad.onnx"); empty when unknown.
std::string voice_activity_digest(const std::vector<Asset>& assets);

}  // namespace models
