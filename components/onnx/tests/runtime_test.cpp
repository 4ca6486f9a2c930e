/*
 * Checks loading the runtime, running sessions and building tensors, against real library files
 * and generated models. The suite makes its model folder once and its tests share it; those that
 * need a working library get it from `runtime()` and open sessions on it. Failures are checked
 * through the returned error. The tests that change the environment or put a link beside the
 * program undo that before asserting on the outcome, since a failed ASSERT leaves the test at
 * once.
 */
#include "onnx/runtime.h"

#include "models/model_dir.h"

#include <cstdlib>
#include <fstream>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace runtime_test {

class RuntimeTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the script that makes the models is not
    // repeated for each test.
    static void SetUpTestSuite() {
        models_ = new test_support::ModelDir("components/onnx/tests/make_models.py");
        ASSERT_TRUE(models_->made()) << models_->command();
    }
    static void TearDownTestSuite() { delete models_; }

    // Gives null after a failed load, because ASSERT cannot be used in a function that returns a
    // value; callers must assert on the pointer before using it. The streamed error is evaluated
    // only when the check fails, so a good load never asks for one.
    static std::shared_ptr<onnx::Runtime> runtime() {
        auto loaded = onnx::Runtime::load(QD_ONNXRUNTIME_LIBRARY);
        EXPECT_TRUE(loaded) << loaded.error().display();
        return loaded ? *loaded : nullptr;
    }

    static test_support::ModelDir* models_;
};

test_support::ModelDir* RuntimeTest::models_ = nullptr;

TEST_F(RuntimeTest, LoadFailuresAreErrorsNamingTheLibrary) {
    struct Case {
        std::string library;
        std::string message;
    };
    // One case for each stage at which loading can stop: no file, a library that opens but is not
    // the runtime, and a runtime too old for the API version.
    const Case cases[] = {
        {"/nonexistent/libonnxruntime.so", "Could not load ONNX Runtime from /nonexistent/libonnxruntime.so"},
        {"libz.so.1", "libz.so.1 is not an ONNX Runtime library"},
        {QD_OLD_RUNTIME_FIXTURE,
         fmt::format("ONNX Runtime 1.16.3 from {} does not offer API version 24; version 1.24 or newer is needed",
                     QD_OLD_RUNTIME_FIXTURE)},
    };
    for (const Case& c : cases) {
        auto loaded = onnx::Runtime::load(c.library);
        ASSERT_FALSE(loaded) << c.library;
        EXPECT_EQ(loaded.error().message(), c.message);
    }
    auto missing = onnx::Runtime::load("/nonexistent/libonnxruntime.so");
    // The message names the library, while the system loader's own reason is kept in the cause.
    ASSERT_NE(missing.error().cause(), nullptr);
    EXPECT_NE(missing.error().cause()->message().find("No such file"), std::string::npos);
}

TEST_F(RuntimeTest, LoadsOnceFromTheEnvironmentOrAPath) {
    auto direct = runtime();
    ASSERT_TRUE(direct);
    // `rfind` with position 0 is a prefix test, so any 1.24 patch release passes.
    EXPECT_EQ(direct->version().rfind("1.24.", 0), 0u) << direct->version();

    const char* saved = std::getenv("ORT_DYLIB_PATH");
    // Copied because the `setenv` calls below may invalidate the text `saved` points to; after
    // them `saved` is only compared with null.
    std::string old = saved != nullptr ? saved : "";
    setenv("ORT_DYLIB_PATH", QD_ONNXRUNTIME_LIBRARY, 1);
    auto from_env = onnx::Runtime::load();
    setenv("ORT_DYLIB_PATH", "/nonexistent/ort.so", 1);
    auto bad_env = onnx::Runtime::load();
    // Restored before the assertions, or a failure here would leave the bad path to later tests in
    // this process. A variable that was unset is removed again, not set to empty.
    if (saved != nullptr) setenv("ORT_DYLIB_PATH", old.c_str(), 1); else unsetenv("ORT_DYLIB_PATH");

    ASSERT_TRUE(from_env) << from_env.error().display();
    // Same object, not just an equal one: naming the same file by argument or by environment
    // shares one runtime.
    EXPECT_EQ(from_env->get(), direct.get());
    ASSERT_FALSE(bad_env);
    EXPECT_EQ(bad_env.error().message(), "Could not load ONNX Runtime from /nonexistent/ort.so");
}

TEST_F(RuntimeTest, RelativePathIsTriedBesideTheProgramFirst) {
    fs::path program = fs::read_symlink("/proc/self/exe").parent_path();
    // The random number keeps test runs that share this folder from colliding on the link's name.
    fs::path link = program / fmt::format("qd-relative-ort-{}.so", std::random_device{}());
    // The old library makes the load fail with a message that names the file tried, which shows
    // where the bare name was looked up.
    fs::create_symlink(QD_OLD_RUNTIME_FIXTURE, link);
    auto loaded = onnx::Runtime::load(link.filename().string());
    fs::remove(link);
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().message().find(" from " + link.string() + " "), std::string::npos)
        << loaded.error().message();
}

TEST_F(RuntimeTest, RunsModelsFromFileAndFromBytes) {
    auto rt = runtime();
    ASSERT_TRUE(rt);
    std::string bytes = models_->bytes("scale.onnx");
    auto from_file = rt->session_from_file(models_->file("scale.onnx"), {.intra_op_threads = 2});
    // Zero threads must be accepted, as it counts as 1.
    auto from_bytes = rt->session_from_bytes(std::as_bytes(std::span(bytes)), {.intra_op_threads = 0});
    ASSERT_TRUE(from_file) << from_file.error().display();
    ASSERT_TRUE(from_bytes) << from_bytes.error().display();

    for (const onnx::Session* session : {&*from_file, &*from_bytes}) {
        EXPECT_EQ(session->input_names(), (std::vector<std::string>{"x", "k"}));
        EXPECT_EQ(session->output_names(), (std::vector<std::string>{"y", "n", "mask"}));
        std::vector<onnx::NamedTensor> inputs;
        // Inputs go in as k, x and outputs are asked for as mask, y, n, both unlike the model's
        // own order, so matching by position would fail here.
        inputs.push_back({"k", *onnx::Tensor::make<int64_t>({1}, std::vector<int64_t>{41})});
        inputs.push_back({"x", *onnx::Tensor::make<float>({1, 3}, std::vector<float>{1.5f, -2.0f, 0.0f})});
        const std::vector<std::string> wanted{"mask", "y", "n"};
        auto outputs = session->run(inputs, wanted);
        ASSERT_TRUE(outputs) << outputs.error().display();
        ASSERT_EQ(outputs->size(), 3u);
        auto mask = (*outputs)[0].values<bool>();
        auto y = (*outputs)[1].values<float>();
        auto n = (*outputs)[2].values<int64_t>();
        ASSERT_TRUE(mask && y && n);
        EXPECT_EQ((*outputs)[1].shape(), (std::vector<int64_t>{1, 3}));
        // The expected y is twice x, mask is true only for the positive 1.5, and n is one above k:
        // 41 gives 42.
        EXPECT_EQ(std::vector<float>(y->begin(), y->end()), (std::vector<float>{3.0f, -4.0f, 0.0f}));
        EXPECT_EQ(std::vector<bool>(mask->begin(), mask->end()), (std::vector<bool>{true, false, false}));
        EXPECT_EQ((*n)[0], 42);
        EXPECT_FALSE((*outputs)[1].values<int64_t>());
    }
}

TEST_F(RuntimeTest, BrokenModelsAndBadRunsAreErrorsWithTheRuntimeMessage) {
    auto rt = runtime();
    ASSERT_TRUE(rt);
    fs::path broken = models_->file("broken.onnx");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // session opens the file.
    std::ofstream(broken) << "this is not a model";
    auto from_file = rt->session_from_file(broken);
    ASSERT_FALSE(from_file);
    EXPECT_NE(from_file.error().message().find("broken.onnx"), std::string::npos) << from_file.error().display();
    std::string garbage = "\x08\x07garbage";
    EXPECT_FALSE(rt->session_from_bytes(std::as_bytes(std::span(garbage))));
    EXPECT_FALSE(rt->session_from_bytes({}));
    auto missing = rt->session_from_file(models_->file("missing.onnx"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().display().find("missing.onnx"), std::string::npos);

    auto session = rt->session_from_file(models_->file("scale.onnx"));
    ASSERT_TRUE(session);
    // Dereferencing is fine without a check because the shape fits the values: 1 * 2 = 2.
    auto x = *onnx::Tensor::make<float>({1, 2}, std::vector<float>{1, 2});
    auto k = *onnx::Tensor::make<int64_t>({1}, std::vector<int64_t>{1});
    auto k_as_float = *onnx::Tensor::make<float>({1}, std::vector<float>{1});
    const std::vector<std::string> y{"y"};
    const std::vector<std::string> unknown{"nope"};
    struct Case {
        std::vector<onnx::NamedTensor> inputs;
        std::vector<std::string> outputs;
    };
    const Case cases[] = {
        {{{"x", x}, {"k", k}, {"extra", k}}, y},  // unknown input
        {{{"x", x}, {"k", k_as_float}}, y},        // wrong element type
        {{{"x", x}}, y},                           // missing input
        {{{"x", x}, {"k", k}}, unknown},           // unknown output
    };
    // All cases share one session, and only the presence of a message is checked, not its wording.
    for (const Case& c : cases) {
        auto ran = session->run(c.inputs, c.outputs);
        ASSERT_FALSE(ran);
        EXPECT_FALSE(ran.error().message().empty());
    }
}

// No fixture here, so this runs without the library or the models. A zero dimension is valid: {1,
// 0} holds 0 values, while {-1} is refused even with no values.
TEST(TensorTest, ShapeMustMatchTheValues) {
    EXPECT_FALSE(onnx::Tensor::make<float>({2, 2}, std::vector<float>{1, 2, 3}));
    EXPECT_FALSE(onnx::Tensor::make<float>({-1}, std::vector<float>{}));
    auto empty = onnx::Tensor::make<int64_t>({1, 0}, std::vector<int64_t>{});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->element_count(), 0u);
    auto pad = onnx::Tensor::filled_bool({1, 3}, false);
    ASSERT_TRUE(pad);
    EXPECT_EQ(pad->values<bool>()->size(), 3u);
    EXPECT_EQ(onnx::Tensor::make<int32_t>({1}, std::vector<int32_t>{7})->values<float>().error().message(),
              "Tensor holds int32 values, not float32");
}

}  // namespace runtime_test
