/*
 * Supplies the pieces both transfer commands build on: the storage settings, the HTTP client
 * settings derived from them, the choice of URLs and the progress events. Progress flows from the
 * part threads through shared atomic counters into an emitter that the command creates once per
 * call. The counters are not reset here, so each call needs a fresh set.
 */
#include "commands/cloud/storage_transfer.h"

#include <chrono>

#include "commands/common/reply.h"

namespace commands {
namespace {

constexpr std::chrono::seconds kRequestLimit{300};

}  // namespace

StorageConfig storage_config(const Env& env) {
    if (env.app != nullptr)
        if (const auto* config = env.app->find_state<StorageConfig>()) return *config;
    return StorageConfig{};
}

common::http::AgentConfig transfer_agent_config(const StorageConfig& config) {
    common::http::AgentConfig agent;
    agent.total_timeout = kRequestLimit;
    // Only the URL given was checked; a redirect followed here could lead to a host that was not.
    agent.max_redirects = 0;
    agent.https_only = !config.allow_http;
    agent.path_as_is = true;
    agent.ca_file = config.ca_file;
    return agent;
}

common::Result<std::vector<std::string>> select_signed_urls(const Args& args, TransferDirection direction) {
    const Json& list = args.json("signedUrls");
    if (list.is_array() && !list.empty()) return list.get<std::vector<std::string>>();
    if (auto single = args.optional_text("signedUrl"); single && !single->empty())
        return std::vector<std::string>{*single};
    return common::fail(direction == TransferDirection::Upload ? "No upload URL provided." : "No download URL provided.");
}

void write_json(common::JsonWriter& writer, const CloudProgress& progress) {
    writer.begin_object();
    writer.key("hash").string(progress.hash);
    writer.key("direction").string(progress.direction);
    writer.key("transferred").u64(progress.transferred);
    writer.key("total").u64(progress.total);
    writer.end_object();
}

EmitProgress progress_emitter(const Env& env) {
    shell::App* app = env.app;
    if (app == nullptr) return [](const CloudProgress&) {};
    return [app](const CloudProgress& progress) { app->emit("cloud:progress", record_reply(progress)); };
}

void take_progress_step(TransferCounters& counters, std::uint64_t moved,
                        const std::function<bool(std::uint64_t)>& ended,
                        const std::function<CloudProgress(std::uint64_t)>& event, const EmitProgress& emit) {
    // fetch_add returns the value before the addition, so the part's own bytes are added again to
    // get the new total.
    const std::uint64_t t = counters.transferred.fetch_add(moved) + moved;
    const std::uint64_t last = counters.last_reported.load();
    // Another part may already have reported a higher total, and the unsigned subtraction would
    // then wrap to a huge number and trigger an event. Treating that case as 0 keeps it silent.
    const std::uint64_t since = t > last ? t - last : 0;
    if (since < kProgressStep && !ended(t)) return;
    counters.last_reported.store(t);
    emit(event(t));
}

}  // namespace commands
