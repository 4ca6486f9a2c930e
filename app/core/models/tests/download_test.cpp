// Download runs against a loopback https server: the records of a run, the
// installation of a file, a runtime zip and a tar.bz2, resuming after a body
// that ended early, servers that ignore ranges, checksum failures,
// cancellation, a second caller, redirects and a full disk.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <thread>

#include "fixtures.h"
#include "common/sha256.h"
#include "model_path.h"
#include "models/download.h"
#include "models/status.h"

namespace download_test {

using namespace models;
using namespace models_test;
using namespace std::chrono_literals;

// One server lives for the whole suite, while the data folder, the download state and the recorder
// are new for each test. Routes stay on the server from test to test until they are served again;
// the request log is emptied before each test, so request counts start at zero.
class Download : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new AssetServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        // A server that failed to start ends the test here, before anything asks it for an
        // address.
        ASSERT_TRUE(server_->ok());
        server_->forget_requests();
    }

    AssetServer& server() { return *server_; }
    ModelsContext context(std::vector<Asset> assets) { return make_context(std::move(assets), data, server(), recorder); }
    // A file asset served at "/{id}".
    Asset served_file(const std::string& id, const std::string& body, Served served = {}) {
        // Digest and size come from the full body, even when `served` makes the server stop early.
        // Serving the same id again replaces the route, while an asset made earlier keeps pointing
        // at it.
        served.body = body;
        server().serve("/" + id, served);
        return make_asset(id, "file", "files/" + id, "files/" + id, server().url("/" + id), body);
    }
    fs::path part_of(const std::string& id) { return data / "models/.partial" / (id + ".part"); }
    // Blocks until the run ends and folds its outcome into one string, so a test can compare
    // success and the exact error text alike.
    std::string run(const ModelsContext& c) {
        auto outcome = download_models(state, c);
        return outcome ? "ok" : outcome.error().display();
    }

    static AssetServer* server_;
    TempDir root;
    // Initialised from `root`, which must therefore be declared before it.
    fs::path data = root.path() / "data";
    ModelsState state;
    // Contexts hold a reference to this recorder, so several runs in one test add to the same
    // records until clear() is called.
    Recorder recorder;
};
AssetServer* Download::server_ = nullptr;

TEST_F(Download, OneRunInstallsAFileARuntimeZipAndATarBz2InOrder) {
    std::string voice = pattern(300 << 10, 1);
    std::string library = pattern(200 << 10, 2);
    // Two of the three entries lie outside this build's native folder. Only the library's bytes
    // are compared further down.
    std::string runtime = make_archive(Format::Zip, {
        {Entry::File, "lib/netstandard2.0/Managed.dll", "managed"},
        {Entry::File, "runtimes/linux-x64/native/libonnxruntime.so", library},
        {Entry::File, "runtimes/win-x64/native/onnxruntime.dll", "windows"},
    });
    std::string tokens = pattern(50 << 10, 3);
    std::string recogniser = make_archive(Format::TarBz2, {{Entry::File, "whisper/tokens.txt", tokens},
                                                           {Entry::File, "whisper/encoder.onnx", "encoder"}});
    server().serve("/voice", {voice});
    server().serve("/runtime.nupkg", {runtime});
    server().serve("/whisper.tar.bz2", {recogniser});
    // assets_for_build replaces the runtime's check, here the bare folder, with its library, so
    // the folder alone does not make the asset count as present.
    auto assets = assets_for_build({
        make_asset("voice", "file", "voice/voice.onnx", "voice/voice.onnx", server().url("/voice"), voice),
        make_asset("tts-runtime", "zip", "onnxruntime-1.24.4", "onnxruntime-1.24.4", server().url("/runtime.nupkg"), runtime),
        make_asset("recogniser", "tar.bz2", "whisper", "whisper/tokens.txt", server().url("/whisper.tar.bz2"), recogniser),
    });
    auto c = context(assets);

    ASSERT_EQ(run(c), "ok");
    // phases() folds repeated download records into one, so this list holds however many of them
    // the transfer produced.
    EXPECT_EQ(recorder.phases(),
              (std::vector<std::string>{"voice:download", "voice:verify", "voice:extract", "voice:done",
                                        "tts-runtime:download", "tts-runtime:verify", "tts-runtime:extract",
                                        "tts-runtime:done", "recogniser:download", "recogniser:verify",
                                        "recogniser:extract", "recogniser:done"}));
    // The sizes are those of the archives as downloaded, not of the files unpacked from them.
    std::uint64_t total = voice.size() + runtime.size() + recogniser.size();
    auto records = recorder.records();
    EXPECT_EQ(records.front().received, 0u);
    for (const auto& r : records) {
        EXPECT_EQ(r.overall_total, total);
        // Once the body is in, a record reports the asset's full size and no speed.
        if (r.phase != "download") {
            EXPECT_EQ(r.bytes_per_sec, 0u);
            EXPECT_EQ(r.received, r.total);
        }
    }
    EXPECT_EQ(records.back().overall_received, total);

    EXPECT_EQ(read_file(data / "models/voice/voice.onnx"), voice);
    EXPECT_EQ(read_file(data / "models/whisper/tokens.txt"), tokens);
    // A finished run leaves neither part files nor staging folders behind.
    EXPECT_FALSE(fs::exists(data / "models/.partial"));
    EXPECT_FALSE(fs::exists(data / "models/.staging-recogniser"));
    // The voice finds the runtime it downloaded.
    auto located = locate_inference_library(data);
    ASSERT_TRUE(located) << located.error().display();
    EXPECT_EQ(*located, data / kInferenceLibrary);
    EXPECT_EQ(read_file(*located), library);

    auto status = models_status(state, c);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->ready);
    EXPECT_EQ(status->missing_bytes, 0u);
    EXPECT_EQ(status->total_bytes, total);
    // The last record stays in the state after the run, so a later status still shows it although
    // nothing is running.
    ASSERT_TRUE(status->progress);
    EXPECT_EQ(status->progress->id, "recogniser");
    EXPECT_EQ(status->progress->phase, "done");
    EXPECT_FALSE(status->running);
    EXPECT_FALSE(status->error);

    // Nothing missing: no request, no record.
    server().forget_requests();
    // A recorder of its own shows that the second run over the same data folder emits nothing,
    // without the first run's records in the way.
    Recorder quiet;
    auto again = make_context(assets, data, server(), quiet);
    ASSERT_EQ(run(again), "ok");
    EXPECT_TRUE(server().requests().empty());
    EXPECT_TRUE(quiet.records().empty());
    EXPECT_FALSE(fs::exists(data / "models/.partial"));
}

TEST_F(Download, ABodyThatEndsEarlyIsResumedWithARangeAndAServerAnswering200StartsOver) {
    std::string body = pattern(200 << 10, 4);
    Served early;
    // The server announces 71680 bytes and sends just those, so the HTTP reply is complete in
    // itself. Only the comparison with the manifest's 204800 bytes shows that the file is cut
    // short.
    early.ends_at = 70 << 10;
    auto asset = served_file("voice", body, early);
    auto c = context({asset});

    EXPECT_EQ(run(c), "OFFLINE: connection closed early (71680 of 204800 bytes)");
    // The part must survive the failure, since its length is where the next run resumes.
    EXPECT_EQ(fs::file_size(part_of("voice")), 71680u);
    auto failed = models_status(state, c);
    EXPECT_EQ(failed->error, "OFFLINE: connection closed early (71680 of 204800 bytes)");
    EXPECT_FALSE(failed->running);
    EXPECT_EQ(failed->progress->phase, "download");

    // Next the connection drops half-way.
    Served dropping;
    // The limit is an offset in the whole file, not in the resumed piece: this run asks from 71680
    // on and gets as far as 153600.
    dropping.drops_at = 150 << 10;
    served_file("voice", body, dropping);
    std::string dropped = run(c);
    // Only the prefix is compared, as the rest of the text describes how the connection broke.
    EXPECT_TRUE(dropped.starts_with("OFFLINE: ")) << dropped;
    EXPECT_EQ(fs::file_size(part_of("voice")), 150u << 10);

    served_file("voice", body);
    recorder.clear();
    ASSERT_EQ(run(c), "ok");
    auto requests = server().requests();
    // One request for each of the three runs: none starts with a range of its own invention, each
    // resumes at the length of the part the run before it left.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].range, "");
    EXPECT_EQ(requests[1].range, "bytes=71680-");
    EXPECT_EQ(requests[2].range, "bytes=153600-");
    // The bytes already on disk count as received from the first record on.
    EXPECT_EQ(recorder.records().front().received, 153600u);
    EXPECT_EQ(read_file(data / "models/files/voice"), body);
    EXPECT_FALSE(fs::exists(part_of("voice")));

    // A server that ignores the range: the part is written again from the start.
    std::string other = pattern(100 << 10, 5);
    Served ignoring;
    // The server answers 200 with the whole body although a range was asked for. Appending that to
    // the part would leave 37 stale bytes in front of the file.
    ignoring.honour_range = false;
    auto restarted = served_file("other", other, ignoring);
    write_file(part_of("other"), "stale bytes from some earlier attempt");
    recorder.clear();
    ASSERT_EQ(run(context({restarted})), "ok");
    EXPECT_EQ(server().requests().back().range, "bytes=37-");
    // The count goes back to zero together with the part.
    EXPECT_EQ(recorder.records().front().received, 0u);
    EXPECT_EQ(read_file(data / "models/files/other"), other);
}

TEST_F(Download, DigestsDecideWhatIsInstalled) {
    std::string body = pattern(64 << 10, 6);
    std::string tampered = body;
    // One flipped bit leaves the size as it was, so the digest alone can tell the two bodies
    // apart.
    tampered[1000] ^= 1;
    auto asset = served_file("vad", tampered);
    // served_file took the digest of the tampered body; the asset has to expect the genuine one.
    asset.sha256 = common::sha256_hex(body);
    std::string expected = fmt::format("CHECKSUM: vad did not match (expected {}, got {})", asset.sha256,
                                       common::sha256_hex(tampered));
    EXPECT_EQ(run(context({asset})), expected);
    // The damaged part has its full length. If it were kept, the next run would take it as
    // complete and fail on it again without a request.
    EXPECT_FALSE(fs::exists(part_of("vad")));
    EXPECT_FALSE(fs::exists(data / "models/files/vad"));

    // The next run downloads it all again; a digest in capitals matches.
    served_file("vad", body);
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    for (auto& c : asset.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_EQ(run(context({asset})), "ok");
    // An empty range shows that the download began at the first byte.
    EXPECT_EQ(server().requests().back().range, "");
    EXPECT_EQ(read_file(data / "models/files/vad"), body);

    // Without a source or a digest nothing is fetched at all, and nothing
    // says a file arrived damaged.
    server().forget_requests();
    // The route would answer, so the empty request log below shows that the run refused before
    // connecting.
    auto unverifiable = served_file("unverified", body);
    unverifiable.sha256.clear();
    EXPECT_EQ(run(context({unverifiable})), "unverified has no SHA-256 in models.manifest.json, so it cannot be checked");
    auto sourceless = served_file("sourceless", body);
    sourceless.url.clear();
    EXPECT_EQ(run(context({sourceless})), "sourceless has no download address in models.manifest.json");
    EXPECT_TRUE(server().requests().empty());
    EXPECT_FALSE(fs::exists(data / "models/files/unverified"));
    EXPECT_FALSE(fs::exists(data / "models/files/sourceless"));
}

TEST_F(Download, AHostThatSendsMoreThanTheManifestSizeIsCutOffAtThatSize) {
    // The file is 4 KiB; the host sends it followed by a megabyte more.
    std::string body = pattern(4 << 10, 12);
    auto asset = served_file("voice-file", body + pattern(1 << 20, 13));
    // Digest and size describe the genuine 4096 bytes, while the route sends 1 MiB more after
    // them.
    asset.sha256 = common::sha256_hex(body);
    asset.bytes = body.size();
    EXPECT_EQ(run(context({asset})), "voice-file is larger than the 4096 bytes expected; the download was stopped");
    // Exactly the expected size is on disk: the surplus is cut off, not written and trimmed by the
    // next run.
    EXPECT_EQ(fs::file_size(part_of("voice-file")), 4096u);
    EXPECT_FALSE(fs::exists(data / "models/files/voice-file"));
    // No record may claim more than the manifest size, or the shown progress would pass its total.
    for (const auto& r : recorder.records()) EXPECT_LE(r.received, 4096u);

    // What was kept is the file itself: the next run checks it and installs it without a request.
    server().forget_requests();
    ASSERT_EQ(run(context({asset})), "ok");
    EXPECT_TRUE(server().requests().empty());
    EXPECT_EQ(read_file(data / "models/files/voice-file"), body);
}

TEST_F(Download, ACompletePartIsVerifiedWithoutARequest) {
    std::string body = pattern(10 << 10, 7);
    auto asset = served_file("tokens", body);
    // A part of the full expected size, as a run stopped between download and verification could
    // leave it.
    write_file(part_of("tokens"), body);
    ASSERT_EQ(run(context({asset})), "ok");
    EXPECT_TRUE(server().requests().empty());
    // There is no download phase at all, but the digest is still checked before the file is
    // installed.
    EXPECT_EQ(recorder.phases(), (std::vector<std::string>{"tokens:verify", "tokens:extract", "tokens:done"}));
}

TEST_F(Download, ErrorStatusesRedirectsAndAFullDisk) {
    Served refused;
    refused.status = 404;
    auto missing = served_file("missing", "x", refused);
    // The message names the status and the address, and is not marked OFFLINE, since the server
    // did answer.
    EXPECT_EQ(run(context({missing})), "HTTP 404 Not Found for " + missing.url);

    std::string body = pattern(20 << 10, 8);
    auto moved = served_file("moved-target", body);
    server().redirect("/moved", server().url("/moved-target"));
    // Only the address changes. The installed name comes from the asset, so the file lands under
    // "moved-target" whatever path it was fetched from.
    moved.url = server().url("/moved");
    ASSERT_EQ(run(context({moved})), "ok");
    EXPECT_EQ(read_file(data / "models/files/moved-target"), body);

    // A redirect from https to plain http must be refused. The error has to name the scheme and
    // must not pass for a lost connection.
    server().redirect("/downgrade", "http://127.0.0.1:9/plain");
    auto downgraded = served_file("downgraded", body);
    downgraded.url = server().url("/downgrade");
    std::string refused_redirect = run(context({downgraded}));
    EXPECT_FALSE(refused_redirect.starts_with("OFFLINE")) << refused_redirect;
    EXPECT_NE(refused_redirect.find("\"http\""), std::string::npos) << refused_redirect;

    // The part file is the system's full device.
    auto full = served_file("full", body);
    fs::create_directories(part_of("full").parent_path());
    // Every write to /dev/full fails with "no space left" (error 28), so the link brings about a
    // full disk without filling one.
    fs::create_symlink("/dev/full", part_of("full"));
    EXPECT_EQ(run(context({full})), "DISK: No space left on device (os error 28)");
}

TEST_F(Download, CancelStopsTheRunningBodyAndASecondCallerGetsTheSameOutcome) {
    // A cancel while nothing runs stops nothing.
    cancel_model_download(state);
    std::string small = pattern(8 << 10, 9);
    ASSERT_EQ(run(context({served_file("small", small)})), "ok");

    std::string body = pattern(400 << 10, 10);
    Served held;
    // The server sends 128 KiB and then waits for `release`, which keeps the run in its download
    // phase for as long as the test needs.
    held.holds_at = 128 << 10;
    auto asset = served_file("held", body, held);
    auto c = context({asset});
    auto first = std::async(std::launch::async, [&] { return run(c); });
    auto started_held = [&] {
        auto records = recorder.records();
        // The server's copy of `held` shares its flags with this one. The id is compared because
        // the recorder still holds the records of "small", and waiting for a record makes sure
        // that the status has progress to show.
        return *held.holding && !records.empty() && records.back().id == "held";
    };
    // Waits up to 2000 times 5 ms, about 10 seconds, before the test gives up.
    for (int i = 0; i < 2000 && !started_held(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(started_held());

    auto during = models_status(state, c);
    EXPECT_TRUE(during->running);
    ASSERT_TRUE(during->progress);
    EXPECT_EQ(during->progress->id, "held");
    EXPECT_EQ(during->progress->phase, "download");

    auto second = std::async(std::launch::async, [&] { return run(c); });
    // Gives the second caller time to join the running download. If it came after the end of the
    // first, it would start a run of its own, clear the cancel and send another request.
    std::this_thread::sleep_for(100ms);
    // The cancel must come before the release; otherwise the body could run to its end before the
    // flag is seen.
    cancel_model_download(state);
    *held.release = true;
    EXPECT_EQ(first.get(), "CANCELLED: download stopped");
    EXPECT_EQ(second.get(), "CANCELLED: download stopped");
    EXPECT_EQ(server().requests().size(), 2u);  // "small", then "held" once
    // At least the bytes sent before the hold are kept. The exact length is read from the file,
    // because the resumed range has to match it.
    auto kept = fs::file_size(part_of("held"));
    EXPECT_GE(kept, 128u << 10);

    // The next run resumes where the cancelled one stopped.
    served_file("held", body);
    // The context still fits: the route was replaced under the same address, with the same body
    // and no hold.
    ASSERT_EQ(run(c), "ok");
    EXPECT_EQ(server().requests().back().range, fmt::format("bytes={}-", kept));
    EXPECT_EQ(read_file(data / "models/files/held"), body);
}

TEST_F(Download, DownloadRecordsComeAtMostEvery160Milliseconds) {
    Served slow;
    // 512 KiB in pieces of 8 KiB with 10 ms before each keep the body coming for at least 640 ms,
    // long enough for several intervals.
    slow.piece = 8 << 10;
    slow.piece_pause_ms = 10;
    auto asset = served_file("slow", pattern(512 << 10, 11), slow);  // 64 pieces, about 0.7 s
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run(context({asset})), "ok");
    auto elapsed = std::chrono::steady_clock::now() - started;
    size_t downloads = 0;
    for (const auto& r : recorder.records()) downloads += r.phase == "download";
    // At least one record must follow the first, or the display would stand still during a slow
    // download.
    EXPECT_GE(downloads, 2u);
    // One record at the start and one for each full interval: 700 ms allow 4 + 1 = 5. The measured
    // time covers the whole run, so the bound is never too tight.
    EXPECT_LE(downloads, static_cast<size_t>(elapsed / 160ms) + 1);
}

}  // namespace download_test
