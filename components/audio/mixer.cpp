/*
 * Control side of the output: it opens the device, converts and queues clips, and hands flushes,
 * pauses, gains and speed to the render callback through one shared block. A clip travels by
 * pointer from play through its lane's queue to the callback, then back through the retired queue,
 * so that its memory is normally freed here and not on the device's thread. Each clip carries the
 * lane's epoch and generation from when it was queued: the epoch decides whether it still counts
 * in queued(), the generation whether a flush carried out late drops it.
 */
#include "audio/mixer.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>

#include "audio/device/device.h"
#include "audio/internal/ack_tone.h"
#include "audio/internal/device/output_stream.h"
#include "audio/internal/render_state.h"
#include "audio/internal/resample.h"

namespace audio {

namespace {

constexpr std::chrono::milliseconds kQueueRetry{5};
constexpr std::chrono::milliseconds kIdlePoll{5};
constexpr std::chrono::milliseconds kFlushPoll{1};
constexpr std::chrono::milliseconds kFlushWait{150};

}  // namespace

common::Result<std::shared_ptr<Mixer>> Mixer::open_default() {
    auto device = device::Device::default_output();
    if (!device) return common::fail("no output device", std::move(device).error());
    // The lookup can succeed and still find no device, in which case there is no underlying error
    // to attach.
    if (!*device) return common::fail("no output device");

    auto config = (*device)->default_config();
    if (!config) return common::fail("default output config", std::move(config).error());
    if (config->format != device::SampleFormat::F32)
        return common::fail(fmt::format("output format {} not supported (need f32)", device::format_name(config->format)));

    auto shared = std::make_shared<Shared>();
    // The constructor is private and only Mixer is a friend, so make_shared could not call it.
    std::shared_ptr<RenderState> state(
        new RenderState(std::make_unique<RenderState::Data>(shared, config->rate, config->channels)));
    auto on_error = [](const common::Error& error) { fmt::print(stderr, "audio output error: {}\n", error.display()); };
    // On the connection's thread, between render callbacks.
    auto on_connection = [shared](bool connected) {
        if (connected) fmt::print(stderr, "audio output restored\n");
        // What the server had buffered of the clips playing is gone with it.
        else shared->replay_current.store(true, std::memory_order_release);
        AudioEvent event = connected ? AudioEvent::output_restored() : AudioEvent::output_lost();
        shared->events.try_push(event);
    };
    auto stream = device::OutputStream::build(
        **device, *config, [state](std::span<float> out) { Mixer::render(*state, out); }, on_error, on_connection);
    if (!stream) return common::fail("build output stream", std::move(stream).error());
    if (auto started = (*stream)->start(); !started) return common::fail("start output stream", started.error());

    // Built only once the stream has started, so every failure above returns without a Mixer.
    // Callbacks that run before this point need just the shared block and the render state, and
    // the lambdas hold both.
    std::shared_ptr<Mixer> mixer(new Mixer(std::move(shared), config->rate, config->channels));
    mixer->stream_ = std::move(*stream);
    return mixer;
}

std::pair<std::shared_ptr<Mixer>, std::unique_ptr<RenderState>> Mixer::detached(uint32_t rate, uint16_t channels) {
    auto shared = std::make_shared<Shared>();
    std::unique_ptr<RenderState> state(new RenderState(std::make_unique<RenderState::Data>(shared, rate, channels)));
    std::shared_ptr<Mixer> mixer(new Mixer(std::move(shared), rate, channels));
    return {std::move(mixer), std::move(state)};
}

Mixer::Mixer(std::shared_ptr<Shared> shared, uint32_t rate, uint16_t channels)
    : shared_(std::move(shared)), sample_rate_(rate), channels_(channels) {}

Mixer::~Mixer() {
    // The stream goes first so that the callback is gone before anything else.
    stream_.reset();
}

template <class Busy>
common::Status Mixer::wait_while(Busy busy, std::chrono::milliseconds step) {
    // Progress is judged by the callback counter, not by busy(): a long clip may keep a lane busy
    // for minutes as long as callbacks arrive. Each change of the counter restarts the window, and
    // only 2000 ms without a change is a failure.
    uint64_t seen = shared_->callbacks.load(std::memory_order_relaxed);
    auto since = std::chrono::steady_clock::now();
    while (busy()) {
        std::this_thread::sleep_for(step);
        // The callback goes on retiring clips during the wait, and it has to free them itself once
        // the retired queue is full.
        free_retired();
        uint64_t now_seen = shared_->callbacks.load(std::memory_order_relaxed);
        auto now = std::chrono::steady_clock::now();
        if (now_seen != seen) {
            seen = now_seen;
            since = now;
        } else if (now - since >= kStallTimeout) {
            return common::fail("Audio output stopped responding");
        }
    }
    return common::ok();
}

common::Result<uint64_t> Mixer::play(uint8_t lane, uint64_t turn, bool mark, std::span<const float> samples,
                                     uint32_t source_rate) {
    if (lane >= kLaneCount) return common::fail(fmt::format("no audio lane {}", lane));
    // A number is used up even when queuing fails, so gaps can occur. Two threads playing at once
    // may also queue in the opposite order to their numbers.
    const uint64_t seq = next_seq_.fetch_add(1, std::memory_order_relaxed);
    QD_TRY(play_prepared(lane, seq, turn, mark, resample(samples, source_rate, sample_rate_)));
    free_retired();
    return seq;
}

common::Status Mixer::play_prepared(uint8_t lane, uint64_t seq, uint64_t turn, bool mark, std::vector<float> samples) {
    if (lane >= kLaneCount) return common::fail(fmt::format("no audio lane {}", lane));
    Lane& l = shared_->lanes[lane];
    auto clip = std::make_unique<Clip>();
    clip->samples = std::move(samples);
    clip->seq = seq;
    clip->turn = turn;
    clip->mark = mark;
    // Counted before the epoch is read: a flush in between then either
    // resets this count or sees the clip as queued after it.
    l.queued.fetch_add(1, std::memory_order_acq_rel);
    clip->epoch = l.epoch.load(std::memory_order_acquire);
    clip->generation = l.generation.load(std::memory_order_acquire);
    if (l.queue.try_push(clip)) return common::ok();
    // Relies on a failed try_push leaving the clip with the caller: the same pointer is tried
    // again on each round, and its epoch is read below after a timeout.
    auto waited = wait_while([&] { return !l.queue.try_push(clip); }, kQueueRetry);
    if (!waited) {
        // The clip never reached the lane, so its count is taken back. If a flush has moved the
        // epoch on since, the counter was already reset, and subtracting again would take off some
        // other clip's count.
        if (clip->epoch == l.epoch.load(std::memory_order_acquire)) count_down(l.queued);
        return waited;
    }
    return common::ok();
}

void Mixer::flush(uint8_t lane) { flush_turn(lane, 0); }

void Mixer::flush_turn(uint8_t lane, uint64_t turn) {
    if (lane >= kLaneCount) return;
    Lane& l = shared_->lanes[lane];
    l.flush_turn.store(turn, std::memory_order_relaxed);
    // The flag is raised after keep_from and the epoch are set, so a callback that sees it also
    // sees both. The maximum keeps no clip back, so the whole queue is dropped. With three clips
    // queued at epoch 4, the flush makes the epoch 5 and the count 0; the callback then retires
    // them without counting down, because 4 differs from 5.
    l.keep_from.store(std::numeric_limits<uint64_t>::max(), std::memory_order_release);
    l.epoch.fetch_add(1, std::memory_order_acq_rel);
    l.flush.store(true, std::memory_order_release);
    l.queued.store(0, std::memory_order_release);
}

void Mixer::wait_for_flush(uint8_t lane) {
    if (lane >= kLaneCount) return;
    Lane& l = shared_->lanes[lane];
    const auto deadline = std::chrono::steady_clock::now() + kFlushWait;
    while (l.flush.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kFlushPoll);
    // A device that has not called back yet (a stream still starting, an idle
    // server) carries the flush out later: what the caller queues from now on
    // must survive it.
    if (l.flush.load(std::memory_order_acquire))
        l.keep_from.store(l.generation.fetch_add(1, std::memory_order_acq_rel) + 1, std::memory_order_release);
}

void Mixer::set_expecting(uint8_t lane, bool expecting) {
    if (lane >= kLaneCount) return;
    shared_->lanes[lane].expecting.store(expecting, std::memory_order_relaxed);
}

uint64_t Mixer::queued(uint8_t lane) const {
    if (lane >= kLaneCount) return 0;
    return shared_->lanes[lane].queued.load(std::memory_order_acquire);
}

common::Status Mixer::wait_idle(uint8_t lane) {
    if (lane >= kLaneCount) return common::ok();
    const Lane& l = shared_->lanes[lane];
    // A paused lane keeps its clips while callbacks go on, so this wait has no time limit until
    // the lane is resumed or flushed.
    return wait_while([&] { return l.queued.load(std::memory_order_acquire) != 0; }, kIdlePoll);
}

void Mixer::events(std::vector<AudioEvent>& out) {
    while (auto event = shared_->events.try_pop()) out.push_back(*event);
    // A caller that only polls for events thereby also keeps the retired queue from filling up.
    free_retired();
}

void Mixer::free_retired() {
    // The popped clip is a temporary that dies with the condition, which frees its samples; the
    // body has nothing left to do.
    while (shared_->retired.try_pop()) {
    }
}

void Mixer::pause_narration(bool paused) { shared_->narration_paused.store(paused, std::memory_order_relaxed); }
void Mixer::pause_answer(bool paused) { shared_->answer_paused.store(paused, std::memory_order_relaxed); }

void Mixer::duck(uint64_t turn) {
    shared_->duck_turn.store(turn, std::memory_order_relaxed);
    // Only the target changes here. The callback moves the gain by 1/480 per frame, so a full fade
    // takes 480 frames, which is 10 ms at 48000 Hz.
    shared_->duck_target.store(0.0f, std::memory_order_relaxed);
}

void Mixer::unduck() { shared_->duck_target.store(1.0f, std::memory_order_relaxed); }

uint64_t Mixer::duck_turn() const { return shared_->duck_turn.load(std::memory_order_relaxed); }

common::Status Mixer::set_playback_speed(float speed) {
    // Not a number compares false with both limits, so the range test alone would let it through.
    if (!std::isfinite(speed) || speed < 0.9f || speed > 1.5f) return common::fail("Speed must be between 0.9 and 1.5");
    shared_->speed.store(speed, std::memory_order_relaxed);
    return common::ok();
}

void Mixer::set_master(float gain) {
    // Not a number would turn every output sample into one; keep the old gain.
    if (std::isnan(gain)) return;
    shared_->master.store(std::clamp(gain, 0.0f, 2.0f), std::memory_order_relaxed);
}

std::vector<float> Mixer::ack_tone() const { return ack_tone_samples(sample_rate_); }

}  // namespace audio
