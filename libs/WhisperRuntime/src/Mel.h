#pragma once

#include <cstdint>
#include <vector>

namespace WhisperRuntime::Detail {

class ThreadPool;

// Log-mel spectrogram in the form the encoder takes: frames of 10 ms, each
// the power spectrum of a Hann-windowed 400-sample frame mapped through the
// model's mel filters, as log10 clamped to 8 below the maximum and scaled to
// about [-1, 1].
struct MelSpectrogram {
    int bins = 0;
    int frames = 0; // including the 30 s of silence appended to the audio
    int audioFrames = 0; // frames of the audio itself
    std::vector<float> data; // bins rows of `frames` values
};

// The samples with every NaN or infinity replaced by silence and every
// value outside [-1, 1] clamped to it: `samples` itself when all are fine,
// otherwise `copy` filled with the mended ones.
const float* boundedSamples(const float* samples, std::int64_t count, std::vector<float>& copy);

// Frames of 10 ms the audio of `count` samples covers: the frames that fit
// into the audio padded by half a frame at its end (1099 for 11 s), and one
// for audio too short for any.
std::int64_t audioFrameCount(std::int64_t count);

// How the audio ends. Whisper's encoder takes a fixed window, so the audio
// is followed by 30 s of silence; models that take the audio as long as it
// is see its end reflected, as its start is, and one frame per hop of the
// audio alone (a 160-sample hop gives count / 160 frames).
enum class MelEnd { Silence, Reflect };

void computeLogMel(const float* samples, std::int64_t count, const std::vector<float>& filters, int bins,
    ThreadPool& pool, MelSpectrogram& mel, MelEnd end = MelEnd::Silence);

} // namespace WhisperRuntime::Detail
