/*
 * Loads the ONNX Runtime shared library while the program runs and uses it through its C function
 * table. Runtime::load finds and opens the library, checks its API version and keeps one Runtime
 * per library handle in a registry guarded by a mutex. A Runtime builds sessions from a file or
 * from bytes, and each Session shares ownership of its Runtime, so the environment outlives the
 * session. Session::run wraps the caller's tensors as runtime values, runs the model and turns the
 * outputs back into tensors. Failures of the C functions become common::Status errors through
 * check, and Owned releases runtime objects on early returns.
 */
#include "onnx/runtime.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <fmt/format.h>
#include <onnxruntime_c_api.h>

#include "common/mutex.h"

namespace onnx {

namespace {

// Takes over the status: a null one means success, any other is released here and must not be used
// again.
common::Status check(const OrtApi* api, OrtStatus* status) {
    if (status == nullptr) return common::ok();
    // The text belongs to the status, so it is copied before the release.
    std::string message = api->GetErrorMessage(status);
    api->ReleaseStatus(status);
    if (message.empty()) message = "ONNX Runtime failed without a message";
    return common::fail(std::move(message));
}

// Follows Linux's link to the running executable; an empty path means it could not be read.
std::filesystem::path program_folder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

// The caller's name comes first, then ORT_DYLIB_PATH, then the default name; an empty variable
// counts as unset. A relative name that exists beside the program becomes a full path. Otherwise
// it is returned unchanged and dlopen applies its own search rules.
std::string resolve_library(const std::string& requested) {
    std::string name = requested;
    if (name.empty()) {
        const char* env = std::getenv("ORT_DYLIB_PATH");
        if (env != nullptr) name = env;
    }
    if (name.empty()) name = "libonnxruntime.so";
    std::filesystem::path path(name);
    if (path.is_relative()) {
        auto beside = program_folder() / path;
        std::error_code ec;
        // With an unknown program folder the joined path would be relative to the working
        // directory, so a file there could pass as one beside the program.
        if (!program_folder().empty() && std::filesystem::is_regular_file(beside, ec)) return beside.string();
    }
    return name;
}

// True when "major.minor..." names a version after 1.24.
bool newer_than_supported(const std::string& version) {
    unsigned major = 0, minor = 0;
    // Both numbers must be read, so a text such as "unknown" is not newer. They are compared as
    // numbers: 1.9 is older than 1.24, and 2.0 is newer by its major number alone.
    if (std::sscanf(version.c_str(), "%u.%u", &major, &minor) != 2) return false;
    return major > 1 || (major == 1 && minor > kApiVersion);
}

// Libraries stay loaded for the life of the process: unloading ONNX Runtime
// while its thread pools or another user (sherpa-onnx) still hold it is not safe.
common::Mutex registry_mutex;
// Keyed by the dlopen handle, because different paths to the same library yield the same handle.
// The caller must hold registry_mutex.
std::map<void*, std::shared_ptr<Runtime>>& registry() QD_REQUIRES(registry_mutex) {
    // Allocated once and never deleted, so no Runtime is destroyed by static destructors at exit.
    static auto* loaded = new std::map<void*, std::shared_ptr<Runtime>>();
    return *loaded;
}

// There is no default case, so a compiler can warn when an element type is added without a
// mapping. The last return covers values outside the enumeration.
ONNXTensorElementDataType to_ort(ElementType type) {
    switch (type) {
        case ElementType::Float32: return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
        case ElementType::Float64: return ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE;
        case ElementType::Int64: return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
        case ElementType::Int32: return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32;
        case ElementType::Int8: return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8;
        case ElementType::UInt8: return ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8;
        case ElementType::Bool: return ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL;
    }
    return ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
}

// Returns false for types without a counterpart, such as strings, and leaves out untouched then.
bool from_ort(ONNXTensorElementDataType type, ElementType& out) {
    switch (type) {
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: out = ElementType::Float32; return true;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: out = ElementType::Float64; return true;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: out = ElementType::Int64; return true;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: out = ElementType::Int32; return true;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8: out = ElementType::Int8; return true;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8: out = ElementType::UInt8; return true;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL: out = ElementType::Bool; return true;
        default: return false;
    }
}

// Releases runtime objects on every path out of a function.
template <class T>
struct Owned {
    const OrtApi* api;
    // Creation calls write here through its address. It stays null when they fail, and setting it
    // back to null hands the object to another owner.
    T* ptr = nullptr;
    void (*release)(T*);
    Owned(const OrtApi* a, void (*r)(T*)) : api(a), release(r) {}
    ~Owned() {
        if (ptr != nullptr) release(ptr);
    }
    // A copy would release the same object twice. Lists of these therefore hold them through
    // unique_ptr.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

// Returns the model's input or output names in index order.
common::Result<std::vector<std::string>> io_names(const OrtApi* api, OrtSession* session, bool inputs) {
    // The default allocator belongs to the runtime and is not released here, but the names it
    // hands out must be freed through it.
    OrtAllocator* allocator = nullptr;
    QD_TRY(check(api, api->GetAllocatorWithDefaultOptions(&allocator)));
    size_t count = 0;
    QD_TRY(check(api, inputs ? api->SessionGetInputCount(session, &count) : api->SessionGetOutputCount(session, &count)));
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        char* name = nullptr;
        QD_TRY(check(api, inputs ? api->SessionGetInputName(session, i, allocator, &name)
                                 : api->SessionGetOutputName(session, i, allocator, &name)));
        // Copied first, since the next call frees the runtime's string.
        names.emplace_back(name);
        QD_TRY(check(api, api->AllocatorFree(allocator, name)));
    }
    return names;
}

}  // namespace

common::Result<std::shared_ptr<Runtime>> Runtime::load(const std::string& library) {
    std::string path = resolve_library(library);
    // Held until the function returns, so two threads loading the same library cannot both miss
    // the registry and create two environments.
    common::MutexLock lock(registry_mutex);
    // Clears an older error, so a message read later belongs to this load.
    dlerror();
    // RTLD_NOW makes missing symbols fail here and not at a later call; RTLD_LOCAL keeps the
    // library's symbols from resolving references in libraries loaded afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return common::fail(fmt::format("Could not load ONNX Runtime from {}", path),
                            common::Error(why != nullptr ? why : "unknown dynamic loader error"));
    }
    // Opening a loaded library again returns the same handle with a higher count. The Runtime
    // found keeps the path it was first loaded from.
    if (auto it = registry().find(handle); it != registry().end()) {
        dlclose(handle);  // balances this dlopen; the registry keeps its own
        return it->second;
    }

    using GetApiBase = const OrtApiBase* (*)();
    auto get_base = reinterpret_cast<GetApiBase>(dlsym(handle, "OrtGetApiBase"));
    if (get_base == nullptr) {
        const char* error = dlerror();
        std::string why = error != nullptr ? error : "OrtGetApiBase is missing";
        dlclose(handle);
        return common::fail(fmt::format("{} is not an ONNX Runtime library", path), common::Error(why));
    }
    const OrtApiBase* base = get_base();
    // Read before the API is requested, so the error about an unsupported version can name the one
    // found.
    const char* version_text = base != nullptr && base->GetVersionString != nullptr ? base->GetVersionString() : nullptr;
    std::string version = version_text != nullptr ? version_text : "unknown";
    // The runtime answers null when it does not know the requested API version, as a library older
    // than kApiVersion does.
    const OrtApi* api = base != nullptr ? base->GetApi(kApiVersion) : nullptr;
    if (api == nullptr) {
        dlclose(handle);
        return common::fail(fmt::format(
            "ONNX Runtime {} from {} does not offer API version {}; version 1.{} or newer is needed", version, path,
            kApiVersion, kApiVersion));
    }
    // A newer library still offered the requested API, so this is a warning and not a failure.
    if (newer_than_supported(version)) {
        std::fprintf(stderr, "warning: ONNX Runtime %s is newer than 1.%u; using it anyway\n", version.c_str(),
                     kApiVersion);
    }

    OrtEnv* env = nullptr;
    if (auto made = check(api, api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "quorindel", &env)); !made) {
        // The handle is not in the registry yet, so it is closed here and a later load can start
        // afresh.
        dlclose(handle);
        return common::fail(made.error().context("Could not start ONNX Runtime"));
    }
    std::shared_ptr<Runtime> runtime(new Runtime(handle, api, env, path, version));
    // Stored once everything has succeeded; the open handle now stays with the registry.
    registry().emplace(handle, runtime);
    return runtime;
}

// Takes over env, which the destructor releases.
Runtime::Runtime(void* handle, const OrtApi* api, OrtEnv* env, std::string path, std::string version)
    : handle_(handle), api_(api), env_(env), path_(std::move(path)), version_(std::move(version)) {}

// Runtimes live in the registry until exit; the library stays mapped.
Runtime::~Runtime() { api_->ReleaseEnv(env_); }

common::Result<Session> Runtime::session_from_file(const std::filesystem::path& model, const SessionOptions& options) {
    return make_session(&model, {}, options);
}

common::Result<Session> Runtime::session_from_bytes(std::span<const std::byte> model, const SessionOptions& options) {
    return make_session(nullptr, model, options);
}

// A null file selects the bytes. The session stays in its guard until the names are read, so a
// failure on the way releases it.
common::Result<Session> Runtime::make_session(const std::filesystem::path* file, std::span<const std::byte> bytes,
                                              const SessionOptions& options) {
    Owned<OrtSessionOptions> session_options(api_, api_->ReleaseSessionOptions);
    QD_TRY(check(api_, api_->CreateSessionOptions(&session_options.ptr)));
    // Zero would let ONNX Runtime choose the thread count itself; here zero and negative values
    // become one thread.
    QD_TRY(check(api_, api_->SetIntraOpNumThreads(session_options.ptr, std::max(1, options.intra_op_threads))));

    Owned<OrtSession> session(api_, api_->ReleaseSession);
    if (file != nullptr) {
        QD_TRY(check(api_, api_->CreateSession(env_, file->c_str(), session_options.ptr, &session.ptr)));
    } else {
        static const std::byte nothing{};
        // An empty span may have a null pointer, so a valid address goes with the length 0 and the
        // runtime judges the empty model.
        const void* data = bytes.empty() ? &nothing : bytes.data();
        QD_TRY(check(api_, api_->CreateSessionFromArray(env_, data, bytes.size(), session_options.ptr, &session.ptr)));
    }
    QD_TRY_ASSIGN(auto inputs, io_names(api_, session.ptr, true));
    QD_TRY_ASSIGN(auto outputs, io_names(api_, session.ptr, false));
    OrtSession* raw = session.ptr;
    // The guard gives up the session before the new Session takes it, or both would release it.
    session.ptr = nullptr;
    // shared_from_this needs a Runtime already held by a shared_ptr, as load creates it.
    return Session(shared_from_this(), raw, std::move(inputs), std::move(outputs));
}

Session::Session(std::shared_ptr<Runtime> runtime, OrtSession* session, std::vector<std::string> inputs,
                 std::vector<std::string> outputs)
    : runtime_(std::move(runtime)), session_(session), inputs_(std::move(inputs)), outputs_(std::move(outputs)) {}

// The source is left with a null session. Merely copying the pointer would make both destructors
// release it.
Session::Session(Session&& other) noexcept
    : runtime_(std::move(other.runtime_)),
      session_(std::exchange(other.session_, nullptr)),
      inputs_(std::move(other.inputs_)),
      outputs_(std::move(other.outputs_)) {}

Session& Session::operator=(Session&& other) noexcept {
    if (this != &other) {
        // The old session goes first, while runtime_ is still the Runtime that made it.
        if (session_ != nullptr) runtime_->api_->ReleaseSession(session_);
        runtime_ = std::move(other.runtime_);
        session_ = std::exchange(other.session_, nullptr);
        inputs_ = std::move(other.inputs_);
        outputs_ = std::move(other.outputs_);
    }
    return *this;
}

Session::~Session() {
    // A moved-from Session has no runtime either, so the session is tested before runtime_ is
    // used.
    if (session_ != nullptr) runtime_->api_->ReleaseSession(session_);
}

// Results come back in the order of the requested output names. The inputs are not copied for the
// runtime, so their memory and names must stay unchanged until the call returns.
common::Result<std::vector<Tensor>> Session::run(std::span<const NamedTensor> inputs,
                                                 std::span<const std::string> outputs) const {
    const OrtApi* api = runtime_->api_;
    Owned<OrtMemoryInfo> memory(api, api->ReleaseMemoryInfo);
    // Describes the callers' buffers as ordinary CPU memory; the input values below refer to them.
    QD_TRY(check(api, api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory.ptr)));

    // input_values owns the runtime objects, while the two lists beside it hold plain pointers in
    // the same order for the C call.
    std::vector<std::unique_ptr<Owned<OrtValue>>> input_values;
    std::vector<const OrtValue*> input_ptrs;
    std::vector<const char*> input_names;
    for (const NamedTensor& input : inputs) {
        auto value = std::make_unique<Owned<OrtValue>>(api, api->ReleaseValue);
        // An empty tensor, for example of shape {0, 3}, may have no data pointer, so it gets this
        // address with a length of 0.
        static std::byte nothing[8]{};
        auto bytes = input.tensor.bytes();
        // The runtime only reads input data; it takes it as a mutable pointer.
        void* data = bytes.empty() ? nothing : const_cast<std::byte*>(bytes.data());
        const auto& shape = input.tensor.shape();
        // The length is in bytes, not elements: a Float32 tensor of shape {2, 3} passes 24.
        QD_TRY(check(api, api->CreateTensorWithDataAsOrtValue(memory.ptr, data, bytes.size(), shape.data(), shape.size(),
                                                              to_ort(input.tensor.type()), &value->ptr)));
        input_ptrs.push_back(value->ptr);
        input_names.push_back(input.name.c_str());
        input_values.push_back(std::move(value));
    }

    std::vector<const char*> output_names;
    for (const std::string& name : outputs) output_names.push_back(name.c_str());
    // Null entries ask the runtime to allocate the outputs itself.
    std::vector<OrtValue*> output_ptrs(outputs.size(), nullptr);
    OrtStatus* status = api->Run(session_, nullptr, input_names.data(), input_ptrs.data(), input_ptrs.size(),
                                 output_names.data(), output_names.size(), output_ptrs.data());
    // The outputs get owners before the status is checked, so that outputs already made are
    // released if the run failed. Null entries are skipped by the guard.
    std::vector<std::unique_ptr<Owned<OrtValue>>> output_values;
    for (OrtValue* v : output_ptrs) {
        output_values.push_back(std::make_unique<Owned<OrtValue>>(api, api->ReleaseValue));
        output_values.back()->ptr = v;
    }
    QD_TRY(check(api, status));

    std::vector<Tensor> results;
    for (size_t i = 0; i < output_ptrs.size(); ++i) {
        OrtValue* value = output_ptrs[i];
        // A model can also return sequences or maps, which have no Tensor form and end the call
        // with an error.
        int is_tensor = 0;
        QD_TRY(check(api, api->IsTensor(value, &is_tensor)));
        if (!is_tensor) return common::fail(fmt::format("Model output {} is not a tensor", outputs[i]));
        Owned<OrtTensorTypeAndShapeInfo> info(api, api->ReleaseTensorTypeAndShapeInfo);
        QD_TRY(check(api, api->GetTensorTypeAndShape(value, &info.ptr)));
        ONNXTensorElementDataType ort_type{};
        QD_TRY(check(api, api->GetTensorElementType(info.ptr, &ort_type)));
        ElementType type{};
        if (!from_ort(ort_type, type)) {
            return common::fail(fmt::format("Model output {} has an element type this program cannot read", outputs[i]));
        }
        size_t rank = 0;
        QD_TRY(check(api, api->GetDimensionsCount(info.ptr, &rank)));
        // A scalar has rank 0, so its shape is empty while its element count is 1.
        std::vector<int64_t> shape(rank);
        QD_TRY(check(api, api->GetDimensions(info.ptr, shape.data(), rank)));
        size_t count = 0;
        QD_TRY(check(api, api->GetTensorShapeElementCount(info.ptr, &count)));
        void* data = nullptr;
        QD_TRY(check(api, api->GetTensorMutableData(value, &data)));
        // A view of memory that output_values releases when this function returns. Shape {2, 3} of
        // Float32 gives 6 elements of 4 bytes, 24 in all.
        std::span<const std::byte> bytes(static_cast<const std::byte*>(data), count * element_size(type));
        // The data pointer of an output without elements is not relied on.
        if (count == 0) bytes = {};
        QD_TRY_ASSIGN(auto tensor, Tensor::from_bytes(type, std::move(shape), bytes));
        results.push_back(std::move(tensor));
    }
    return results;
}

}  // namespace onnx
