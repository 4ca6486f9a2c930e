// audio::Mixer: the single audio output of a study session. It plays three
// mono lanes on the default output device: 0 narration (paused by
// pause_narration, ducked, speed applied), 1 answers (paused by pause_answer,
// speed applied) and 2 the cue lane (never paused, always at speed 1.0).
//
// Thread safety: every method may be called from any thread at any time. The
// render callback runs on the device's thread and takes no lock; callers only
// block in play/play_prepared on a full lane, wait_for_flush and wait_idle.
// The handle is shared by reference counting; dropping the last reference
// stops the output stream.
//
// When the sound server goes away the lanes keep what they hold and the
// output reconnects once the server is back; the clip that was cut then
// plays again from its start. Both changes are reported among the events
// (OutputLost, OutputRestored).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "audio/audio_event.h"
#include "audio/lanes.h"
#include "common/result.h"

namespace audio::device {
class OutputStream;
}

namespace audio {

struct Shared;

// How long play and wait_idle wait for a device that makes no render
// callback at all before they give up with an error.
inline constexpr std::chrono::milliseconds kStallTimeout{2000};

// State owned by the render callback alone (the clips it plays and where it
// is in each); opaque outside the mixer.
class RenderState {
public:
    ~RenderState();
    RenderState(const RenderState&) = delete;
    RenderState& operator=(const RenderState&) = delete;

private:
    friend class Mixer;
    struct Data;
    explicit RenderState(std::unique_ptr<Data> data);
    std::unique_ptr<Data> data_;
};

class Mixer {
public:
    // Opens the default output device at its own rate and channel count with
    // 32-bit float samples and starts the stream.
    static common::Result<std::shared_ptr<Mixer>> open_default();

    // A mixer with no device: the caller drives it with render(). For tools
    // and tests that need exact control over the callback.
    static std::pair<std::shared_ptr<Mixer>, std::unique_ptr<RenderState>> detached(uint32_t rate, uint16_t channels);

    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // The render callback: fills one interleaved buffer of the output.
    static void render(RenderState& state, std::span<float> out);

    uint32_t sample_rate() const { return sample_rate_; }
    uint16_t channels() const { return channels_; }

    // Converts mono samples from source_rate to the output rate and queues
    // them; returns the clip's sequence number. Waits while the lane is full,
    // and fails only when the device has stopped calling back.
    common::Result<uint64_t> play(uint8_t lane, uint64_t turn, bool mark, std::span<const float> samples,
                                  uint32_t source_rate);
    // `samples` already at the output rate.
    common::Status play_prepared(uint8_t lane, uint64_t seq, uint64_t turn, bool mark, std::vector<float> samples);

    // Drops everything on the lane at the next callback; queued() is 0 at once.
    void flush(uint8_t lane);
    void flush_turn(uint8_t lane, uint64_t turn);
    // Waits (at most 150 ms) until the callback has carried out the lane's
    // flush. When it gives up, the flush still drops what was queued before
    // the wait returned, and nothing queued after.
    void wait_for_flush(uint8_t lane);

    void set_expecting(uint8_t lane, bool expecting);
    // Clips queued or playing on the lane.
    uint64_t queued(uint8_t lane) const;
    // Returns once the lane has nothing left to play; fails only when the
    // device has stopped calling back.
    common::Status wait_idle(uint8_t lane);

    // Appends the waiting events, oldest first.
    void events(std::vector<AudioEvent>& out);

    void pause_narration(bool paused);
    void pause_answer(bool paused);
    void duck(uint64_t turn);
    void unduck();
    // The turn of the last duck (0 before the first).
    uint64_t duck_turn() const;
    // Fails with "Speed must be between 0.9 and 1.5" and keeps the old speed.
    common::Status set_playback_speed(float speed);
    // Clamped to 0..2.
    void set_master(float gain);

    // The acknowledgement tone at the output rate, to be played on lane 2
    // with the output rate as source rate.
    std::vector<float> ack_tone() const;

private:
    Mixer(std::shared_ptr<Shared> shared, uint32_t rate, uint16_t channels);
    void free_retired();
    // Sleeps `step` at a time while busy() holds; fails once the device has
    // made no callback for kStallTimeout.
    template <class Busy>
    common::Status wait_while(Busy busy, std::chrono::milliseconds step);

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<device::OutputStream> stream_;
    std::atomic<uint64_t> next_seq_{1};
    uint32_t sample_rate_;
    uint16_t channels_;
};

}  // namespace audio
