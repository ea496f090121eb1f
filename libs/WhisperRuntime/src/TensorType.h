#pragma once

#include <cstdint>
#include <optional>

namespace WhisperRuntime::Detail {

// Element types of GGML tensors, numbered as in the file format. The
// quantised types store blocks of 32 values with a half-precision scale
// (and minimum for the _1 types).
enum class TensorType : std::int32_t {
    F32 = 0,
    F16 = 1,
    Q4_0 = 2,
    Q4_1 = 3,
    Q5_0 = 6,
    Q5_1 = 7,
    Q8_0 = 8,
};

inline std::optional<TensorType> tensorTypeFromFile(std::int32_t value)
{
    switch (value) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 6:
    case 7:
    case 8:
        return TensorType(value);
    default:
        return std::nullopt;
    }
}

inline constexpr int quantBlock = 32;

// Values per block.
inline constexpr int blockElements(TensorType type)
{
    return (type == TensorType::F32 || type == TensorType::F16) ? 1 : quantBlock;
}

// Bytes per block.
inline constexpr int blockBytes(TensorType type)
{
    switch (type) {
    case TensorType::F32:
        return 4;
    case TensorType::F16:
        return 2;
    case TensorType::Q4_0:
        return 2 + 16;
    case TensorType::Q4_1:
        return 2 + 2 + 16;
    case TensorType::Q5_0:
        return 2 + 4 + 16;
    case TensorType::Q5_1:
        return 2 + 2 + 4 + 16;
    case TensorType::Q8_0:
        return 2 + 32;
    }
    return 0;
}

inline const char* tensorTypeName(TensorType type)
{
    switch (type) {
    case TensorType::F32:
        return "f32";
    case TensorType::F16:
        return "f16";
    case TensorType::Q4_0:
        return "q4_0";
    case TensorType::Q4_1:
        return "q4_1";
    case TensorType::Q5_0:
        return "q5_0";
    case TensorType::Q5_1:
        return "q5_1";
    case TensorType::Q8_0:
        return "q8_0";
    }
    return "unknown";
}

// Bytes of a row of `elements` values (a multiple of the block size).
inline std::int64_t rowBytes(TensorType type, std::int64_t elements)
{
    return elements / blockElements(type) * blockBytes(type);
}

// Converts `count` values (a multiple of the block size) to floats.
void dequantizeRow(TensorType type, const void* source, float* destination, std::int64_t count);
// The same in portable code: the reference of the vector versions, and the
// one used where the processor lacks AVX2.
void dequantizeRowScalar(TensorType type, const void* source, float* destination, std::int64_t count);

} // namespace WhisperRuntime::Detail
