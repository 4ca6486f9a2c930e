// What producers hand the mixer (Clip) and what the render callback reports
// back (AudioEvent).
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
};

struct AudioEvent {
    enum class Kind : uint8_t { Started, Finished, Stalled };
    Kind kind = Kind::Started;
    uint8_t lane = 0;
    uint64_t seq = 0;  // 0 for Stalled

    static AudioEvent started(uint8_t lane, uint64_t seq) { return {Kind::Started, lane, seq}; }
    static AudioEvent finished(uint8_t lane, uint64_t seq) { return {Kind::Finished, lane, seq}; }
    static AudioEvent stalled(uint8_t lane) { return {Kind::Stalled, lane, 0}; }
    bool operator==(const AudioEvent&) const = default;
};

}  // namespace audio
