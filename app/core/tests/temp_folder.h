// The one temporary folder fixture, with a helper that writes a file in it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/temp_dir.h"

class TempFolder : public test_support::TempDir {
public:
    TempFolder() : TempDir("qd-app") {}

    std::filesystem::path write(const std::string& name, const std::string& bytes) const {
        auto file = path() / name;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        return file;
    }
};
