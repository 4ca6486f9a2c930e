/*
 * Supplies the download tests with repeatable bodies, archives built in memory, a loopback https
 * server and a recorder of progress. A test registers bodies or redirects by path, and the
 * server's handler looks them up for each request and logs what was asked. The routes and the log
 * are shared between the test's thread and the server's threads under one mutex. make_context
 * joins the pieces: its context trusts the server's certificate authority and reports progress to
 * the recorder.
 */
#include "fixtures.h"

#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/sha256.h"

namespace models_test {

void write_file(const fs::path& path, std::string_view bytes) {
    // Lets a test plant a part file before any run has made the folder.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    // A file that cannot be opened gives an empty string, so a comparison with a non-empty body
    // fails instead of throwing.
    buffer << in.rdbuf();
    return buffer.str();
}

std::string make_archive(Format format, const std::vector<Entry>& entries) {
    std::string out;
    archive* a = archive_write_new();
    if (format == Format::Zip) {
        archive_write_set_format_zip(a);
    } else {
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_bzip2(a);
    }
    // A last block size of 1 turns off the padding at the end of the archive.
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* user, const void* data, size_t size) -> la_ssize_t {
            // libarchive hands over its output piece by piece through this callback. Returning the
            // full size tells it that everything was taken.
            static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
            return static_cast<la_ssize_t>(size);
        },
        nullptr);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        switch (e.type) {
            case Entry::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_perm(entry, 0644);
                // The size must be set before the header is written, since the header carries it.
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
                break;
            case Entry::Folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                archive_entry_set_perm(entry, 0755);
                break;
            case Entry::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_perm(entry, 0777);
                // For links, `data` holds the target instead of contents.
                archive_entry_set_symlink(entry, e.data.c_str());
                break;
            case Entry::Hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_perm(entry, 0644);
                archive_entry_set_hardlink(entry, e.data.c_str());
                // A hard link stores no contents of its own, hence the size of zero.
                archive_entry_set_size(entry, 0);
                break;
        }
        archive_write_header(a, entry);
        if (e.type == Entry::File) archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    // Closing writes what is still buffered and the archive's end, so `out` is complete only after
    // this call.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

std::string pattern(size_t size, unsigned seed) {
    std::string out(size, '\0');
    // Unsigned arithmetic wraps, so a seed gives the same bytes on each run. Different seeds keep
    // the bodies of one test apart.
    unsigned x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x = x * 1103515245u + 12345u;
        // Takes the top byte, because the low bits of such a generator repeat after very few
        // steps.
        c = static_cast<char>(x >> 24);
    }
    return out;
}

// ---------------------------------------------------------------- AssetServer

AssetServer::AssetServer() {
    // Each early return skips the end of the constructor, where `ok_` is set, so the test fixture
    // can tell that the server did not start.
    if (!tls_.ok()) return;
    ca_file_ = tls_.path("ca.pem");
    server_ = std::make_unique<httplib::SSLServer>(tls_.path("server.pem").c_str(), tls_.path("server.key").c_str());
    if (!server_->is_valid()) return;
    server_->Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
        Served s;
        std::optional<std::string> location;
        {
            // The lock covers only the log and the lookup. The route is copied out, so a slow or
            // held body never blocks a test that calls serve() or requests().
            std::lock_guard lock(mutex_);
            // Logged before the lookup, so paths that end in 404 are counted too.
            requests_.push_back({req.path, req.get_header_value("Range")});
            // A redirect takes precedence over a body served at the same path.
            if (auto r = redirects_.find(req.path); r != redirects_.end()) {
                location = r->second;
            } else if (auto found = served_.find(req.path); found != served_.end()) {
                s = found->second;
            } else {
                res.status = 404;
                return;
            }
        }
        if (location) {
            res.status = 302;
            res.set_header("Location", *location);
            return;
        }
        if (s.status != 200) {
            res.status = s.status;
            res.set_content("refused", "text/plain");
            return;
        }
        // The content providers run after this handler has returned, so they share ownership of
        // the body.
        auto body = std::make_shared<std::string>(std::move(s.body));
        if (!s.honour_range && req.has_header("Range")) {
            res.status = 200;
            // Sends the whole body from its first byte, in chunks of up to 64 KiB and without
            // announcing a length.
            res.set_chunked_content_provider("application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
                if (offset >= body->size()) {
                    sink.done();
                    return true;
                }
                size_t n = std::min<size_t>(1 << 16, body->size() - offset);
                sink.write(body->data() + offset, n);
                return true;
            });
            return;
        }
        // With `ends_at` the announced length itself is shorter, so the client sees a complete
        // reply to a body that is too short.
        size_t length = s.ends_at ? *s.ends_at : body->size();
        res.set_content_provider(length, "application/octet-stream",
                                 [body, s](size_t offset, size_t len, httplib::DataSink& sink) {
                                     // Returning false breaks the connection off before the
                                     // announced length is reached.
                                     if (s.drops_at && offset >= *s.drops_at) return false;
                                     if (s.holds_at && offset >= *s.holds_at) {
                                         *s.holding = true;
                                         while (!*s.release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                     }
                                     size_t n = std::min(len, s.piece);
                                     // Ends the piece exactly at the limit: at offset 150000 with
                                     // a limit of 153600, at most 3600 bytes go out. The check
                                     // above has ruled out offsets past the limit, so the
                                     // subtraction cannot wrap.
                                     if (s.drops_at) n = std::min(n, *s.drops_at - offset);
                                     // Needs its own offset check, because after the release the
                                     // offset passes the limit and the subtraction would wrap.
                                     if (s.holds_at && offset < *s.holds_at) n = std::min(n, *s.holds_at - offset);
                                     if (s.piece_pause_ms > 0)
                                         std::this_thread::sleep_for(std::chrono::milliseconds(s.piece_pause_ms));
                                     sink.write(body->data() + offset, n);
                                     return true;
                                 });
    });
    running_ = std::make_unique<test_support::LoopbackServer>(*server_);
    ok_ = true;
}

AssetServer::~AssetServer() {
    {
        std::lock_guard lock(mutex_);
        // Each handler's copy shares the `release` flag with the stored route, so setting it here
        // ends the wait before the server is stopped.
        for (auto& [path, s] : served_) *s.release = true;  // no handler stays held
    }
    running_.reset();
}

// Needs a server that has started; the address comes from the running loopback server.
std::string AssetServer::url(std::string_view path) const { return running_->https_url(path); }

void AssetServer::serve(const std::string& path, Served served) {
    std::lock_guard lock(mutex_);
    served_[path] = std::move(served);
}

void AssetServer::redirect(const std::string& path, const std::string& location) {
    std::lock_guard lock(mutex_);
    redirects_[path] = location;
}

std::vector<SeenRequest> AssetServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

void AssetServer::forget_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// ---------------------------------------------------------------- helpers

models::Asset make_asset(std::string id, std::string kind, std::string dest, std::string check, const std::string& url,
                         const std::string& body) {
    models::Asset asset;
    asset.id = std::move(id);
    // Reads `asset.id`, since the parameter `id` has been moved from.
    asset.label = asset.id + " label";
    asset.detail = asset.id + " detail";
    asset.url = url;
    asset.sha256 = common::sha256_hex(body);
    asset.bytes = body.size();
    asset.kind = std::move(kind);
    asset.dest = std::move(dest);
    asset.check = std::move(check);
    return asset;
}

void Recorder::operator()(const ModelProgress& progress) {
    // Records arrive on the thread of the run while a test may be reading them.
    std::lock_guard lock(mutex_);
    records_.push_back(progress);
}

std::vector<ModelProgress> Recorder::records() {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can walk through it while the run adds
    // more.
    return records_;
}

void Recorder::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

std::vector<std::string> Recorder::phases() {
    std::vector<std::string> out;
    for (const auto& r : records()) {
        std::string phase = r.id + ":" + r.phase;
        // Only neighbouring download records are merged: download, download, verify becomes
        // download, verify. A repeated verify or done would show up twice and fail the comparison.
        if (!out.empty() && out.back() == phase && r.phase == "download") continue;
        out.push_back(std::move(phase));
    }
    return out;
}

models::ModelsContext make_context(std::vector<models::Asset> assets, const fs::path& data_dir,
                                   const AssetServer& server, Recorder& recorder) {
    models::ModelsContext context;
    context.assets = std::move(assets);
    context.data_dir = data_dir;
    // Keeps a reference, so the recorder must outlive the context and each run that uses it.
    context.emit_progress = [&recorder](const ModelProgress& p) { recorder(p); };
    context.ca_file = server.ca_file();
    return context;
}

}  // namespace models_test
