// Test support for the model manager: temporary folders, archives built with
// libarchive, a loopback https server of assets that can ignore ranges, end
// a body early, drop the connection or hold a body back, and a recorder of
// the progress records a run sends.
#pragma once

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_state.h"
#include "fixtures/loopback_server.h"
#include "fixtures/temp_dir.h"
#include "models/context.h"
#include "models/manifest.h"

namespace models_test {

namespace fs = std::filesystem;

using test_support::TempDir;

void write_file(const fs::path& path, std::string_view bytes);
std::string read_file(const fs::path& path);

struct Entry {
    enum Type { File, Folder, Symlink, Hardlink } type = File;
    std::string name;
    std::string data;  // the content, or the link's target
};

enum class Format { Zip, TarBz2 };

// The bytes of an archive holding `entries` in order.
std::string make_archive(Format format, const std::vector<Entry>& entries);

// Bytes that differ from position to position.
std::string pattern(size_t size, unsigned seed = 1);

// How the server answers one path.
struct Served {
    std::string body;
    int status = 200;
    bool honour_range = true;
    // Announce and send only this many bytes: a body that ends early but cleanly.
    std::optional<size_t> ends_at;
    // Announce the whole body, send up to this offset, then drop the connection.
    std::optional<size_t> drops_at;
    // Hold the body back at this offset until `release` is set.
    std::optional<size_t> holds_at;
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> holding = std::make_shared<std::atomic<bool>>(false);
    // Send the body in pieces of this size, each after a pause (a slow line).
    size_t piece = 1 << 16;
    int piece_pause_ms = 0;
};

struct SeenRequest {
    std::string path;
    std::string range;  // the Range header, empty when none
};

// An https server on 127.0.0.1 with a throw-away authority.
class AssetServer {
public:
    AssetServer();
    ~AssetServer();
    bool ok() const { return ok_; }
    std::string url(std::string_view path) const;
    const std::string& ca_file() const { return ca_file_; }

    void serve(const std::string& path, Served served);
    void redirect(const std::string& path, const std::string& location);
    std::vector<SeenRequest> requests();
    void forget_requests();

private:
    test_support::TlsFiles tls_;
    std::string ca_file_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::unique_ptr<test_support::LoopbackServer> running_;
    std::mutex mutex_;
    std::map<std::string, Served> served_;
    std::map<std::string, std::string> redirects_;
    std::vector<SeenRequest> requests_;
    bool ok_ = false;
};

models::Asset make_asset(std::string id, std::string kind, std::string dest, std::string check, const std::string& url,
                         const std::string& body);

// Collects the records a run emits; safe to read while the run goes on.
class Recorder {
public:
    void operator()(const ModelProgress& progress);
    std::vector<ModelProgress> records();
    void clear();
    // "id:phase" per record, repeated "download" records of one asset merged into one.
    std::vector<std::string> phases();

private:
    std::mutex mutex_;
    std::vector<ModelProgress> records_;
};

// A context over `data_dir` whose records go to `recorder`.
models::ModelsContext make_context(std::vector<models::Asset> assets, const fs::path& data_dir,
                                   const AssetServer& server, Recorder& recorder);

}  // namespace models_test
