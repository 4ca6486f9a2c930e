/*
 * Moves captured samples from the shared queue through rate conversion to either the sender or the
 * pre-roll ring. Each pass drains the queue, then reads the gate and its turn to decide between
 * starting, continuing or ending a turn and keeping the piece for later. Samples, ring and turn
 * state belong to the pump's thread alone; only Shared is seen by others.
 */
#include "audio/internal/mic/pump.h"

#include <chrono>
#include <thread>
#include <utility>

#include "audio/internal/resample.h"

namespace audio::mic {

// `block_` is 3 at 48000 Hz, and 0 at 44100 Hz, where 16000 does not divide the rate.
Pump::Pump(std::shared_ptr<Shared> shared, uint32_t rate, common::Sender<MicMsg> sender)
    : shared_(std::move(shared)),
      sender_(std::move(sender)),
      rate_(rate),
      block_(rate % kRecognitionRate == 0 ? rate / kRecognitionRate : 0),
      pre_roll_(kPreRollSamples) {
    drained_.reserve(rate / 50);
}

// At 48000 Hz with 1000 samples pending, 999 become 333 and one stays in `pending_` for the next
// pass.
std::vector<float> Pump::convert(std::vector<float>& drained) {
    if (drained.empty()) return {};
    pending_.insert(pending_.end(), drained.begin(), drained.end());
    drained.clear();
    size_t z = pending_.size();
    // Whole blocks only, so that no output sample is split between passes.
    if (block_ != 0) z -= z % block_;
    std::vector<float> piece = resample(std::span<const float>(pending_.data(), z), rate_, kRecognitionRate);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(z));
    return piece;
}

void Pump::keep_pre_roll(const std::vector<float>& piece) {
    for (float sample : piece) {
        if (pre_roll_size_ < kPreRollSamples) {
            pre_roll_[(pre_roll_start_ + pre_roll_size_++) % kPreRollSamples] = sample;
        } else {
            // Once the ring is full, the start slot holds the oldest sample. With the start at 0,
            // slot 0 is overwritten and slot 1 becomes the oldest.
            pre_roll_[pre_roll_start_] = sample;
            pre_roll_start_ = (pre_roll_start_ + 1) % kPreRollSamples;
        }
    }
}

std::vector<float> Pump::take_pre_roll() {
    std::vector<float> out;
    out.reserve(pre_roll_size_);
    for (size_t i = 0; i < pre_roll_size_; ++i) out.push_back(pre_roll_[(pre_roll_start_ + i) % kPreRollSamples]);
    pre_roll_start_ = 0;
    pre_roll_size_ = 0;
    return out;
}

bool Pump::pass() {
    while (auto sample = shared_->capture.try_pop()) drained_.push_back(*sample);
    std::vector<float> piece = convert(drained_);

    // Read once per pass; the turn after the gate, which open_gate sets last.
    bool gate = shared_->gate.load(std::memory_order_acquire);
    uint64_t gate_turn = shared_->gate_turn.load(std::memory_order_acquire);
    // Failed sends (the receiver is gone) are ignored throughout.
    if (forwarding_) {
        if (gate && gate_turn == current_turn_) {
            if (!piece.empty()) sender_.send(MicMsg::audio(std::move(piece), current_turn_));
            return true;
        }
        // This piece goes out under the old turn, even when the gate is already open for a new
        // one.
        if (!piece.empty()) sender_.send(MicMsg::audio(std::move(piece), current_turn_));
        sender_.send(MicMsg::end(current_turn_));
        take_pre_roll();
        forwarding_ = false;
        // No sleep, so that the next pass can start a waiting turn at once.
        return false;
    }
    if (gate) {
        sender_.send(MicMsg::start(gate_turn));
        std::vector<float> first = take_pre_roll();
        first.insert(first.end(), piece.begin(), piece.end());
        // Sent even when empty, so that a Start is followed by at least one Audio. A full ring and
        // a piece of 80 samples give 2480.
        sender_.send(MicMsg::audio(std::move(first), gate_turn));
        forwarding_ = true;
        current_turn_ = gate_turn;
        return true;
    }
    keep_pre_roll(piece);
    return true;
}

void Pump::run() {
    while (shared_->running.load(std::memory_order_acquire))
        if (pass()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace audio::mic
