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

}  // namespace runtime::testing
