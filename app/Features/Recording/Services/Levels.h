#pragma once

#include "Features/Recording/Services/AudioChunk.h"

namespace Recording {

// The floor of both levels: what silence (and a chunk too short to measure)
// reads as.
inline constexpr float silenceLevel = -160.0f;

// Largest absolute sample of all channels, in dBFS.
float peakLevel(const AudioChunk& chunk);
// Mean power of all samples, in dB.
float meanPowerLevel(const AudioChunk& chunk);

} // namespace Recording
