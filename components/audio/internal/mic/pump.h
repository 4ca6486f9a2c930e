// The work of the "mic-pump" thread, one pass at a time: drain the capture
// queue, convert to 16000 Hz, and forward while the gate is open (with up
// to 150 ms of pre-roll at the start of a turn) or keep the pre-roll while
// it is closed. Owned by the one thread that runs it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/mic/message.h"
#include "audio/mic/shared.h"
#include "common/channel.h"

namespace audio::mic {

inline constexpr uint32_t kRecognitionRate = 16000;
inline constexpr size_t kPreRollSamples = 2400;  // 150 ms at 16000 Hz

class Pump {
public:
    Pump(std::shared_ptr<Shared> shared, uint32_t rate, common::Sender<MicMsg> sender);

    // One pass; true when the thread should sleep before the next one.
    bool pass();
    // Passes until running turns false, sleeping 5 ms where a pass asks.
    void run();

private:
    std::vector<float> convert(std::vector<float>& drained);
    void keep_pre_roll(const std::vector<float>& piece);
    std::vector<float> take_pre_roll();

    std::shared_ptr<Shared> shared_;
    common::Sender<MicMsg> sender_;
    uint32_t rate_;
    uint32_t block_;  // rate / 16000 for an exact multiple, else 0
    std::vector<float> drained_;
    std::vector<float> pending_;
    // A ring of the newest closed-gate samples.
    std::vector<float> pre_roll_;
    size_t pre_roll_start_ = 0;
    size_t pre_roll_size_ = 0;
    bool forwarding_ = false;
    uint64_t current_turn_ = 0;
};

}  // namespace audio::mic
