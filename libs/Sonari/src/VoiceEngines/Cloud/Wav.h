#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace Sonari::VoiceEngines::Cloud {

// The most samples a WAV file can hold: its RIFF size field (36 + 2n) is
// 32 bits wide.
constexpr std::uint64_t maxWavSamples = 2'147'483'629;
constexpr std::uint32_t maxWavSampleRate = 2'147'483'647;

// The 44-byte header of a canonical mono 16-bit PCM WAV file of
// `sampleCount` samples; nothing when the count or the rate does not fit.
std::optional<QByteArray> wavHeader(std::uint64_t sampleCount, std::uint32_t sampleRate);

// One sample as signed 16-bit: below 1, max(x, -1) × 32767 truncated toward
// zero (so -1 gives -32767, never -32768); 1 and above, and NaN, give 32767.
std::int16_t pcm16(float sample);

// The whole file in memory. Throws `Errors::internalEngineError` when the
// count or the rate does not fit.
QByteArray createWAVData(const std::vector<float>& samples, std::uint32_t sampleRate);

} // namespace Sonari::VoiceEngines::Cloud
