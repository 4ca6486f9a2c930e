// Page image folders that killed recognitions left in the temporary folder:
// planted leftovers of ended, running and unknown owners.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "fixtures/child_role.h"
#include "fixtures/temp_dir.h"
#include "ingest/bundled_ocr.h"

namespace stale_image_folders_test {

namespace fs = std::filesystem;
namespace ocr = ingest::bundled_ocr;

// Points TMPDIR at a private directory so that the sweep sees only planted folders and leaves the
// machine's real temporary folder alone. The variable belongs to the whole process, so it is put
// back after each test.
class StaleImageFolders : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        // The value is copied because the pointer from getenv may no longer be valid after setenv.
        // An empty optional records that the variable was unset, which differs from set but empty.
        if (old) saved_ = old;
        ::setenv("TMPDIR", temp_.path().c_str(), 1);
    }
    void TearDown() override {
        if (saved_) ::setenv("TMPDIR", saved_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }

    // A folder as a recognition makes it, with a page image of `owner`.
    fs::path plant(const std::string& suffix, std::optional<pid_t> owner, const std::string& other_file = "") {
        const fs::path folder = temp_.path() / ("quorindel-ocr-" + suffix);
        fs::create_directory(folder);
        // The owner's process id is part of the image's file name. Without an owner the folder
        // stays empty, so nothing tells whose it is.
        if (owner) std::ofstream(folder / fmt::format("quorindel-ocr-{}-3.png", *owner)) << "\x89PNG half a page";
        if (!other_file.empty()) std::ofstream(folder / other_file) << "not ours";
        return folder;
    }
    static void age(const fs::path& path, std::chrono::hours by) {
        // Adding a file updates its folder's modification time, so a folder must be aged after it
        // is filled.
        fs::last_write_time(path, fs::file_time_type::clock::now() - by);
    }

    test_support::TempDir temp_{"qd-ocr-tmp"};
    std::optional<std::string> saved_;
};

TEST_F(StaleImageFolders, OnlyFoldersOfEndedRecognitionsGo) {
    const pid_t ended = test_support::ended_process();
    const fs::path killed = plant("aB3xYz", ended);
    const fs::path running_here = plant("Q1w2E3", ::getpid());
    const fs::path running_elsewhere = plant("init00", 1);  // pid 1 is always running
    const fs::path old_elsewhere = plant("old001", 1);
    // The image is aged, not the folder. At 25 hours it goes even though process 1 is running,
    // since an id can be reused by an unrelated process.
    age(old_elsewhere / "quorindel-ocr-1-3.png", std::chrono::hours(25));
    // The owner has ended, but a file that is not a page image protects the whole folder.
    const fs::path foreign_file = plant("mixed1", ended, "notes.txt");
    const fs::path fresh_empty = plant("empty1", std::nullopt);
    const fs::path old_empty = plant("empty2", std::nullopt);
    // An empty folder can only be judged by age: a new one may belong to a recognition that has
    // not written its first image yet.
    age(old_empty, std::chrono::hours(2));
    const fs::path other_name = temp_.path() / "quorindel-ocr-longer-name";
    fs::create_directory(other_name);
    // The image alone would qualify for removal, so this folder is kept because of its name.
    std::ofstream(other_name / fmt::format("quorindel-ocr-{}-1.png", ended)) << "x";
    const fs::path plain_file = temp_.path() / "quorindel-ocr-abcdef";  // a file, not a folder
    fs::remove(plain_file);
    std::ofstream(plain_file) << "x";

    // The three are the ended owner's folder, the one with the 25-hour-old image and the old empty
    // one.
    EXPECT_EQ(ocr::remove_stale_image_folders(), 3u);

    EXPECT_FALSE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(old_elsewhere));
    EXPECT_FALSE(fs::exists(old_empty));
    for (const fs::path& kept : {running_here, running_elsewhere, foreign_file, fresh_empty, other_name, plain_file})
        EXPECT_TRUE(fs::exists(kept)) << kept;
}

}  // namespace stale_image_folders_test
