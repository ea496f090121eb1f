#pragma once

// Tensors of the inference: float32 for the models' data, int64 for shapes
// and indices, bool for masks (kept as 0/1 in the integer store).

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace OstrelFfi::Onnx {

enum class DataType { Float, Int64, Bool };

struct Value {
    DataType type = DataType::Float;
    std::vector<std::int64_t> shape;
    std::vector<float> f;
    std::vector<std::int64_t> i;

    std::int64_t count() const
    {
        std::int64_t n = 1;
        for (auto d : shape)
            n *= d;
        return n;
    }
    bool isFloat() const { return type == DataType::Float; }
    std::int64_t rank() const { return std::int64_t(shape.size()); }

    static Value floats(std::vector<std::int64_t> shape)
    {
        Value v;
        v.shape = std::move(shape);
        v.f.resize(std::size_t(v.count()));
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
        if (isFloat())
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
