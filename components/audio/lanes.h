// The mixer's three mono lanes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace audio {

inline constexpr uint8_t kLaneCount = 3;
inline constexpr uint8_t kNarrationLane = 0;  // paused by pause_narration, ducked, speed applied
inline constexpr uint8_t kAnswerLane = 1;     // paused by pause_answer, speed applied
inline constexpr uint8_t kCueLane = 2;        // never paused, always at speed 1.0

// Clips one lane holds at once; play waits while its lane is full.
inline constexpr size_t kLaneCapacity = 512;

}  // namespace audio
