// audio::mic::MicMsg: what the microphone sends the speech-recognition
// thread. Per turn exactly one Start, one or more Audio (the first opens
// with the pre-roll), then one End.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace audio::mic {

struct MicMsg {
    enum class Kind : uint8_t { Start, Audio, End };
    Kind kind = Kind::Start;
    uint64_t turn = 0;
    std::vector<float> samples;  // Audio only: 16000 Hz mono, may be empty

    static MicMsg start(uint64_t turn) { return {Kind::Start, turn, {}}; }
    static MicMsg audio(std::vector<float> samples, uint64_t turn) { return {Kind::Audio, turn, std::move(samples)}; }
    static MicMsg end(uint64_t turn) { return {Kind::End, turn, {}}; }
    bool operator==(const MicMsg&) const = default;
};

}  // namespace audio::mic
