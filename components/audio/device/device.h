// A sound device: a sink (output) or a source (input) of the sound server.
// Its default configuration is the device's own rate and channel count with
// 32-bit float samples, the format our streams are offered in; the server
// converts to the device's native format.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "audio/device/format.h"
#include "audio/device/server.h"
#include "common/result.h"

namespace audio::device {

enum class Direction { Output, Input };

class Device {
public:
    // The server's default sink or source. An error when the server cannot be
    // reached; nothing when it has no such default device.
    static common::Result<std::optional<Device>> default_output();
    static common::Result<std::optional<Device>> default_input();

    Direction direction() const { return direction_; }
    const std::string& name() const { return name_; }
    const std::shared_ptr<Server>& server() const { return server_; }

    // Reads the device's current sample specification from the server.
    common::Result<StreamConfig> default_config() const;

private:
    Device(std::shared_ptr<Server> server, Direction direction, std::string name)
        : server_(std::move(server)), direction_(direction), name_(std::move(name)) {}
    static common::Result<std::optional<Device>> default_device(Direction direction);

    std::shared_ptr<Server> server_;
    Direction direction_;
    std::string name_;
};

}  // namespace audio::device
