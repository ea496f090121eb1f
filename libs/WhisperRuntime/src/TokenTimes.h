#pragma once

#include "Runtime.h"

#include <cstdint>
#include <vector>

namespace WhisperRuntime::Detail {

// Smoothed magnitude of the signal, one value per millisecond, used to move
// token boundaries onto the edges of voiced sound.
std::vector<float> signalEnergy(const float* samples, std::int64_t count);

// Estimates the start and end of every token of a segment from the
// decoder's timestamp probabilities where they are confident, from the
// length of the spoken text in between, and from the signal energy; times
// stay within the segment and never decrease.
void assignTokenTimes(Segment& segment, const Vocabulary& vocabulary, int seek, float probabilityThreshold,
    float probabilitySumThreshold, const std::vector<float>& energy);

// Splits a segment with token times into pieces whose text is at most
// `maxLength` bytes where possible; with `splitOnWord` only before tokens
// that start a word (a leading space), so each piece holds whole words.
std::vector<Segment> wrapSegment(const Segment& segment, const Vocabulary& vocabulary, int maxLength, bool splitOnWord);

// Relative time a token's text takes to say.
float spokenWeight(const std::string& text);

} // namespace WhisperRuntime::Detail
