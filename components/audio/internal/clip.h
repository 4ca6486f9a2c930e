// What producers hand the mixer's lanes: one clip of audio.
#pragma once

#include <cstdint>
#include <vector>

namespace audio {

// One queued piece of mono audio at the output rate. Owned by exactly one
// place at a time: a producer, a lane queue, the render callback or the
// retired queue.
struct Clip {
    std::vector<float> samples;
    uint64_t seq = 0;
    uint64_t turn = 0;  // the caller's; not used for playback
    bool mark = false;  // the caller's; not used for playback
    uint64_t epoch = 0;  // the lane's flush count when the clip was queued
    uint64_t generation = 0;  // the lane's give-up count when the clip was queued
};

}  // namespace audio
