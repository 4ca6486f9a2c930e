// A whole study runtime opened on a test's library file: a private
// PulseAudio server whose null sink is the output, the stand-in voice and
// recogniser through the real ONNX Runtime and sherpa-onnx, the real speech
// detector, and a loopback tutor; and what its tests watch it with.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "audio/mixer.h"
#include "fixtures/pulse_server.h"
#include "input/hotkey.h"
#include "llmtest/chat_server.h"
#include "runtime/controller/runtime_config.h"
#include "runtime/controller/study_runtime.h"
#include "runtime/tests/support/session_probe.h"
#include "store/tests/store_test_util.h"

namespace runtime::testing {

class OpenedRuntimeTest : public store_test::Library {
protected:
    // Fails the test when the stand-in models could not be made.
    void SetUp() override;
    // The runtime goes before the sound server it plays on.
    void TearDown() override;

    // The runtime's configuration: this library file, its audio in the
    // folder "audio" beside it, and the loopback tutor.
    controller::RuntimeConfig config() const;
    // Starts the sound server unless one runs and opens the runtime, a fatal
    // failure when it does not open. The test's own connection to the library
    // is closed first: the runtime opens the file with recovery on its own.
    void open_runtime();
    controller::StudyRuntime& runtime() { return *runtime_; }

    // Ticks every 50 ms, as the page does, until `done` holds for the events
    // seen so far or the time is up; `State` events are left out. A failed
    // tick fails the test, or is kept in `errors` when given.
    template <class Done>
    std::vector<controller::UiEvent> tick_until(Done done, std::chrono::milliseconds timeout,
                                                std::vector<std::string>* errors = nullptr) {
        return ticks(done, timeout, false, errors);
    }
    // The same with the `State` events kept.
    template <class Done>
    std::vector<controller::UiEvent> tick_until_with_states(Done done, std::chrono::milliseconds timeout) {
        return ticks(done, timeout, true, nullptr);
    }

    llmtest::ChatServer tutor_server_;
    std::unique_ptr<test_support::PulseServer> pulse_;
    std::unique_ptr<controller::StudyRuntime> runtime_;

private:
    template <class Done>
    std::vector<controller::UiEvent> ticks(Done& done, std::chrono::milliseconds timeout, bool with_states,
                                           std::vector<std::string>* errors) {
        std::vector<controller::UiEvent> seen;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto events = runtime_->tick();
            if (events) {
                for (auto& e : *events)
                    if (with_states || !std::holds_alternative<controller::UiEvent::State>(e.value))
                        seen.push_back(std::move(e));
            } else if (errors) {
                errors->push_back(events.error().display());
            } else {
                ADD_FAILURE() << events.error().display();
            }
            if (done(seen)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return seen;
    }
};

// An opened runtime with the tests' window on its fields.
class ProbedRuntimeTest : public OpenedRuntimeTest {
protected:
    // The probe goes before the runtime it looks into.
    void TearDown() override;
    // Opens the runtime and its probe, and ticks once so that the opening's
    // warm-ups end before anything is measured.
    void open_probed_runtime();
    controller::SessionProbe& probe() { return *probe_; }

private:
    std::optional<controller::SessionProbe> probe_;
};

// The events of one kind, in order.
template <class Event>
std::vector<Event> only(const std::vector<controller::UiEvent>& events) {
    std::vector<Event> out;
    for (const auto& e : events)
        if (const auto* wanted = std::get_if<Event>(&e.value)) out.push_back(*wanted);
    return out;
}

// Queues `seconds` of a quiet tone on the lane.
void queue_clip(audio::Mixer& mixer, std::uint8_t lane, double seconds);

// Waits, without ticking, for a clip to start playing on the lane; every
// event of the batches read goes to `seen` when given (a short clip's finish
// may come with its start).
bool wait_for_started(audio::Mixer& mixer, std::uint8_t lane, std::chrono::milliseconds timeout,
                      std::vector<audio::AudioEvent>* seen = nullptr);

// Whether the talk key takes a press now; the key is left released.
bool key_armed(input::macos::Hotkey& key);

}  // namespace runtime::testing
