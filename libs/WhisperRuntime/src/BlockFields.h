#pragma once

#include "Half.h"

#include <cstdint>
#include <cstring>

namespace WhisperRuntime::Detail {

// Quantised blocks are packed without padding, so their fields are read with memcpy.
inline float readHalf(const std::uint8_t* p)
{
    std::uint16_t h;
    std::memcpy(&h, p, sizeof h);
    return halfToFloat(h);
}

inline std::uint32_t readU32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace WhisperRuntime::Detail
