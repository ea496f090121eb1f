#pragma once

// Writes whisper models in the GGML file format, for tests and benchmarks:
// random weights in the real shapes of any model size, or chosen values for
// chosen tensors. Not part of the runtime.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace WhisperRuntimeTestSupport {

enum class WeightType : std::int32_t {
    F32 = 0,
    F16 = 1,
    Q4_0 = 2,
    Q4_1 = 3,
    Q5_0 = 6,
    Q5_1 = 7,
    Q8_0 = 8,
};

struct ModelShape {
    int vocabularySize = 51865;
    int audioContext = 1500;
    int audioState = 384;
    int audioHeads = 6;
    int audioLayers = 4;
    int textContext = 448;
    int textState = 384;
    int textHeads = 6;
    int textLayers = 4;
    int melBins = 80;

    static ModelShape tiny();
    static ModelShape base();
    static ModelShape small();
    static ModelShape medium();
    static ModelShape largeV2();
    static ModelShape largeV3();
    static ModelShape largeV3Turbo();
    // A narrow model with the real vocabulary and audio context, quick to run.
    static ModelShape testSized(int state = 64, int heads = 2, int encoderLayers = 1, int decoderLayers = 1);
};

std::uint16_t toHalf(float value);
float fromHalf(std::uint16_t value);

// The bytes of `count` values (a multiple of 32 for quantised types) in a
// tensor type, quantised block by block.
std::vector<std::uint8_t> encodeValues(WeightType type, const float* values, std::int64_t count);

// Triangular filters on the mel scale over the 201 bins of a 400-point FFT at
// 16 kHz, `bins` rows.
std::vector<float> melFilterBank(int bins);

// A token list: the 256 single bytes first (ids 0..255, byte value = id),
// then `words` in order, then made-up filler tokens up to `count` entries.
std::vector<std::string> makeVocabulary(const std::vector<std::string>& words, int count);

// Low-level writer of the format's sections, in order.
class GgmlWriter {
public:
    void int32(std::int32_t value);
    void bytes(const void* data, std::size_t size);
    void header(const ModelShape& shape, std::int32_t fileType);
    void melFilters(int bins, int frequencies, const std::vector<float>& values);
    void vocabulary(const std::vector<std::string>& tokens);
    // `ne` lists the dimensions contiguous one first.
    void tensor(const std::string& name, WeightType type, const std::vector<std::int64_t>& ne,
        const std::vector<std::uint8_t>& data);

    const std::vector<std::uint8_t>& data() const { return m_data; }
    std::vector<std::uint8_t>& data() { return m_data; }
    void save(const std::string& path) const; // throws std::runtime_error

private:
    std::vector<std::uint8_t> m_data;
};

struct RandomModelOptions {
    ModelShape shape;
    WeightType matrixType = WeightType::F16; // linear layers and the token embedding
    std::uint32_t seed = 1;
    std::vector<std::string> vocabulary; // empty: makeVocabulary({}, 50257)
    // Called with every tensor's name, dimensions and random values before it
    // is written, to put chosen values in place.
    std::function<void(const std::string& name, const std::vector<std::int64_t>& ne, std::vector<float>& values)>
        adjust;
};

// Tensor names and dimensions of a model of this shape, in file order.
std::vector<std::pair<std::string, std::vector<std::int64_t>>> tensorLayout(const ModelShape& shape);

std::vector<std::uint8_t> makeRandomModel(const RandomModelOptions& options);
void writeRandomModel(const std::string& path, const RandomModelOptions& options);

} // namespace WhisperRuntimeTestSupport
