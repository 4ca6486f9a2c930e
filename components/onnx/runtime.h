// The ONNX Runtime shared library, loaded at run time, and the inference
// sessions made with it. Every model of the program (the voice, the
// pronunciation model, ...) goes through this.
//
// The library comes from the path handed to `Runtime::load`, else from
// ORT_DYLIB_PATH, else "libonnxruntime.so"; a relative path is tried against
// the running program's folder first. API version 24 (ONNX Runtime 1.24) is
// required: an older library is an error, a newer one is used with a warning
// on the error stream. A library, once loaded, stays loaded for the life of
// the process and is shared by every caller that names the same file.
//
// Every runtime failure comes back as an error carrying the runtime's own
// message. `Runtime` and `Session` are safe to use from any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "onnx/tensor.h"

struct OrtApi;
struct OrtEnv;
struct OrtSession;

namespace onnx {

inline constexpr uint32_t kApiVersion = 24;

struct SessionOptions {
    // Intra-operation threads; values below 1 count as 1.
    int intra_op_threads = 1;
};

class Session;

class Runtime : public std::enable_shared_from_this<Runtime> {
public:
    // `library`: the file to load; empty means ORT_DYLIB_PATH, or
    // "libonnxruntime.so" when that is unset or empty.
    static common::Result<std::shared_ptr<Runtime>> load(const std::string& library = {});

    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The library's own version text, e.g. "1.24.4".
    const std::string& version() const { return version_; }
    // The file that was loaded.
    const std::string& library_path() const { return path_; }

    common::Result<Session> session_from_file(const std::filesystem::path& model, const SessionOptions& options = {});
    // The bytes are only read during the call.
    common::Result<Session> session_from_bytes(std::span<const std::byte> model, const SessionOptions& options = {});

private:
    Runtime(void* handle, const OrtApi* api, OrtEnv* env, std::string path, std::string version);
    common::Result<Session> make_session(const std::filesystem::path* file, std::span<const std::byte> bytes,
                                         const SessionOptions& options);

    friend class Session;
    void* handle_;
    const OrtApi* api_;
    OrtEnv* env_;
    std::string path_;
    std::string version_;
};

// One loaded model. Move-only; it keeps its runtime alive.
class Session {
public:
    Session(Session&& other) noexcept;
    Session& operator=(Session&& other) noexcept;
    ~Session();

    const std::vector<std::string>& input_names() const { return inputs_; }
    const std::vector<std::string>& output_names() const { return outputs_; }

    // Runs the model on the named inputs and gives the named outputs in the
    // order asked. Outputs must be tensors of a type `Tensor` can hold.
    common::Result<std::vector<Tensor>> run(std::span<const NamedTensor> inputs,
                                            std::span<const std::string> outputs) const;

private:
    friend class Runtime;
    Session(std::shared_ptr<Runtime> runtime, OrtSession* session, std::vector<std::string> inputs,
            std::vector<std::string> outputs);

    std::shared_ptr<Runtime> runtime_;
    OrtSession* session_ = nullptr;
    std::vector<std::string> inputs_;
    std::vector<std::string> outputs_;
};

}  // namespace onnx
