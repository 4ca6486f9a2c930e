// The built-in manifest, the strict asset reader, this build's platform
// filter and the rule that decides whether an asset is present.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "model_path.h"
#include "models/location.h"
#include "models/manifest.h"

namespace {

using namespace models;
using models_test::TempDir;
using models_test::write_file;
namespace fs = std::filesystem;

bool is_lower_hex_digest(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(BuiltInManifest, HoldsTheSixAssetsOfThisBuildAndPutsTheRuntimeWhereTheVoiceLoadsIt) {
    auto parsed = parse_manifest(builtin_manifest_text());
    ASSERT_TRUE(parsed) << parsed.error().display();
    EXPECT_EQ(parsed->assets.size(), 7u);

    auto assets = load_manifest();
    std::vector<std::string> ids;
    for (const auto& asset : assets) ids.push_back(asset.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"tts-morvane", "tts-runtime", "vad", "stt-multilingual-0",
                                             "stt-multilingual-1", "stt-multilingual-2"}));
    std::set<std::string> unique;
    for (const auto& asset : parsed->assets) {
        EXPECT_TRUE(unique.insert(asset.id).second) << asset.id;
        EXPECT_TRUE(asset.sha256.empty() || is_lower_hex_digest(asset.sha256)) << asset.id;
        EXPECT_TRUE(asset.url.empty() || asset.url.starts_with("https://")) << asset.id;
        EXPECT_GT(asset.bytes, 0u) << asset.id;
    }

    // The installed runtime is the library the voice looks for.
    const Asset& runtime = assets[1];
    EXPECT_EQ(runtime.kind, "zip");
    EXPECT_EQ("models/" + runtime.check, kInferenceLibrary);
    EXPECT_TRUE(is_lower_hex_digest(runtime.sha256));

    // What the session start hands to the recogniser loaders.
    auto digests = recogniser_digests(assets);
    EXPECT_EQ(digests.size(), 3u);
    for (const char* name : {"small-encoder.int8.onnx", "small-decoder.int8.onnx", "small-tokens.txt"})
        EXPECT_TRUE(digests.contains(name) && is_lower_hex_digest(digests.at(name))) << name;
    EXPECT_EQ(voice_activity_digest(assets), assets[2].sha256);
    EXPECT_TRUE(is_lower_hex_digest(voice_activity_digest(assets)));
}

Asset with_platform(std::string id, std::optional<std::string> platform) {
    Asset asset;
    asset.id = std::move(id);
    asset.dest = asset.check = asset.id;
    asset.platform = std::move(platform);
    return asset;
}

TEST(PlatformFilter, DropsOnlyTheOtherBuildsAssetsAndPointsRuntimeChecksAtTheLibrary) {
    auto kept = assets_for_build({with_platform("plain", std::nullopt), with_platform("intel", "mac-intel"),
                                  with_platform("standard", "standard"), with_platform("future", "linux-arm64")});
    std::vector<std::string> ids;
    for (const auto& asset : kept) ids.push_back(asset.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"plain", "standard", "future"}));

    auto rewritten = assets_for_build({with_platform("tts-runtime", std::nullopt),
                                       with_platform("tts-runtime-next", std::nullopt),
                                       with_platform("tts-runtime-intel", std::nullopt)});
    ASSERT_EQ(rewritten.size(), 3u);
    EXPECT_EQ(rewritten[0].check, "tts-runtime/libonnxruntime.so");
    EXPECT_EQ(rewritten[1].check, "tts-runtime-next/libonnxruntime.so");
    EXPECT_EQ(rewritten[2].check, "tts-runtime-intel");
}

constexpr const char* kAssetObject =
    R"({"id":"a","label":"A","detail":"d","url":"https://h/a","sha256":"","bytes":3,"kind":"file","dest":"a","check":"a"})";

std::string manifest_with(const std::string& asset) { return R"({"version":3,"assets":[)" + asset + "]}"; }

TEST(ManifestReader, RefusesMissingAndRepeatedMembersAndReadsBothForms) {
    // Every member but the platform is required.
    for (const char* field : {"id", "label", "detail", "url", "sha256", "bytes", "kind", "dest", "check"}) {
        auto object = nlohmann::json::parse(kAssetObject);
        object.erase(field);
        auto parsed = parse_manifest(manifest_with(object.dump()));
        ASSERT_FALSE(parsed) << field;
        EXPECT_EQ(parsed.error().display(), fmt::format("missing field `{}`", field));
    }

    struct Case {
        std::string text;
        std::string error;  // empty: reads
    };
    const Case cases[] = {
        {manifest_with(kAssetObject), ""},
        {R"({"assets":[],"assets":[]})", "duplicate field `assets`"},
        {manifest_with(R"({"id":"a","id":"b","label":"A","detail":"d","url":"u","sha256":"","bytes":3,"kind":"file","dest":"a","check":"a"})"),
         "duplicate field `id`"},
        // Unknown members are skipped, repeated or not, at any depth.
        {R"({"_comment":"x","_comment":"y","extra":{"id":1,"id":2},"assets":[)" +
             std::string(R"({"note":[1],"note":2,"id":"a","label":"A","detail":"d","url":"u","sha256":"","bytes":3,"kind":"file","dest":"a","check":"a"}]})"),
         ""},
        {manifest_with(R"(["a","A","d","u","",3,"file","a","a"])"), ""},
        {manifest_with(R"(["a","A","d","u","",3,"file","a","a","mac-intel"])"), ""},
        {manifest_with(R"(["a","A","d","u","",3,"file","a"])"), "invalid length 8, expected struct Asset with 10 elements"},
        {manifest_with(R"({"id":"a","label":"A","detail":"d","url":"u","sha256":"","bytes":-3,"kind":"file","dest":"a","check":"a"})"),
         "invalid value: integer `-3`, expected u64"},
        {manifest_with(R"({"id":7,"label":"A","detail":"d","url":"u","sha256":"","bytes":3,"kind":"file","dest":"a","check":"a"})"),
         "invalid type: integer `7`, expected a string"},
        {manifest_with("3"), "invalid type: integer `3`, expected struct Asset"},
        {R"({"version":3})", "missing field `assets`"},
        {R"({"assets":{}})", "invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_manifest(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().display();
            ASSERT_EQ(parsed->assets.size(), 1u) << c.text;
            EXPECT_EQ(parsed->assets[0].id, "a");
            EXPECT_EQ(parsed->assets[0].bytes, 3u);
        } else {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error().display(), c.error) << c.text;
        }
    }
    auto array_form = parse_manifest(manifest_with(R"(["a","A","d","u","",3,"file","a","a","mac-intel"])"));
    EXPECT_EQ(array_form->assets[0].platform, "mac-intel");
}

TEST(AssetPresence, LooksUnderTheTrustedFoldersOnly) {
    TempDir root;
    fs::path data = root.path() / "data";
    ModelsContext context;
    context.data_dir = data;
    auto asset = [](std::string check) {
        Asset a;
        a.id = a.check = std::move(check);
        return a;
    };

    write_file(data / "models/voice/model.onnx", "x");
    fs::create_directories(data / "models/runtime-folder");
    fs::create_symlink(root.path() / "nowhere", data / "models/dangling.onnx");
    fs::create_symlink(data / "models/voice/model.onnx", data / "models/linked.onnx");
    EXPECT_TRUE(asset_present(context, asset("voice/model.onnx")));
    EXPECT_TRUE(asset_present(context, asset("runtime-folder")));
    EXPECT_TRUE(asset_present(context, asset("linked.onnx")));
    EXPECT_FALSE(asset_present(context, asset("dangling.onnx")));
    EXPECT_FALSE(asset_present(context, asset("absent.onnx")));

    // A file in "models" under the working folder does not count.
    write_file(root.path() / "cwd/models/planted.onnx", "x");
    auto previous = fs::current_path();
    fs::current_path(root.path() / "cwd");
    EXPECT_FALSE(asset_present(context, asset("planted.onnx")));
    ModelsContext no_data_folder;
    EXPECT_FALSE(asset_present(no_data_folder, asset("planted.onnx")));
    fs::current_path(previous);

    auto missing = missing_assets(context, {asset("absent.onnx"), asset("voice/model.onnx"), asset("dangling.onnx")});
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0].id, "absent.onnx");
    EXPECT_EQ(missing[1].id, "dangling.onnx");
    EXPECT_TRUE(missing_assets(context, {asset("voice/model.onnx"), asset("runtime-folder")}).empty());
}

}  // namespace
