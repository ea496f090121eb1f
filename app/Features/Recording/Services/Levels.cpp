#include "Features/Recording/Services/Levels.h"

#include <algorithm>
#include <cmath>

namespace Recording {

namespace {
    constexpr double amplitudeFloor = 1e-8; // 20·log10 gives the −160 floor
    constexpr double powerFloor = 1e-16; // and 10·log10 the same floor
}

float peakLevel(const AudioChunk& chunk)
{
    const std::size_t count = chunk.sampleCount();
    if (count == 0)
        return silenceLevel;
    const float* samples = chunk.samples();
    float peak = 0.0f;
    for (std::size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return static_cast<float>(20.0 * std::log10(std::max<double>(peak, amplitudeFloor)));
}

float meanPowerLevel(const AudioChunk& chunk)
{
    const std::size_t count = chunk.sampleCount();
    if (count == 0)
        return silenceLevel;
    const float* samples = chunk.samples();
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return static_cast<float>(10.0 * std::log10(std::max(sum / static_cast<double>(count), powerFloor)));
}

} // namespace Recording
