// The page renderer the figure tests start: the OCR resources folder can be
// set once per process, so every test of the program shares one folder and
// puts into it the "foliosnap" it needs: the real one or a shell script.
// Either way each start is counted.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ingest/bundled_ocr.h"

namespace figures_test {

class Renderer {
public:
    static Renderer& instance() {
        static Renderer renderer;
        return renderer;
    }

    // The real renderer, behind a script that counts its starts.
    void use_real() {
        const std::filesystem::path real =
            std::filesystem::canonical(std::filesystem::path(QD_BINARY_DIR) / "resources" / "ocr" / "foliosnap");
        use_script("exec '" + real.string() + "'");
    }
    // A stand-in: `body` runs under /bin/sh with the renderer's environment.
    void use_script(const std::string& body) {
        std::filesystem::remove(program());
        std::ofstream(program()) << "#!/bin/sh\necho start >> '" << starts_file().string() << "'\n" << body << "\n";
        std::filesystem::permissions(program(), std::filesystem::perms::owner_all);
        std::filesystem::remove(starts_file());
    }
    // One that always fails.
    void use_failing() { use_script("exit 1"); }

    int starts() const {
        std::ifstream in(starts_file());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int count = 0;
        for (char c : text) count += c == '\n';
        return count;
    }

    const std::filesystem::path& dir() const { return dir_; }

private:
    Renderer() : dir_(std::filesystem::temp_directory_path() / ("qd-figure-renderer-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        ingest::bundled_ocr::set_ocr_resource_dir(dir_);
    }
    ~Renderer() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::filesystem::path program() const { return dir_ / "foliosnap"; }
    std::filesystem::path starts_file() const { return dir_ / "starts"; }

    std::filesystem::path dir_;
};

// A fresh work folder for one test, removed when it ends.
class WorkFolder {
public:
    WorkFolder() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("qd-figures-" + std::to_string(::getpid()) + "-" + test->test_suite_name() + "-" + test->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~WorkFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> file_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace figures_test
