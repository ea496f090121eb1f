#pragma once

#include "AlignedBuffer.h"
#include "TensorType.h"
#include "Vocabulary.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace WhisperRuntime::Detail {

struct HyperParameters {
    std::int32_t vocabularySize = 0;
    std::int32_t audioContext = 0;
    std::int32_t audioState = 0;
    std::int32_t audioHeads = 0;
    std::int32_t audioLayers = 0;
    std::int32_t textContext = 0;
    std::int32_t textState = 0;
    std::int32_t textHeads = 0;
    std::int32_t textLayers = 0;
    std::int32_t melBins = 0;
    std::int32_t fileType = 0; // with the quantisation version (type + 1000 * version)
};

// One tensor as stored in the file. ne[0] is the contiguous dimension, so a
// weight matrix of a linear layer is ne[1] rows (outputs) of ne[0] values
// (inputs).
struct Tensor {
    std::string name;
    TensorType type = TensorType::F32;
    int dimensions = 0;
    std::array<std::int64_t, 4> ne{1, 1, 1, 1};
    AlignedBuffer data;

    std::int64_t elements() const { return ne[0] * ne[1] * ne[2] * ne[3]; }
    std::int64_t columns() const { return ne[0]; }
    std::int64_t rows() const { return ne[1] * ne[2] * ne[3]; }
    std::int64_t bytesPerRow() const { return rowBytes(type, ne[0]); }
    const std::byte* row(std::int64_t index) const { return data.data() + index * bytesPerRow(); }
};

// A linear layer y = W x + b. The weights stay in the file's type; the bias,
// small, is kept as floats (empty when the layer has none).
struct Linear {
    const Tensor* weight = nullptr;
    std::vector<float> bias;
    int inputs() const { return int(weight->columns()); }
    int outputs() const { return int(weight->rows()); }
};

struct Norm {
    std::vector<float> weight;
    std::vector<float> bias;
};

struct EncoderLayer {
    Norm attentionNorm;
    Linear query, key, value, out;
    Norm mlpNorm;
    Linear mlpUp, mlpDown;
};

struct DecoderLayer {
    Norm attentionNorm;
    Linear query, key, value, out;
    Norm crossNorm;
    Linear crossQuery, crossKey, crossValue, crossOut;
    Norm mlpNorm;
    Linear mlpUp, mlpDown;
};

struct Model {
    HyperParameters hyper;
    TensorType fileType = TensorType::F32;
    std::vector<float> melFilters; // melBins rows of 201 frequency bins
    Vocabulary vocabulary;

    std::map<std::string, Tensor> tensors;

    // Encoder: convolution weights are [output][input][kernel 3].
    const Tensor* conv1Weight = nullptr;
    std::vector<float> conv1Bias;
    const Tensor* conv2Weight = nullptr;
    std::vector<float> conv2Bias;
    std::vector<float> encoderPosition; // audioContext rows of audioState
    std::vector<EncoderLayer> encoderLayers;
    Norm encoderNorm;

    // Decoder
    std::vector<float> decoderPosition; // textContext rows of textState
    const Tensor* tokenEmbedding = nullptr; // vocabularySize rows of textState
    std::vector<DecoderLayer> decoderLayers;
    Norm decoderNorm;

    std::int64_t weightBytes = 0;
};

inline constexpr int fftSize = 400;
inline constexpr int fftBins = fftSize / 2 + 1;
inline constexpr int hopLength = 160;
inline constexpr int windowSeconds = 30;
inline constexpr int framesPerSecond = 100; // one mel frame per 10 ms

} // namespace WhisperRuntime::Detail
