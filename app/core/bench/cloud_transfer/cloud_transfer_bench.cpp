// A 100 MiB book through signed URLs over a loopback https storage, three
// parts at once: `cloud_upload_signed` (reading and hashing the file, then
// the PUTs) against curl sending the same three parts in parallel, and
// `cloud_download_signed` (the GETs, joining, checking and saving the book)
// against curl fetching the same three parts. Run it by hand:
//   build/test/app/core/app_transfer_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>

#include <fmt/format.h>

#include "commands/common/dispatcher.h"
#include "commands/cloud/storage_transfer.h"
#include "common/sha256.h"
#include "library_session.h"
#include "storage_server.h"
#include "temp_folder.h"
#include "test_app.h"

namespace {

namespace fs = std::filesystem;
using commands::Json;

// 100 MiB is 104,857,600 bytes, a multiple of 8, so the generator in `Setup` fills the buffer to
// its last byte.
constexpr std::size_t kSize = std::size_t{100} << 20;
constexpr int kParts = 3;
const std::string kUploadPrefix = "/storage/v1/object/upload/sign/study-sources/";
const std::string kDownloadPrefix = "/storage/v1/object/sign/study-sources/";

// One book, its server and the application around it, shared by the four benchmarks. `env` holds
// pointers to `app`, `app_state` and `models`, so those three must stay declared before it: they
// are then built earlier and destroyed later.
struct Setup {
    TempFolder dir;
    StorageServer storage{false};
    TestApp app;
    AppState app_state;
    ModelsState models;
    commands::Env env{&app, &app_state, &models};
    std::string fingerprint;
    std::int64_t book = 0;
    std::vector<fs::path> part_files;
    Json snapshot;

    Setup() {
        std::string bytes(kSize, '\0');
        // A xorshift generator with a fixed seed: each run gets the same bytes and so the same
        // fingerprint and object names. The seed must not be zero, since the three shifts would
        // then give zero for ever.
        std::uint64_t x = 88172645463325252ull;
        for (std::size_t i = 0; i + 8 <= kSize; i += 8) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            std::memcpy(bytes.data() + i, &x, 8);
        }
        fingerprint = common::sha256_hex(bytes);
        const fs::path source = dir.write("book.pdf", bytes);
        // Points the transfer commands at the loopback server and its certificate authority; this
        // has to be in place before a transfer is dispatched.
        app.manage(std::make_unique<commands::StorageConfig>(commands::StorageConfig{"127.0.0.1", storage.ca_file()}));
        auto session = std::make_unique<LibrarySession>(dir.path() / "study.sqlite3");
        book = session->store().import_book("Bench", source.string(), "pdf", {"one", "two"}, {}).value();
        // The book is imported through `session` before the move hands it over, and the snapshot
        // command comes after, because it looks for the book through the application state.
        app_state.runtime.lock().session() = std::move(session);
        snapshot = call("cloud_book_snapshot", {{"bookId", book}});

        // Rounded up, so that three parts cover everything: two of 34,952,534 bytes and a last one
        // of 34,952,532, which `substr` cuts short at the end of the book.
        const std::size_t part = (kSize + kParts - 1) / kParts;
        for (int i = 0; i < kParts; ++i) {
            std::string bytes_of_part = bytes.substr(i * part, part);
            part_files.push_back(dir.write(fmt::format("part{}", i), bytes_of_part));
            storage.put_object(kDownloadPrefix + name(i), std::move(bytes_of_part));
        }
    }

    std::string name(int i) const { return fmt::format("{}.pdf.part{}", fingerprint, i); }
    std::string upload_url(int i) const { return storage.url(kUploadPrefix + name(i) + "?token=t"); }
    std::string download_url(int i) const { return storage.url(kDownloadPrefix + name(i) + "?token=t"); }

    // Sends a command as the page would and blocks until its reply arrives, even when that comes
    // from another thread. The promise is shared because the reply callback may be copied and must
    // keep it alive. An "err" reply becomes an exception, so a failed transfer cannot pass for a
    // fast one.
    Json call(std::string command, Json args) {
        auto promise = std::make_shared<std::promise<std::string>>();
        auto answer = promise->get_future();
        shell::Call c{"main", std::move(command), std::move(args), true};
        commands::dispatch(env, c, shell::Reply::to_page([promise](std::string t) { promise->set_value(t); }));
        Json reply = Json::parse(answer.get());
        if (reply.contains("err")) throw std::runtime_error(reply["err"].get<std::string>());
        return reply["ok"];
    }

    // The quotes keep the shell from reading the "?" in the signed URLs as a pattern. With
    // `--fail` an HTTP error gives a non-zero exit and so an exception here.
    void curl(const std::string& arguments) const {
        std::string command = fmt::format("curl -sS --no-progress-meter --fail --parallel --cacert '{}' {} > /dev/null", storage.ca_file(),
                                          arguments);
        if (std::system(command.c_str()) != 0) throw std::runtime_error("curl failed");
    }
};

// Built on first use. Each benchmark calls this before its timed loop, so making and importing the
// book is not in the figures.
Setup& setup() {
    static Setup s;
    return s;
}

void BM_UploadCommand(benchmark::State& state) {
    Setup& s = setup();
    Json urls = Json::array();
    for (int i = 0; i < kParts; ++i) urls.push_back(s.upload_url(i));
    for (auto _ : state) s.call("cloud_upload_signed", {{"bookId", s.book}, {"signedUrls", urls}});
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_UploadCurl(benchmark::State& state) {
    Setup& s = setup();
    // Without `--next` between them, the two headers apply to all three uploads. Each `-T` file
    // goes with the URL at the same position.
    std::string arguments = "-H 'x-upsert: true' -H 'content-type: application/octet-stream'";
    for (int i = 0; i < kParts; ++i) arguments += fmt::format(" -T '{}' '{}'", s.part_files[i].string(), s.upload_url(i));
    for (auto _ : state) s.curl(arguments);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_DownloadCommand(benchmark::State& state) {
    Setup& s = setup();
    Json urls = Json::array();
    for (int i = 0; i < kParts; ++i) urls.push_back(s.download_url(i));
    // The snapshot names the book and `expectedTotal` is the size of all three parts together, not
    // of one.
    for (auto _ : state)
        s.call("cloud_download_signed", {{"snapshot", s.snapshot}, {"signedUrls", urls}, {"expectedTotal", kSize}});
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_DownloadCurl(benchmark::State& state) {
    Setup& s = setup();
    std::string arguments;
    for (int i = 0; i < kParts; ++i)
        arguments += fmt::format(" -o '{}' '{}'", (s.dir.path() / fmt::format("got{}", i)).string(), s.download_url(i));
    for (auto _ : state) s.curl(arguments);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// Wall-clock time is needed here: curl works in a child process and the commands may work on other
// threads, which the CPU time of this thread would miss. Three fixed iterations keep a run short,
// at 300 MiB for each benchmark.
BENCHMARK(BM_UploadCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UploadCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DownloadCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DownloadCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
