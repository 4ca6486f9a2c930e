// A temporary folder of stand-in ONNX models that a Python script writes with
// Debian's python3-onnx (run by /usr/bin/python3, which has it); the folder
// goes with the object.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

namespace test_support {

class ModelDir {
public:
    // `script`: the generator's path below the source tree; it gets the
    // folder, then `arguments` when given.
    explicit ModelDir(const std::string& script, const std::string& arguments = {})
        : path_(std::filesystem::temp_directory_path() / fmt::format("qd-models-{}", std::random_device{}())) {
        std::filesystem::create_directories(path_);
        command_ = fmt::format("/usr/bin/python3 {}/{} {} {}", QD_SOURCE_DIR, script, path_.string(), arguments);
        made_ = std::system(command_.c_str()) == 0;
    }
    ~ModelDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ModelDir(const ModelDir&) = delete;
    ModelDir& operator=(const ModelDir&) = delete;

    bool made() const { return made_; }
    const std::string& command() const { return command_; }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }
    std::string bytes(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    std::filesystem::path path_;
    std::string command_;
    bool made_ = false;
};

}  // namespace test_support
