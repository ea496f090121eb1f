#pragma once

// Tensors of the inference: float32 for the models' data, int64 (and int32)
// for shapes and indices, bool for masks (kept as 0/1 in the integer store),
// and the 8-bit integers of quantized weights and activations, kept in a
// byte store of their own so that a quantized model's weights take one byte
// each in memory as in its file. A value may instead be a sequence of
// tensors, as the loops of scripted code pass their lists.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace OstrelFfi::Onnx {

enum class DataType { Float, Int64, Bool, Int32, Int8, UInt8 };

// Leaves new elements uninitialised where the standard allocator would zero
// them: a kernel writes every value of its output, and filling megabytes
// with zeros first only to overwrite them cost as much as some kernels.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using Floats = std::vector<float, UninitialisedAllocator<float>>;

struct Value {
    DataType type = DataType::Float;
    std::vector<std::int64_t> shape;
    Floats f;
    std::vector<std::int64_t> i;
    std::vector<std::uint8_t> q; // Int8 (as its two's complement) and UInt8
    // Set for a sequence, whose tensors are these (shared, as a loop's body
    // reads the same list in every iteration); the fields above are unused.
    std::shared_ptr<const std::vector<Value>> items;

    std::int64_t count() const
    {
        std::int64_t n = 1;
        for (auto d : shape)
            n *= d;
        return n;
    }
    bool isSequence() const { return items != nullptr; }
    bool isFloat() const { return type == DataType::Float && !items; }
    bool isBytes() const { return (type == DataType::Int8 || type == DataType::UInt8) && !items; }
    const std::int8_t* int8s() const { return reinterpret_cast<const std::int8_t*>(q.data()); }
    std::int64_t rank() const { return std::int64_t(shape.size()); }

    static Value floats(std::vector<std::int64_t> shape)
    {
        Value v;
        v.shape = std::move(shape);
        v.f.assign(std::size_t(v.count()), 0.0f);
        return v;
    }
    static Value bytes(std::vector<std::int64_t> shape, DataType type)
    {
        Value v;
        v.type = type;
        v.shape = std::move(shape);
        v.q.resize(std::size_t(v.count()));
        return v;
    }
    static Value ints(std::vector<std::int64_t> shape, DataType type = DataType::Int64)
    {
        Value v;
        v.type = type;
        v.shape = std::move(shape);
        v.i.resize(std::size_t(v.count()));
        return v;
    }
    // The values of a small integer tensor (shapes, axes, pads), read as int64.
    std::vector<std::int64_t> asInts() const
    {
        if (isFloat() || isBytes())
            throw std::runtime_error("expected an integer tensor");
        return i;
    }
};

class OnnxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

const char* typeName(DataType type);

} // namespace OstrelFfi::Onnx
