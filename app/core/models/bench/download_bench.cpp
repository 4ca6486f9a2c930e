// A 256 MiB model download with its SHA-256 verification from a loopback
// https server, against curl writing the same file followed by sha256sum.
// The download is timed up to its "extract" record, so that installing the
// file (a copy) is left out and both sides do the same work.
//
// Run by hand, from a Release build: app/core/app_models_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "../tests/fixtures.h"
#include "common/sha256.h"
#include "models/download.h"

namespace {

using namespace models_test;
using Clock = std::chrono::steady_clock;

constexpr size_t kSize = 256u << 20;

struct Setup {
    AssetServer server;
    std::string body = pattern(kSize, 42);
    models::Asset asset;
    Setup() {
        Served served;
        served.body = body;
        served.piece = 1 << 20;
        server.serve("/big.onnx", served);
        asset = make_asset("big", "file", "big.onnx", "big.onnx", server.url("/big.onnx"), body);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_ModelDownloadAndVerify(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        TempDir root;
        Recorder recorder;
        Clock::time_point started, verified;
        auto context = make_context({s.asset}, root.path(), s.server, recorder);
        context.emit_progress = [&](const ModelProgress& p) {
            if (p.phase == "extract") verified = Clock::now();
        };
        ModelsState models;
        started = Clock::now();
        auto outcome = models::download_models(models, context);
        if (!outcome) {
            state.SkipWithError(outcome.error().display().c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(verified - started).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_CurlThenSha256sum(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        TempDir root;
        std::string command = "curl -sS --fail --cacert '" + s.server.ca_file() + "' -o '" + root.path().string() +
                              "/big.onnx' '" + s.asset.url + "' && sha256sum '" + root.path().string() +
                              "/big.onnx' >/dev/null";
        auto started = Clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl or sha256sum failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

BENCHMARK(BM_ModelDownloadAndVerify)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CurlThenSha256sum)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
