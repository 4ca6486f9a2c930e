// What the two signed-URL transfer commands share: where the storage is
// (`StorageConfig`), the URL list they take from their arguments, the HTTP
// client they move the bytes with, and the "cloud:progress" events with the
// counters every part of one call adds to.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commands/common/dispatcher.h"
#include "commands/cloud/storage_url.h"
#include "common/http_client.h"
#include "common/json_writer.h"
#include "common/result.h"

namespace commands {

// The storage host of the program's cloud project: every signed URL the
// backend issues names it. Built in; never read from the library.
inline constexpr const char* kCloudStorageHost = "storage.quorindel.app";

// Where signed URLs may lead. The program uses the built-in values unless a
// backend is configured (its host then); a test manages its own
// `StorageConfig` in the app to point at a loopback server.
struct StorageConfig {
    std::string host = kCloudStorageHost;
    // A PEM bundle trusted instead of the system store; empty: the system store.
    std::string ca_file;
    // Plain http too: only for a configured backend on this computer.
    bool allow_http = false;
};

// The app's managed `StorageConfig`, else the built-in one.
StorageConfig storage_config(const Env& env);

// The HTTP client of one transfer call: redirects answered as they are,
// https only (unless the config allows http), the URL's path sent as given,
// 300 seconds per request.
common::http::AgentConfig transfer_agent_config(const StorageConfig& config);

// `signedUrls` when it holds anything, else a non-empty `signedUrl`; else
// "No upload URL provided." or "No download URL provided.".
common::Result<std::vector<std::string>> select_signed_urls(const Args& args, TransferDirection direction);

// The payload of "cloud:progress".
struct CloudProgress {
    std::string hash;
    std::string direction;  // "upload" or "download"
    std::uint64_t transferred = 0;
    std::uint64_t total = 0;  // 0 when unknown
};

void write_json(common::JsonWriter& writer, const CloudProgress& progress);

// Bytes between two progress events, unless the transfer has ended.
inline constexpr std::uint64_t kProgressStep = 262144;

// Shared by every part of one transfer call. `transferred` only grows by
// atomic adds; `last_reported` is loaded and stored without compare-and-swap,
// so two parts may both report nearly the same figure.
struct TransferCounters {
    std::atomic<std::uint64_t> transferred{0};
    std::atomic<std::uint64_t> last_reported{0};
};

using EmitProgress = std::function<void(const CloudProgress&)>;

// Sends "cloud:progress" through the app, or nowhere without one.
EmitProgress progress_emitter(const Env& env);

// Adds `moved` bytes. When `kProgressStep` bytes went since the last event,
// or `ended(t)` holds for the new total `t`, records `t` as reported and
// emits `event(t)`. Any thread.
void take_progress_step(TransferCounters& counters, std::uint64_t moved,
                        const std::function<bool(std::uint64_t)>& ended,
                        const std::function<CloudProgress(std::uint64_t)>& event, const EmitProgress& emit);

}  // namespace commands
