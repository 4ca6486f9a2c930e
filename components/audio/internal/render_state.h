// What the render callback alone owns: the clip playing on each lane, where
// it is in each, and the ducking gain.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "audio/internal/shared.h"
#include "audio/mixer.h"

namespace audio {

struct RenderState::Data {
    Data(std::shared_ptr<Shared> shared, uint32_t rate, uint16_t channels)
        : shared(std::move(shared)), channels(channels), rate(rate) {}

    std::shared_ptr<Shared> shared;
    std::unique_ptr<Clip> current[kLaneCount];
    // The first clip a flush kept, taken before the lane's queue.
    std::unique_ptr<Clip> kept[kLaneCount];
    double position[kLaneCount] = {0.0, 0.0, 0.0};
    uint64_t channels;
    float gain = 1.0f;
    uint32_t rate;
};

}  // namespace audio
