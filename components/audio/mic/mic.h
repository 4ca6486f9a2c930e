// audio::mic::Mic: the study session's microphone. It captures the default
// input device, mixes every frame to mono, and its "mic-pump" thread turns
// the capture into 16000 Hz pieces that it sends, while the push-to-talk
// gate is open, as MicMsg messages tagged with the gate's turn. The audio is
// sent as captured: no echo cancellation, gain control or noise suppression.
// When the sound server goes away, capture reconnects once it is back.
//
// Thread safety: open_gate and close_gate may be called from any thread;
// they only store atomics. Dropping the handle stops the input stream and
// ends the pump within one pass, without an End for a turn in progress.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>

#include "audio/mic/message.h"
#include "audio/mic/shared.h"
#include "common/channel.h"
#include "common/result.h"

namespace audio::device {
class InputStream;
}

namespace audio::mic {

class Mic {
public:
    // Opens and starts the default input device and the pump, which sends
    // on `sender`. Errors: "no microphone found", "default input config",
    // "mic format {} not supported", "build input stream", "start mic", or
    // the thread's. On failure nothing stays open and the sender is dropped.
    static common::Result<std::unique_ptr<Mic>> open_with_reference(common::Sender<MicMsg> sender);
    ~Mic();
    Mic(const Mic&) = delete;
    Mic& operator=(const Mic&) = delete;

    void open_gate(uint64_t turn);
    void close_gate();

    // The input device's rate in Hz.
    uint32_t sample_rate() const { return sample_rate_; }

private:
    Mic(std::shared_ptr<Shared> shared, std::unique_ptr<device::InputStream> stream, uint32_t rate);

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<device::InputStream> stream_;
    uint32_t sample_rate_;
    std::thread pump_;
};

}  // namespace audio::mic
