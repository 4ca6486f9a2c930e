// What the import benchmarks share: a library the blocking import can lock
// without a study session, and a folder of their own for files and
// libraries, removed at exit.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "app_state.h"
#include "store/store.h"

class BenchLibrary : public SharedLibrary {
public:
    explicit BenchLibrary(store::Store store) : store_(std::move(store)) {}
    common::Result<LibraryGuard> lock() override { return LibraryGuard(std::unique_lock(mutex_), store_); }

private:
    std::mutex mutex_;
    store::Store store_;
};

struct BenchFolder {
    std::filesystem::path path = std::filesystem::temp_directory_path() / fmt::format("qd-import-bench-{}", ::getpid());
    BenchFolder() { std::filesystem::create_directories(path); }
    ~BenchFolder() { std::filesystem::remove_all(path); }
};

inline const BenchFolder& bench_folder() {
    static const BenchFolder folder;
    return folder;
}
