#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Sonari::AudioFormat {

// The audio engines take: 16 kHz mono 32-bit float, not interleaved.
inline constexpr double sampleRate = 16000;
inline constexpr std::uint32_t channelCount = 1;
inline constexpr bool interleaved = false;

// 16-bit samples for engines that take integers: each sample is clamped to
// [-1, 1] first (so loud input saturates instead of wrapping around), then
// scaled by 32767 and truncated toward zero. Non-finite samples become 0.
inline std::vector<std::int16_t> toInt16(const std::vector<float>& samples)
{
    std::vector<std::int16_t> out(samples.size());
    std::transform(samples.begin(), samples.end(), out.begin(), [](float sample) {
        if (!std::isfinite(sample))
            return std::int16_t(0);
        return static_cast<std::int16_t>(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
    });
    return out;
}

} // namespace Sonari::AudioFormat
