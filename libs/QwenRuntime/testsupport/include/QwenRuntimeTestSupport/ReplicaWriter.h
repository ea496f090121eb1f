#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// Replicas of the speech models in their published folder layout, with
// random weights drawn from a seed: the same seed always gives the same
// bytes, so that outputs recorded once from an independent implementation
// stay valid.
namespace QwenRuntimeTestSupport {

struct ReplicaShape {
    int encoderWidth = 128;
    int encoderLayers = 2;
    int encoderHeads = 2;
    int encoderFeedForward = 256;
    int convChannels = 480;
    int decoderWidth = 64;
    int decoderLayers = 2;
    int decoderHeads = 2;
    int decoderKeyValueHeads = 1;
    int headWidth = 64;
    int decoderFeedForward = 128;
    int vocabulary = 151936;
    // The closing tokens' embeddings large, so that runs end after some
    // tokens; without, a run goes to its token limit (for timing steps).
    bool closingTokensStand = true;
};

// The published shape of the 0.6B model.
ReplicaShape realShape06B();

enum class Layout {
    // The original repositories: "thinker."-prefixed names, bfloat16, the
    // convolutions as [outputs, inputs, 3, 3].
    Original,
    // The MLX conversions: names without the prefix, the decoder's matrices
    // and embeddings as 4-bit affine groups of 64, the convolutions as
    // [outputs, 3, 3, inputs].
    Mlx4Bit,
};

// Writes config.json, model.safetensors, vocab.json, merges.txt and
// tokenizer_config.json into `folder` (made if missing). The decoder's
// matrices lie on the 4-bit grid in both layouts, so that the original
// layout's bfloat16 weights are exactly the 4-bit ones dequantised.
void writeReplica(const std::filesystem::path& folder, Layout layout, const ReplicaShape& shape = {},
    std::uint64_t seed = 1);

// A fixed test signal at 16 kHz (a swept tone over a chord and a little
// noise, changing with time so that the encoder's windows differ), every
// value a 16-bit sample divided by 32768.
std::vector<float> replicaSamples(double seconds);

// The samples as a 16-bit mono WAV file at 16 kHz.
void writeWav(const std::filesystem::path& path, const std::vector<float>& samples);

} // namespace QwenRuntimeTestSupport
