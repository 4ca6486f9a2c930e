// A tensor that crosses into or out of an ONNX Runtime session: element
// type, shape and the values, owned. Plain value type; copies are deep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace onnx {

enum class ElementType { Float32, Float64, Int64, Int32, Int8, UInt8, Bool };

// "float32", "int64", ... for messages.
const char* element_type_name(ElementType type);

template <class T>
struct ElementOf;
template <> struct ElementOf<float> { static constexpr ElementType value = ElementType::Float32; };
template <> struct ElementOf<double> { static constexpr ElementType value = ElementType::Float64; };
template <> struct ElementOf<int64_t> { static constexpr ElementType value = ElementType::Int64; };
template <> struct ElementOf<int32_t> { static constexpr ElementType value = ElementType::Int32; };
template <> struct ElementOf<int8_t> { static constexpr ElementType value = ElementType::Int8; };
template <> struct ElementOf<uint8_t> { static constexpr ElementType value = ElementType::UInt8; };
template <> struct ElementOf<bool> { static constexpr ElementType value = ElementType::Bool; };

size_t element_size(ElementType type);

class Tensor {
public:
    // Fails when the number of values is not the product of the shape, or a
    // dimension is negative.
    template <class T>
    static common::Result<Tensor> make(std::vector<int64_t> shape, std::span<const T> values) {
        QD_TRY(check_count(shape, values.size()));
        Tensor t(ElementOf<T>::value, std::move(shape));
        t.bytes_.resize(values.size() * sizeof(T));
        if (!values.empty()) std::memcpy(t.bytes_.data(), values.data(), t.bytes_.size());
        return t;
    }
    template <class T>
    static common::Result<Tensor> make(std::vector<int64_t> shape, const std::vector<T>& values) {
        return make<T>(std::move(shape), std::span<const T>(values.data(), values.size()));
    }
    // std::vector<bool> is packed, so booleans come in as a list.
    static common::Result<Tensor> make_bool(std::vector<int64_t> shape, std::initializer_list<bool> values);
    static common::Result<Tensor> filled_bool(std::vector<int64_t> shape, bool value);
    // Takes raw element bytes as the runtime hands them out.
    static common::Result<Tensor> from_bytes(ElementType type, std::vector<int64_t> shape, std::span<const std::byte> bytes);

    ElementType type() const { return type_; }
    const std::vector<int64_t>& shape() const { return shape_; }
    size_t element_count() const { return bytes_.size() / element_size(type_); }
    std::span<const std::byte> bytes() const { return bytes_; }
    std::span<std::byte> mutable_bytes() { return bytes_; }

    // The values as T; fails when the tensor holds another element type.
    template <class T>
    common::Result<std::span<const T>> values() const {
        if (ElementOf<T>::value != type_) return type_mismatch(ElementOf<T>::value);
        return std::span<const T>(reinterpret_cast<const T*>(bytes_.data()), element_count());
    }

private:
    Tensor(ElementType type, std::vector<int64_t> shape) : type_(type), shape_(std::move(shape)) {}
    static common::Status check_count(const std::vector<int64_t>& shape, size_t count);
    std::unexpected<common::Error> type_mismatch(ElementType wanted) const;

    ElementType type_;
    std::vector<int64_t> shape_;
    // operator new aligns the storage for every element type.
    std::vector<std::byte> bytes_;
};

struct NamedTensor {
    std::string name;
    Tensor tensor;
};

}  // namespace onnx
