// The state the mixer's handle shares with its render callback. Every field
// is an atomic word or a bounded lock-free queue: the callback never waits on
// a lock, and a scalar control changes with one store.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

#include "audio/audio_event.h"
#include "audio/bounded_queue.h"
#include "audio/internal/clip.h"
#include "audio/lanes.h"

namespace audio {

inline constexpr size_t kEventCapacity = 4096;
inline constexpr size_t kRetiredCapacity = 1024;

struct Lane {
    BoundedQueue<std::unique_ptr<Clip>> queue{kLaneCapacity};
    std::atomic<uint64_t> flush_turn{0};
    std::atomic<uint64_t> queued{0};
    std::atomic<bool> flush{false};
    std::atomic<bool> expecting{false};
    // Raised by every flush before `queued` is reset. Clips carry the value
    // they were queued under, so the callback counts down only clips that
    // the last reset did not already take off the count.
    std::atomic<uint64_t> epoch{0};
    // Raised when a caller gives up waiting for a pending flush. Clips carry
    // the value they were queued under; the pending flush, once it runs,
    // keeps those whose value is at least `keep_from` (no clip while a flush
    // has not been given up on).
    std::atomic<uint64_t> generation{0};
    std::atomic<uint64_t> keep_from{std::numeric_limits<uint64_t>::max()};
};

struct Shared {
    std::array<Lane, kLaneCount> lanes;
    BoundedQueue<AudioEvent> events{kEventCapacity};
    BoundedQueue<std::unique_ptr<Clip>> retired{kRetiredCapacity};
    std::atomic<uint64_t> duck_turn{0};
    std::atomic<float> speed{1.0f};
    std::atomic<float> duck_target{1.0f};
    std::atomic<float> master{1.0f};
    std::atomic<bool> narration_paused{false};
    std::atomic<bool> answer_paused{false};
    // Counts render callbacks, so that waiting callers can tell a device
    // that stopped calling back from one that is merely busy.
    std::atomic<uint64_t> callbacks{0};
    // Set when the output was lost: the next callback plays each lane's
    // current clip again from its start.
    std::atomic<bool> replay_current{false};
};

// Takes one off a lane's count, stopping at zero: a flush may have reset the
// count while the callback was finishing a clip.
inline void count_down(std::atomic<uint64_t>& count) {
    uint64_t now = count.load(std::memory_order_relaxed);
    while (now > 0 && !count.compare_exchange_weak(now, now - 1, std::memory_order_acq_rel)) {
    }
}

}  // namespace audio

static_assert(std::atomic<float>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free);
