// The render callback. It runs on the device's real-time thread: it reads
// the controls once, rewinds the clips cut by a lost output, carries out
// pending flushes, then mixes frame by frame.
// It never allocates, never waits, and frees a clip only when the retired
// queue is full.
#include <algorithm>
#include <cmath>

#include "audio/internal/render_state.h"
#include "audio/mixer.h"

namespace audio {

namespace {

constexpr float kDuckStep = 1.0f / 480.0f;

void retire(Shared& shared, std::unique_ptr<Clip>& clip) {
    if (!shared.retired.try_push(clip)) clip.reset();
}

void report(Shared& shared, AudioEvent event) { shared.events.try_push(event); }

}  // namespace

RenderState::RenderState(std::unique_ptr<Data> data) : data_(std::move(data)) {}
RenderState::~RenderState() = default;

void Mixer::render(RenderState& render_state, std::span<float> out) {
    RenderState::Data& state = *render_state.data_;
    Shared& shared = *state.shared;
    shared.callbacks.fetch_add(1, std::memory_order_relaxed);
    if (out.empty() || state.channels == 0) return;

    const bool paused[kLaneCount] = {shared.narration_paused.load(std::memory_order_relaxed),
                                     shared.answer_paused.load(std::memory_order_relaxed), false};
    const float duck_target = shared.duck_target.load(std::memory_order_relaxed);
    const float master = shared.master.load(std::memory_order_relaxed);
    const float speed = shared.speed.load(std::memory_order_relaxed);

    if (shared.replay_current.exchange(false, std::memory_order_acq_rel))
        for (double& position : state.position) position = 0.0;

    for (uint8_t lane = 0; lane < kLaneCount; ++lane) {
        Lane& l = shared.lanes[lane];
        if (!l.flush.exchange(false, std::memory_order_acq_rel)) continue;
        l.flush_turn.store(0, std::memory_order_relaxed);
        const uint64_t epoch = l.epoch.load(std::memory_order_acquire);
        if (state.current[lane]) retire(shared, state.current[lane]);
        if (state.kept[lane]) {
            if (state.kept[lane]->epoch == epoch) count_down(l.queued);
            retire(shared, state.kept[lane]);
        }
        while (auto clip = l.queue.try_pop()) {
            // Queued after its caller gave up waiting for this flush: it plays,
            // and so does everything behind it.
            if ((*clip)->generation >= l.keep_from.load(std::memory_order_acquire)) {
                state.kept[lane] = std::move(*clip);
                break;
            }
            // A clip queued after the flush reset the count is still counted.
            if ((*clip)->epoch == epoch) count_down(l.queued);
            retire(shared, *clip);
        }
    }

    bool ran_dry[kLaneCount] = {false, false, false};
    const size_t channels = state.channels;
    for (size_t frame = 0; frame < out.size(); frame += channels) {
        float& gain = state.gain;
        if (gain > duck_target) gain = std::max(gain - kDuckStep, duck_target);
        else if (gain < duck_target) gain = std::min(gain + kDuckStep, duck_target);

        float sum = 0.0f;
        for (uint8_t lane = 0; lane < kLaneCount; ++lane) {
            if (paused[lane]) continue;
            Lane& l = shared.lanes[lane];
            std::unique_ptr<Clip>& clip = state.current[lane];
            if (!clip) {
                if (state.kept[lane]) {
                    clip = std::move(state.kept[lane]);
                } else if (auto next = l.queue.try_pop()) {
                    clip = std::move(*next);
                } else {
                    ran_dry[lane] = true;
                    continue;
                }
                state.position[lane] = 0.0;
                report(shared, AudioEvent::started(lane, clip->seq));
            }

            const std::vector<float>& samples = clip->samples;
            const size_t length = samples.size();
            double& position = state.position[lane];
            const auto idx = static_cast<size_t>(std::floor(position));
            const float s0 = idx < length ? samples[idx] : 0.0f;
            const float s1 = idx + 1 < length ? samples[idx + 1] : s0;
            float value = s0 + static_cast<float>(position - static_cast<double>(idx)) * (s1 - s0);
            if (lane == kNarrationLane) value *= gain;

            position += lane == kCueLane ? 1.0 : static_cast<double>(speed);
            if (position >= static_cast<double>(length)) {
                // Reported before the count drops, so whoever sees the lane
                // idle also finds the clip's finish among the events.
                report(shared, AudioEvent::finished(lane, clip->seq));
                // Clips queued before the last flush were already taken off the count.
                if (clip->epoch == l.epoch.load(std::memory_order_acquire)) count_down(l.queued);
                retire(shared, clip);
            }
            sum += value;
        }

        const float mixed = std::clamp(sum * master, -1.0f, 1.0f);
        const size_t end = std::min(frame + channels, out.size());
        for (size_t i = frame; i < end; ++i) out[i] = mixed;
    }

    for (uint8_t lane = 0; lane < kLaneCount; ++lane) {
        if (ran_dry[lane] && !state.current[lane] && !paused[lane] &&
            shared.lanes[lane].expecting.load(std::memory_order_relaxed))
            report(shared, AudioEvent::stalled(lane));
    }
}

}  // namespace audio
