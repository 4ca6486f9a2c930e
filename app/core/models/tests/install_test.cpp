// Installation of verified downloads: files replaced only by complete
// copies, the runtime package's native folder, archives moved into place,
// hostile and oversized archives refused, a models folder reached through a
// link, and the texts of failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include "fixtures.h"
#include "models/archive.h"
#include "models/install.h"

namespace install_test {

using namespace models;
using namespace models_test;

Asset asset_of(std::string id, std::string kind, std::string dest, std::string check) {
    Asset asset;
    asset.id = std::move(id);
    asset.kind = std::move(kind);
    asset.dest = std::move(dest);
    asset.check = std::move(check);
    return asset;
}

// Everything under `folder`, as sorted relative names ("dir/", "file", "link -> target").
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().lexically_relative(folder).string();
        if (it->is_symlink()) name += " -> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) name += "/";
        out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

class Install : public ::testing::Test {
protected:
    TempDir root;
    fs::path models = root.path() / "models";
    fs::path part = root.path() / "download.part";

    void SetUp() override { fs::create_directories(models); }
    common::Status install(const Asset& asset, const std::string& bytes) {
        write_file(part, bytes);
        return install_asset(asset, models, part);
    }
};

TEST_F(Install, AFileReplacesItsDestinationOnlyWithACompleteCopy) {
    auto asset = asset_of("voice", "file", "voice/model.onnx", "voice/model.onnx");
    ASSERT_TRUE(install(asset, "first"));
    EXPECT_EQ(read_file(models / "voice/model.onnx"), "first");
    write_file(models / "voice/.model.onnx.installing", "a copy cut short by a crash");
    ASSERT_TRUE(install(asset, "second, longer"));
    EXPECT_EQ(read_file(models / "voice/model.onnx"), "second, longer");
    EXPECT_EQ(listing(models), (std::vector<std::string>{"voice/", "voice/model.onnx"}));
    EXPECT_EQ(read_file(part), "second, longer");  // the part is the caller's to delete

    // A copy that cannot be made leaves the installed file as it was and nothing beside it.
    fs::remove(part);
    auto failed = install_asset(asset, models, part);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "No such file or directory (os error 2)");
    EXPECT_EQ(read_file(models / "voice/model.onnx"), "second, longer");
    EXPECT_EQ(listing(models), (std::vector<std::string>{"voice/", "voice/model.onnx"}));
}

TEST_F(Install, TheRuntimePackageGivesOnlyThisBuildsNativeFilesStraightIntoItsDestination) {
    std::string package = make_archive(Format::Zip, {
        {Entry::File, "[Content_Types].xml", "<xml/>"},
        {Entry::Folder, "runtimes/linux-x64/native/", ""},
        {Entry::File, "runtimes/linux-x64/native/libonnxruntime.so", "ELF library"},
        {Entry::File, "runtimes/linux-x64/native/libonnxruntime_providers_shared.so", "ELF providers"},
        {Entry::Folder, "runtimes/linux-x64/native/sub/", ""},
        {Entry::File, "runtimes/linux-x64/native/sub/extra.txt", "nested"},
        {Entry::File, "runtimes/osx-arm64/native/libonnxruntime.dylib", "Mach-O"},
        {Entry::File, "runtimes/linux-x64/nativeX/other.so", "near miss"},
    });
    auto asset = asset_of("tts-runtime", "zip", "onnxruntime-1.24.4", "onnxruntime-1.24.4/libonnxruntime.so");
    write_file(models / "onnxruntime-1.24.4/stale.so", "old install");
    auto installed = install(asset, package);
    ASSERT_TRUE(installed) << installed.error().display();
    EXPECT_EQ(listing(models), (std::vector<std::string>{"onnxruntime-1.24.4/", "onnxruntime-1.24.4/libonnxruntime.so",
                                                         "onnxruntime-1.24.4/libonnxruntime_providers_shared.so",
                                                         "onnxruntime-1.24.4/sub/", "onnxruntime-1.24.4/sub/extra.txt"}));
    EXPECT_EQ(read_file(models / "onnxruntime-1.24.4/libonnxruntime.so"), "ELF library");

    auto escaping = install(asset, make_archive(Format::Zip, {{Entry::File, "runtimes/linux-x64/native/../../../x", "x"}}));
    ASSERT_FALSE(escaping);
    EXPECT_EQ(escaping.error().display(), "Invalid runtime archive path.");
    EXPECT_FALSE(fs::exists(root.path() / "x"));

    auto broken = install(asset, "not a zip at all");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().display(), "Could not open tts-runtime: Unrecognized archive format");
}

TEST_F(Install, AnArchiveWithATopFolderNamedLikeItsDestinationBringsOnlyThatFolder) {
    for (Format format : {Format::Zip, Format::TarBz2}) {
        auto asset = asset_of("kit", format == Format::Zip ? "zip" : "tar.bz2", "kit", "kit/lib/libkit.so");
        auto installed = install(asset, make_archive(format, {
            {Entry::File, "kit/lib/libkit.so.1", "library"},
            {Entry::Symlink, "kit/lib/libkit.so", "libkit.so.1"},
            {Entry::File, "README", "beside the folder"},
        }));
        ASSERT_TRUE(installed) << installed.error().display();
        EXPECT_EQ(listing(models), (std::vector<std::string>{"kit/", "kit/lib/", "kit/lib/libkit.so -> libkit.so.1",
                                                             "kit/lib/libkit.so.1"}));
        EXPECT_EQ(read_file(models / "kit/lib/libkit.so"), "library");
    }
    // Without such a folder the whole archive becomes the destination.
    auto asset = asset_of("bundle", "tar.bz2", "bundle", "bundle/release/lib/a.so");
    ASSERT_TRUE(install(asset, make_archive(Format::TarBz2, {{Entry::File, "./release/lib/a.so", "a"}})));
    EXPECT_EQ(read_file(models / "bundle/release/lib/a.so"), "a");
    EXPECT_FALSE(fs::exists(models / ".staging-bundle"));
}

TEST_F(Install, HostileArchiveEntriesWriteNothingOutsideAndFail) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        {"a name with ..", {{Entry::File, "../outside.txt", "x"}}},
        {"a nested name with ..", {{Entry::File, "kit/../../outside.txt", "x"}}},
        {"an absolute name", {{Entry::File, "/tmp/qd-models-absolute.txt", "x"}}},
        {"a link to an absolute path", {{Entry::Symlink, "kit/etc", "/etc"}, {Entry::File, "kit/etc/outside.txt", "x"}}},
        {"a link up and out", {{Entry::Symlink, "up", "../.."}, {Entry::File, "up/outside.txt", "x"}}},
        {"a hard link out", {{Entry::Hardlink, "kit/passwd", "../victim.txt"}}},
        // Each link stays inside by its own text, but the second climbs out through the first.
        {"links that climb out together",
         {{Entry::Folder, "a/b/", ""}, {Entry::Symlink, "a/b/top", "../.."}, {Entry::Symlink, "s", "a/b/top/../x"}}},
    };
    write_file(root.path() / "victim.txt", "keep me");
    for (Format format : {Format::TarBz2, Format::Zip}) {
        for (const auto& c : cases) {
            bool hard_link = c.entries[0].type == Entry::Hardlink;
            if (format == Format::Zip && hard_link) continue;  // zip has no hard links
            auto asset = asset_of("kit", format == Format::Zip ? "zip" : "tar.bz2", "kit", "kit");
            auto installed = install(asset, make_archive(format, c.entries));
            ASSERT_FALSE(installed) << c.what;
            EXPECT_TRUE(installed.error().display().starts_with("Could not unpack kit: ")) << installed.error().display();
            EXPECT_TRUE(installed.error().display().ends_with("leads outside the folder")) << installed.error().display();
            auto outside_staging = listing(root.path());
            std::erase_if(outside_staging, [](const std::string& name) { return name.starts_with("models/.staging-kit/"); });
            EXPECT_EQ(outside_staging, (std::vector<std::string>{"download.part", "models/", "victim.txt"})) << c.what;
            EXPECT_FALSE(fs::exists("/tmp/qd-models-absolute.txt")) << c.what;
            EXPECT_EQ(read_file(root.path() / "victim.txt"), "keep me");
            fs::remove_all(models / ".staging-kit");
        }
    }
}

TEST_F(Install, AnArchiveThatUnpacksToMoreThanEightTimesItsSizeIsRefusedBeforeTheBigEntryIsWritten) {
    // Two MiB of zeros pack into a few kilobytes.
    const std::string zeros(2 << 20, '\0');
    struct Case {
        std::string id, kind;
        Format format;
        std::string dest, check, big;
    };
    const Case cases[] = {
        {"kit", "zip", Format::Zip, "kit", "kit/small.txt", "kit/big.bin"},
        {"kit", "tar.bz2", Format::TarBz2, "kit", "kit/small.txt", "kit/big.bin"},
        {"tts-runtime", "zip", Format::Zip, "onnxruntime-1.24.4", "onnxruntime-1.24.4/small.txt",
         "runtimes/linux-x64/native/big.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id + " " + c.kind);
        const std::string small_name = c.id == "kit" ? "kit/small.txt" : "runtimes/linux-x64/native/small.txt";
        std::string archive = make_archive(c.format, {{Entry::File, small_name, "small"}, {Entry::File, c.big, zeros}});
        ASSERT_LT(archive.size() * 8, zeros.size());
        auto asset = asset_of(c.id, c.kind, c.dest, c.check);
        asset.bytes = archive.size();
        auto installed = install(asset, archive);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().display(),
                  fmt::format("Could not unpack {}: the archive is larger than expected (more than {} bytes unpacked)",
                              c.id, archive.size() * 8));
        for (const auto& name : listing(models)) EXPECT_FALSE(name.ends_with("big.bin")) << name;
        EXPECT_FALSE(fs::exists(models / c.dest));

        // The bound follows the manifest's size: the same archive installs when that allows it.
        asset.bytes = zeros.size();
        auto allowed = install(asset, archive);
        ASSERT_TRUE(allowed) << allowed.error().display();
        EXPECT_EQ(read_file(models / c.check), "small");
        fs::remove_all(models);
        fs::create_directories(models);
    }
}

TEST(InstallThroughALink, AModelsFolderReachedThroughAFolderLinkTakesArchivesAndStillJudgesLinksInside) {
    TempDir root;
    fs::create_directories(root.path() / "other-disk/data/models");
    fs::create_symlink(root.path() / "other-disk/data", root.path() / "data");
    const fs::path models = root.path() / "data/models";
    const fs::path part = root.path() / "download.part";
    for (Format format : {Format::TarBz2, Format::Zip}) {
        SCOPED_TRACE(format == Format::Zip ? "zip" : "tar.bz2");
        auto asset = asset_of("kit", format == Format::Zip ? "zip" : "tar.bz2", "kit", "kit/lib/libkit.so");
        write_file(part, make_archive(format, {{Entry::File, "kit/lib/libkit.so.1", "library"},
                                               {Entry::Symlink, "kit/lib/libkit.so", "libkit.so.1"}}));
        auto installed = install_asset(asset, models, part);
        ASSERT_TRUE(installed) << installed.error().display();
        EXPECT_EQ(read_file(models / "kit/lib/libkit.so"), "library");
        EXPECT_EQ(fs::read_symlink(models / "kit/lib/libkit.so"), "libkit.so.1");

        write_file(part, make_archive(format, {{Entry::Symlink, "up", "../.."}, {Entry::File, "up/outside.txt", "x"}}));
        auto escaping = install_asset(asset_of("out", asset.kind, "out", "out"), models, part);
        ASSERT_FALSE(escaping);
        EXPECT_TRUE(escaping.error().display().ends_with("leads outside the folder")) << escaping.error().display();
        EXPECT_FALSE(fs::exists(root.path() / "other-disk/outside.txt"));
        EXPECT_FALSE(fs::exists(root.path() / "other-disk/data/outside.txt"));
        fs::remove_all(models / "kit");
    }
}

TEST_F(Install, ReportsUnknownKindsMissingChecksAndBrokenArchives) {
    auto shouting = install(asset_of("voice", "File", "voice.onnx", "voice.onnx"), "x");
    ASSERT_FALSE(shouting);
    EXPECT_EQ(shouting.error().display(), "Unknown model kind 'File' in models.manifest.json");

    auto misnamed = install(asset_of("voice", "file", "voice.onnx", "other.onnx"), "x");
    ASSERT_FALSE(misnamed);
    EXPECT_EQ(misnamed.error().display(),
              "voice installed but other.onnx is missing; check 'dest'/'check' in models.manifest.json");

    auto garbage = install(asset_of("kit", "tar.bz2", "kit", "kit"), "this is not bzip2");
    ASSERT_FALSE(garbage);
    EXPECT_TRUE(garbage.error().display().starts_with("Could not unpack kit: ")) << garbage.error().display();
    // Left for the next installation of the same asset to clear.
    EXPECT_TRUE(fs::exists(models / ".staging-kit"));
}

TEST(DiskError, OnlyAFullDiskCarriesTheDiskClass) {
    EXPECT_EQ(disk_error({ENOSPC, std::generic_category()}), "DISK: No space left on device (os error 28)");
    EXPECT_EQ(disk_error({EACCES, std::generic_category()}), "Permission denied (os error 13)");
    // The numbers of a full disk elsewhere mean other things here.
    EXPECT_EQ(disk_error({ENOTEMPTY, std::generic_category()}), "Directory not empty (os error 39)");
}

TEST(EnclosedPath, KeepsRelativeNamesInside) {
    EXPECT_EQ(enclosed_path("a/./b"), fs::path("a/b"));
    EXPECT_EQ(enclosed_path("./a"), fs::path("a"));
    for (const char* name : {"", ".", "/a", "a/../b", "..", "a/.."}) EXPECT_FALSE(enclosed_path(name)) << name;
}

}  // namespace install_test
