// What the mixer reports back: the clips its render callback plays, and the
// loss and return of the output device (the sound server went away, or came
// back and plays again).
#pragma once

#include <cstdint>

namespace audio {

struct AudioEvent {
    enum class Kind : uint8_t { Started, Finished, Stalled, OutputLost, OutputRestored };
    Kind kind = Kind::Started;
    uint8_t lane = 0;  // 0 for OutputLost and OutputRestored
    uint64_t seq = 0;  // 0 for Stalled, OutputLost and OutputRestored

    static AudioEvent started(uint8_t lane, uint64_t seq) { return {Kind::Started, lane, seq}; }
    static AudioEvent finished(uint8_t lane, uint64_t seq) { return {Kind::Finished, lane, seq}; }
    static AudioEvent stalled(uint8_t lane) { return {Kind::Stalled, lane, 0}; }
    static AudioEvent output_lost() { return {Kind::OutputLost, 0, 0}; }
    static AudioEvent output_restored() { return {Kind::OutputRestored, 0, 0}; }
    bool operator==(const AudioEvent&) const = default;
};

}  // namespace audio
