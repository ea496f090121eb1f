#pragma once

// CPU inference of Qwen3-ASR speech-recognition models from the folder their
// hub repositories hold: "config.json", the weights in one or more
// ".safetensors" files (bfloat16, or 4-bit affine groups in the packed layout
// of the MLX conversions), and the tokenizer ("vocab.json", "merges.txt").
//
// The weights are mapped from their files and used as stored: bfloat16
// matrices and quantised groups are widened a tile at a time as the products
// read them, never as a whole.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace QwenRuntime {

// Samples per second of the audio the models take (mono, 32-bit float).
inline constexpr int SampleRate = 16000;

// A model folder that cannot be used: its sentence says which file failed
// and how.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LoadOptions {
    // Threads of the inference; 0 takes the processor's cores.
    int threads = 0;
};

struct Request {
    // "auto" lets the model name the language it hears; any other text is
    // the English name of the language to write ("English", "Chinese").
    std::string language = "auto";
    // Generated tokens at most, the closing one included.
    int maxTokens = 8192;
    // Asked before every generated token; true ends the run early with what
    // has been recognised so far.
    std::function<bool()> cancelled;
};

struct Transcription {
    // The recognised text, without the language header and special tokens,
    // trimmed of surrounding white space.
    std::string text;
    // The language the model named ("English"), when it named one.
    std::string language;
    // Every generated token id in order, the closing one included.
    std::vector<std::int32_t> tokens;

    // Where the time went, in milliseconds: the spectrogram and encoder, the
    // prompt's pass through the decoder (which gives the first token), and
    // the steps that gave the other tokens.
    double encodeMs = 0;
    double promptMs = 0;
    double decodeMs = 0;
    int decodeSteps = 0;
};

// The dimensions read from the configuration.
struct ModelShape {
    int encoderWidth = 0;
    int encoderLayers = 0;
    int encoderHeads = 0;
    int encoderOutput = 0;
    int decoderWidth = 0;
    int decoderLayers = 0;
    int decoderHeads = 0;
    int decoderKeyValueHeads = 0;
    int headWidth = 0;
    int vocabulary = 0;
    // Bits of the quantised matrices; 16 for bfloat16 weights.
    int bits = 16;
};

class Model {
public:
    // Loads a model folder; throws Error.
    static std::unique_ptr<Model> load(const std::filesystem::path& folder, const LoadOptions& options = {});
    virtual ~Model() = default;

    virtual ModelShape shape() const = 0;

    // Recognises one stretch of audio, at most twenty minutes long. An empty
    // or too short input gives an empty transcription.
    virtual Transcription transcribe(std::span<const float> samples, const Request& request = {}) = 0;

    // The encoder's output for the audio: one row of `shape().encoderOutput`
    // values per audio token, the rows the decoder takes in place of the
    // audio placeholders.
    virtual std::vector<float> encode(std::span<const float> samples) = 0;

    // Bytes of the weight files mapped.
    virtual std::int64_t mappedBytes() const = 0;
};

} // namespace QwenRuntime
