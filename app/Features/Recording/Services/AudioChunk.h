#pragma once

#include "Features/Recording/Services/TrackID.h"

#include <chrono>
#include <cstddef>

namespace Recording {

// One slot of a ring: interleaved 32-bit float frames of one track. `data`
// points into the ring's own block, allocated once.
struct AudioChunk {
    std::byte* data = nullptr;
    std::size_t byteCount = 0;
    TrackID track;
    int channels = 0;
    int frameCount = 0;
    // Monotonic time at which the first frame was captured.
    std::chrono::nanoseconds captureTime { 0 };

    const float* samples() const { return reinterpret_cast<const float*>(data); }
    std::size_t sampleCount() const { return byteCount / sizeof(float); }
};

} // namespace Recording
