/*
 * Opens the whole runtime around a library test and takes it down again, with helpers for the
 * mixer and the talk key. Setup makes the voice models before the library; opening closes the
 * test's store, brings up sound and only then the runtime; the probed variant adds a probe and a
 * first tick.
 */
#include "runtime/tests/support/opened_runtime.h"

#include <gtest/gtest.h>

#include "models/model_dir.h"
#include "runtime/tests/support/runtime_rig.h"

namespace runtime::testing {

void OpenedRuntimeTest::SetUp() {
    ASSERT_TRUE(voice_models().made()) << voice_models().command();
    Library::SetUp();
}

void OpenedRuntimeTest::TearDown() {
    runtime_.reset();
    pulse_.reset();
}

controller::RuntimeConfig OpenedRuntimeTest::config() const {
    return runtime_config(db_path(), dir_.path() / "audio", tutor_server_.base_url());
}

void OpenedRuntimeTest::open_runtime() {
    store_.reset();
    if (!pulse_) pulse_ = std::make_unique<test_support::PulseServer>();
    auto opened = controller::StudyRuntime::open(config());
    ASSERT_TRUE(opened) << opened.error().display();
    runtime_ = std::move(*opened);
}

void ProbedRuntimeTest::TearDown() {
    probe_.reset();
    OpenedRuntimeTest::TearDown();
}

void ProbedRuntimeTest::open_probed_runtime() {
    // A failed open ends this function too; without the macro it would go on to dereference a null
    // runtime_.
    ASSERT_NO_FATAL_FAILURE(open_runtime());
    probe_.emplace(*runtime_);
    (void)runtime_->tick();
}

void queue_clip(audio::Mixer& mixer, std::uint8_t lane, double seconds) {
    auto tone = test_support::sine(440.0, seconds, mixer.sample_rate(), 0.0, 0.05f);
    ASSERT_TRUE(mixer.play(lane, 0, false, tone, mixer.sample_rate()));
}

bool wait_for_started(audio::Mixer& mixer, std::uint8_t lane, std::chrono::milliseconds timeout,
                      std::vector<audio::AudioEvent>* seen) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<audio::AudioEvent> events;
        mixer.events(events);
        bool started = false;
        for (const auto& e : events) {
            if (seen) seen->push_back(e);
            started = started || (e.kind == audio::AudioEvent::Kind::Started && e.lane == lane);
        }
        // Checked after the whole batch, so that events behind the start still reach `seen`.
        if (started) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool key_armed(input::macos::Hotkey& key) {
    // Old events go first: a press left in the queue would make a key that takes none look armed.
    while (key.try_recv()) {
    }
    key.inject(input::macos::HotkeyEvent::Pressed);
    const bool taken = key.try_recv() == input::macos::HotkeyEvent::Pressed;
    key.inject(input::macos::HotkeyEvent::Released);
    // Reads off the release, so that a later tick does not act on it.
    while (key.try_recv()) {
    }
    return taken;
}

}  // namespace runtime::testing
