/*
 * Turns the built-in manifest text into the asset list of this build and picks digests out of such
 * a list. `load_manifest` runs `parse_manifest` and then `assets_for_build`; the digest functions
 * work on any list given to them. Parsing is strict about types, missing fields and repeated known
 * members, and one bad asset rejects the whole manifest.
 */
#include "models/manifest.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/common/frame.h"

namespace models {
namespace {

using Json = nlohmann::json;

// The order matters: `read_field` goes by these positions (5 is the size, 9 the platform), and an
// asset written as an array lists its values in this order.
constexpr std::array<std::string_view, 10> kAssetFields = {"id",    "label", "detail", "url",   "sha256",
                                                           "bytes", "kind",  "dest",   "check", "platform"};
constexpr size_t kRequiredFields = 9;  // all but the platform

// Platforms of the other builds. The runtime package of "standard" builds
// also carries this build's library; the Intel Mac archive does not.
constexpr std::array<std::string_view, 1> kOtherPlatforms = {"mac-intel"};
constexpr std::string_view kIntelRuntimeId = "tts-runtime-intel";

bool is_asset_field(std::string_view key) {
    return std::find(kAssetFields.begin(), kAssetFields.end(), key) != kAssetFields.end();
}

// The JSON parser keeps the last of two equal members, so the first known
// member given twice, in the root or in an asset, is caught while parsing.
class DuplicateFinder {
public:
    // Keeps one frame for each open object or array, so that `on_key` knows where a key stands.
    // Returning true keeps the parsed element; false would drop it from the result.
    bool operator()(int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start: frames_.push_back({true}); break;
            case Json::parse_event_t::array_start: frames_.push_back({false}); break;
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                if (!frames_.empty()) frames_.pop_back();
                break;
            case Json::parse_event_t::key: on_key(parsed.get<std::string>()); break;
            case Json::parse_event_t::value: break;
        }
        return true;
    }
    const std::optional<std::string>& duplicate() const { return duplicate_; }

private:
    struct Frame {
        bool object;
        // The latest key of this object, which tells what member a nested value belongs to.
        std::string key;
        std::set<std::string> keys = {};
    };

    // Records the first repeated member that matters. In {"assets":[{"id":"a","id":"b"}]} the
    // second "id" arrives with three frames open (root, array, asset) and the root's key at
    // "assets", so "id" is recorded. Repeated unknown members are ignored.
    void on_key(std::string key) {
        if (frames_.empty()) return;
        Frame& top = frames_.back();
        top.key = key;
        if (top.keys.insert(key).second || duplicate_) return;
        bool in_root = frames_.size() == 1;
        bool in_asset = frames_.size() == 3 && frames_[0].key == "assets" && !frames_[1].object;
        if ((in_root && key == "assets") || (in_asset && is_asset_field(key))) duplicate_ = std::move(key);
    }

    std::vector<Frame> frames_;
    std::optional<std::string> duplicate_;
};

std::unexpected<common::Error> invalid_type(const Json& found, std::string_view expected) {
    return common::fail(fmt::format("invalid type: {}, expected {}", commands::describe_json_value(found), expected));
}

common::Result<std::string> read_text(const Json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get<std::string>();
}

common::Result<std::uint64_t> read_u64(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // The parser stores non-negative integers as unsigned, so what reaches this branch is
    // negative: -5 is an invalid value, while 1.5 or "5" is an invalid type.
    if (value.is_number_integer())
        return common::fail(fmt::format("invalid value: {}, expected u64", commands::describe_json_value(value)));
    return invalid_type(value, "u64");
}

// Fills the field at `index` of the member order from `value`.
common::Status read_field(Asset& asset, size_t index, const Json& value) {
    if (index == 5) {
        QD_TRY_ASSIGN(asset.bytes, read_u64(value));
        return common::ok();
    }
    if (index == 9) {
        // An explicit null means the same as leaving the platform out.
        if (value.is_null()) return common::ok();
        QD_TRY_ASSIGN(std::string platform, read_text(value));
        asset.platform = std::move(platform);
        return common::ok();
    }
    // Positions match `kAssetFields`; the null pointer holds the place of the size, which has
    // already returned above. A new text field must be added at the same position in both lists.
    std::string* const texts[] = {&asset.id,   &asset.label, &asset.detail, &asset.url,  &asset.sha256,
                                  nullptr,     &asset.kind,  &asset.dest,   &asset.check};
    QD_TRY_ASSIGN(*texts[index], read_text(value));
    return common::ok();
}

// Accepts an asset as an object or as an array of values in field order. An array needs 9 or 10
// values, the tenth being the platform; 8 values fail with "invalid length 8".
common::Result<Asset> read_asset(const Json& value) {
    Asset asset;
    if (value.is_array()) {
        if (value.size() < kRequiredFields)
            return common::fail(fmt::format("invalid length {}, expected struct Asset with 10 elements", value.size()));
        if (value.size() > kAssetFields.size())
            return common::fail(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
        for (size_t i = 0; i < value.size(); ++i) QD_TRY(read_field(asset, i, value[i]));
        return asset;
    }
    if (!value.is_object()) return invalid_type(value, "struct Asset");
    // Goes by the known fields, not by the object's members, so unknown members are passed over
    // and the first missing field in this order is the one reported.
    for (size_t i = 0; i < kAssetFields.size(); ++i) {
        auto member = value.find(kAssetFields[i]);
        if (member == value.end()) {
            if (i < kRequiredFields) return common::fail(fmt::format("missing field `{}`", kAssetFields[i]));
            continue;
        }
        QD_TRY(read_field(asset, i, *member));
    }
    return asset;
}

}  // namespace

common::Result<Manifest> parse_manifest(std::string_view text) {
    DuplicateFinder duplicates;
    // Passed by reference because the parser would otherwise work on a copy, and the duplicate it
    // finds would be lost with that copy.
    Json root = Json::parse(text, std::ref(duplicates), /*allow_exceptions=*/false);
    // Broken syntax is reported ahead of a duplicate, since the finder may have seen just a part
    // of the text.
    if (root.is_discarded()) return common::fail("models.manifest.json is not valid JSON");
    if (duplicates.duplicate()) return common::fail(fmt::format("duplicate field `{}`", *duplicates.duplicate()));
    if (!root.is_object()) return invalid_type(root, "struct Manifest");
    auto assets = root.find("assets");
    if (assets == root.end()) return common::fail("missing field `assets`");
    if (!assets->is_array()) return invalid_type(*assets, "a sequence");
    Manifest manifest;
    for (const auto& value : *assets) {
        QD_TRY_ASSIGN(Asset asset, read_asset(value));
        manifest.assets.push_back(std::move(asset));
    }
    return manifest;
}

std::vector<Asset> assets_for_build(std::vector<Asset> assets) {
    // Assets without a platform stay, and so do those naming a platform that is not in
    // `kOtherPlatforms`.
    std::erase_if(assets, [](const Asset& asset) {
        return asset.platform &&
               std::find(kOtherPlatforms.begin(), kOtherPlatforms.end(), *asset.platform) != kOtherPlatforms.end();
    });
    // The check path from the manifest is replaced for these runtime packages, so both the search
    // for present assets and the test after installation look for this build's library.
    for (auto& asset : assets)
        if (asset.id.starts_with(kRuntimeAssetId) && asset.id != kIntelRuntimeId)
            asset.check = fmt::format("{}/{}", asset.dest, kRuntimeLibrary);
    return assets;
}

std::vector<Asset> load_manifest() {
    auto manifest = parse_manifest(builtin_manifest_text());
    if (!manifest) {
        std::fprintf(stderr, "models.manifest.json is invalid\n");
        // The text is built into the program, so callers get no error to handle: a manifest that
        // does not parse ends the process.
        std::abort();
    }
    return assets_for_build(std::move(manifest->assets));
}

FileDigests recogniser_digests(const std::vector<Asset>& assets) {
    constexpr std::string_view kRecogniserFiles = "whisper-multilingual/small-";
    FileDigests digests;
    for (const auto& asset : assets)
        if (asset.dest.starts_with(kRecogniserFiles) && !asset.sha256.empty())
            digests.emplace(asset.dest.substr(asset.dest.rfind('/') + 1), asset.sha256);
    return digests;
}

// The result is empty both when no asset has this destination and when the first one that does has
// no digest; a caller cannot tell the two apart.
std::string voice_activity_digest(const std::vector<Asset>& assets) {
    for (const auto& asset : assets)
        if (asset.dest == "silero_vad.onnx") return asset.sha256;
    return {};
}

}  // namespace models
