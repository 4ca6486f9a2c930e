/*
 * Finds the sound server's default sink or source and reads a device's rate and channel count.
 * Each question follows one pattern: lock the server's loop, start an asynchronous operation that
 * points at a request struct on the stack, then sleep until the callback sets done and signals.
 * Finding a default takes two such questions on a new connection, first the name and then the
 * sample specification. The resulting Device shares ownership of that connection, so later queries
 * and streams can use it.
 */
#include "audio/device/device.h"

#include <fmt/format.h>

namespace audio::device {

namespace {

struct ServerInfoRequest {
    Server* server;
    Direction direction;
    bool done = false;
    std::optional<std::string> name;
};

// Runs on the loop thread. The name is copied because the info belongs to the library and is valid
// just during the callback; a missing or empty name leaves the request's name unset, which
// default_device() turns into "no default".
void on_server_info(pa_context*, const pa_server_info* info, void* userdata) {
    auto* request = static_cast<ServerInfoRequest*>(userdata);
    if (info != nullptr) {
        const char* name = request->direction == Direction::Output ? info->default_sink_name : info->default_source_name;
        if (name != nullptr && *name != '\0') request->name = name;
    }
    request->done = true;
    request->server->signal();
}

struct SpecRequest {
    Server* server;
    bool done = false;
    bool found = false;
    pa_sample_spec spec{};
};

// For one matching device this runs twice: eol 0 delivers the info and stores the spec, then a
// nonzero eol without info sets done. An unknown name goes straight to the second case, leaving
// found false.
template <class Info>
void on_device_info(pa_context*, const Info* info, int eol, void* userdata) {
    auto* request = static_cast<SpecRequest*>(userdata);
    if (eol == 0 && info != nullptr) {
        request->spec = info->sample_spec;
        request->found = true;
        return;
    }
    request->done = true;
    request->server->signal();
}

// Waits for an operation started with the loop locked; false on timeout.
bool finish(Server& server, pa_operation* operation, const bool& done) {
    if (operation == nullptr) return false;
    bool ok = server.wait_locked([&] { return done; });
    // After a timeout the request on the caller's stack is about to vanish, so the operation is
    // cancelled to keep its callback from writing there.
    if (!ok) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return ok;
}

common::Result<std::optional<pa_sample_spec>> query_spec(Server& server, Direction direction, const std::string& name) {
    LoopLock lock(server);
    SpecRequest request{&server};
    pa_operation* operation =
        direction == Direction::Output
            ? pa_context_get_sink_info_by_name(server.context(), name.c_str(), on_device_info<pa_sink_info>, &request)
            : pa_context_get_source_info_by_name(server.context(), name.c_str(), on_device_info<pa_source_info>,
                                                 &request);
    if (!finish(server, operation, request.done))
        return common::fail("no answer from the sound server", common::Error(server.last_error()));
    if (!request.found) {
        // A name the server does not know is an empty result, not an error, so callers can tell a
        // vanished device from a failed query.
        if (pa_context_errno(server.context()) == PA_ERR_NOENTITY) return std::optional<pa_sample_spec>();
        return common::fail(fmt::format("cannot read device \"{}\"", name), common::Error(server.last_error()));
    }
    return std::optional<pa_sample_spec>(request.spec);
}

}  // namespace

std::string_view format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::U8: return "U8";
        case SampleFormat::I16: return "I16";
        case SampleFormat::I24: return "I24";
        case SampleFormat::I32: return "I32";
        case SampleFormat::F32: return "F32";
    }
    return "unknown";
}

common::Result<std::optional<Device>> Device::default_output() { return default_device(Direction::Output); }
common::Result<std::optional<Device>> Device::default_input() { return default_device(Direction::Input); }

common::Result<std::optional<Device>> Device::default_device(Direction direction) {
    QD_TRY_ASSIGN(std::shared_ptr<Server> server, Server::connect());
    std::optional<std::string> name;
    {
        LoopLock lock(*server);
        ServerInfoRequest request{server.get(), direction};
        pa_operation* operation = pa_context_get_server_info(server->context(), on_server_info, &request);
        if (!finish(*server, operation, request.done))
            return common::fail("no answer from the sound server", common::Error(server->last_error()));
        name = request.name;
    }
    if (!name) return std::optional<Device>();
    // A default that names a device which is gone counts as none.
    QD_TRY_ASSIGN(auto spec, query_spec(*server, direction, *name));
    if (!spec) return std::optional<Device>();
    return std::optional<Device>(Device(std::move(server), direction, std::move(*name)));
}

common::Result<StreamConfig> Device::default_config() const {
    QD_TRY_ASSIGN(auto spec, query_spec(*server_, direction_, name_));
    if (!spec) return common::fail(fmt::format("device \"{}\" is gone", name_));
    if (spec->rate == 0 || spec->channels == 0)
        return common::fail(fmt::format("device \"{}\" reports {} Hz and {} channels", name_, spec->rate, spec->channels));
    return StreamConfig{spec->rate, static_cast<uint16_t>(spec->channels), SampleFormat::F32};
}

}  // namespace audio::device
