// The acknowledgement tone: 70 ms, 660 Hz then 990 Hz, with 5 ms linear
// edges, amplitude 0.18, mono at the given rate.
#pragma once

#include <cstdint>
#include <vector>

namespace audio {

std::vector<float> ack_tone_samples(uint32_t rate);

}  // namespace audio
