// A whole study runtime opened on a test's library file: a private
// PulseAudio server whose null sink is the output, the stand-in voice and
// recogniser through the real ONNX Runtime and sherpa-onnx, the real speech
// detector, and a loopback tutor.
#pragma once

#include <memory>

#include "fixtures/pulse_server.h"
#include "llmtest/chat_server.h"
#include "runtime/controller/runtime_config.h"
#include "runtime/controller/study_runtime.h"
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

    llmtest::ChatServer tutor_server_;
    std::unique_ptr<test_support::PulseServer> pulse_;
    std::unique_ptr<controller::StudyRuntime> runtime_;
};

}  // namespace runtime::testing
