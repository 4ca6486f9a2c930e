/*
 * Builds tensors whose byte storage agrees with their shape. `filled_bool` and `from_bytes`, like
 * the header's `make`, go through `check_count` before a tensor exists, so a bad shape comes back
 * as an error and `element_count` can be worked out from the bytes alone. The element type gives
 * the size used for that and the name used in messages.
 */
#include "onnx/tensor.h"

#include <fmt/format.h>

namespace onnx {

const char* element_type_name(ElementType type) {
    switch (type) {
        case ElementType::Float32: return "float32";
        case ElementType::Float64: return "float64";
        case ElementType::Int64: return "int64";
        case ElementType::Int32: return "int32";
        case ElementType::Int8: return "int8";
        case ElementType::UInt8: return "uint8";
        case ElementType::Bool: return "bool";
    }
    return "unknown";
}

size_t element_size(ElementType type) {
    switch (type) {
        case ElementType::Float64:
        case ElementType::Int64: return 8;
        case ElementType::Float32:
        case ElementType::Int32: return 4;
        case ElementType::Int8:
        case ElementType::UInt8:
        case ElementType::Bool: return 1;
    }
    // Reached only by a value outside the enum; being nonzero, it keeps divisions by this size
    // defined.
    return 1;
}

// The product starts at 1, so an empty shape is a scalar with one value, and a zero dimension
// allows none. {2, 2} with three values fails as 4 against 3.
common::Status Tensor::check_count(const std::vector<int64_t>& shape, size_t count) {
    size_t expected = 1;
    for (int64_t d : shape) {
        if (d < 0) return common::fail(fmt::format("Tensor dimension {} is negative", d));
        expected *= static_cast<size_t>(d);
    }
    if (expected != count) {
        return common::fail(fmt::format("Tensor shape holds {} values but {} were given", expected, count));
    }
    return common::ok();
}

std::unexpected<common::Error> Tensor::type_mismatch(ElementType wanted) const {
    return common::fail(
        fmt::format("Tensor holds {} values, not {}", element_type_name(type_), element_type_name(wanted)));
}

common::Result<Tensor> Tensor::make_bool(std::vector<int64_t> shape, std::initializer_list<bool> values) {
    return make<bool>(std::move(shape), std::span<const bool>(values.begin(), values.size()));
}

common::Result<Tensor> Tensor::filled_bool(std::vector<int64_t> shape, bool value) {
    size_t count = 1;
    // A negative dimension counts as 0 just to get past the cast; `check_count` then rejects the
    // shape.
    for (int64_t d : shape) count *= d < 0 ? 0 : static_cast<size_t>(d);
    QD_TRY(check_count(shape, count));
    Tensor t(ElementType::Bool, std::move(shape));
    t.bytes_.assign(count, value ? std::byte{1} : std::byte{0});
    return t;
}

common::Result<Tensor> Tensor::from_bytes(ElementType type, std::vector<int64_t> shape,
                                          std::span<const std::byte> bytes) {
    // Without this, 10 bytes of float32 would divide down to 2 elements and pass for shape {2}.
    if (bytes.size() % element_size(type) != 0) return common::fail("Tensor bytes do not fill whole elements");
    QD_TRY(check_count(shape, bytes.size() / element_size(type)));
    Tensor t(type, std::move(shape));
    t.bytes_.assign(bytes.begin(), bytes.end());
    return t;
}

}  // namespace onnx
