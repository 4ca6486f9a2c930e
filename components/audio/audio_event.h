// What the mixer's render callback reports back about the clips it plays.
#pragma once

#include <cstdint>

namespace audio {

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
