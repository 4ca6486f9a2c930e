// The built-in manifest, the strict asset reader, this build's platform
// filter and the rule that decides whether an asset is present.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/sha256.h"
#include "fixtures.h"
#include "model_path.h"
#include "models/location.h"
#include "models/manifest.h"

namespace manifest_test {

using namespace models;
using models_test::TempDir;
using models_test::write_file;
namespace fs = std::filesystem;

bool is_lower_hex_digest(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

const char* const kVoices[] = {"af_heart", "bf_isabella", "am_puck", "bm_fable",
                                "hf_alpha", "hm_omega",    "ff_siwis", "em_alex"};

TEST(BuiltInManifest, HoldsTheAssetsOfThisBuildEachWithASourceADigestAndASize) {
    auto parsed = parse_manifest(builtin_manifest_text());
    ASSERT_TRUE(parsed) << parsed.error().display();
    auto assets = load_manifest();
    // This build drops nothing: every asset of the text is one it installs.
    EXPECT_EQ(assets.size(), parsed->assets.size());

    std::vector<std::string> ids;
    for (const auto& asset : assets) ids.push_back(asset.id);
    std::vector<std::string> want = {"tts-morvane"};
    for (const char* voice : kVoices) want.push_back(std::string("tts-voice-") + voice);
    want.insert(want.end(), {"tts-runtime", "vad", "stt-multilingual-0", "stt-multilingual-1", "stt-multilingual-2"});
    EXPECT_EQ(ids, want);

    std::set<std::string> unique;
    std::uint64_t total = 0;
    for (const auto& asset : parsed->assets) {
        EXPECT_TRUE(unique.insert(asset.id).second) << asset.id;
        EXPECT_TRUE(is_lower_hex_digest(asset.sha256)) << asset.id;
        EXPECT_TRUE(asset.url.starts_with("https://")) << asset.id;
        EXPECT_GT(asset.bytes, 0u) << asset.id;
        EXPECT_FALSE(asset.label.empty() || asset.detail.empty()) << asset.id;
        total += asset.bytes;
    }
    EXPECT_EQ(total, 597862520u);

    // The installed runtime is the library the voice looks for.
    const Asset& runtime = assets[9];
    EXPECT_EQ(runtime.kind, "zip");
    EXPECT_EQ("models/" + runtime.check, kInferenceLibrary);

    // What the session start hands to the recogniser loaders.
    auto digests = recogniser_digests(assets);
    EXPECT_EQ(digests.size(), 3u);
    for (const char* name : {"small-encoder.int8.onnx", "small-decoder.int8.onnx", "small-tokens.txt"})
        EXPECT_TRUE(digests.contains(name) && is_lower_hex_digest(digests.at(name))) << name;
    EXPECT_EQ(voice_activity_digest(assets), assets[10].sha256);
}

TEST(BuiltInManifest, TheNarratorVoiceIsOneModelFileWithEachVoicesStyleFileBesideIt) {
    auto assets = load_manifest();
    ASSERT_GE(assets.size(), 9u);
    const std::string commit =
        "https://huggingface.co/onnx-community/Kokoro-82M-v1.0-ONNX/resolve/1939ad2a8e416c0acfeecc08a694d14ef25f2231/";
    const Asset& model = assets[0];
    EXPECT_EQ(model.url, commit + "onnx/model_quantized.onnx");
    EXPECT_EQ(model.bytes, 92361116u);
    EXPECT_EQ(model.sha256, "fbae9257e1e05ffc727e951ef9b9c98418e6d79f1c9b6b13bd59f5c9028a1478");
    EXPECT_EQ(model.kind, "file");
    EXPECT_EQ(model.dest, "morvane/morvane_int8.onnx");

    // The voice files are those of the test fixture, byte for byte.
    for (size_t i = 0; i < std::size(kVoices); ++i) {
        const Asset& voice = assets[1 + i];
        const std::string name = kVoices[i];
        SCOPED_TRACE(name);
        EXPECT_EQ(voice.url, commit + "voices/" + name + ".bin");
        EXPECT_EQ(voice.kind, "file");
        EXPECT_EQ(voice.dest, "morvane/voices/" + name + ".bin");
        EXPECT_EQ(voice.check, voice.dest);
        EXPECT_EQ(voice.label, "Narrator voice");
        std::string bytes = models_test::read_file(fs::path(QD_VOICE_FILES_DIR) / (name + ".bin"));
        EXPECT_EQ(voice.bytes, bytes.size());
        EXPECT_EQ(voice.bytes, 522240u);
        EXPECT_EQ(voice.sha256, common::sha256_hex(bytes));
    }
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

}  // namespace manifest_test
