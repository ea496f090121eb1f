#pragma once

// Speech to text with a FastConformer encoder and a token-and-duration
// transducer, in the form of its public ONNX export: the model's own log-mel
// front end, the encoder and the decoder-joint on our ONNX inference, greedy
// decoding, and the tokens made into words with their times. Long
// recordings go in windows, so that memory stays bounded however long the
// recording is.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace OstrelFfi::Transducer {

inline constexpr int sampleRate = 16000;
inline constexpr int melBands = 128;
inline constexpr int hopSamples = 160;     // 10 ms
inline constexpr int framesPerEncoderFrame = 8;
inline constexpr double encoderFrameSeconds = 0.08;

// Log-mel features of 16 kHz samples as the model was trained on them:
// pre-emphasis 0.97, a 25 ms Hann window in a 512-point FFT every 10 ms
// (frames centred on their hop, the signal padded with zeros), the power
// spectrum in 128 Slaney-scaled mel bands, the natural log with a guard of
// 2^-24, then every band normalised to mean 0 and standard deviation 1 over
// the utterance (unless `normalisation` says none: the streaming speaker
// model takes the logs as they are). Band-major: [band][frame], 1 +
// samples / 160 frames.
struct Features {
    std::int64_t frames = 0;
    std::vector<float> values; // melBands x frames
};
enum class Normalisation { perBand, none };
Features melFeatures(const float* samples, std::size_t count, Normalisation normalisation = Normalisation::perBand);

struct Token {
    int id = 0;
    std::int64_t frame = 0; // encoder frame at which it was emitted
    int duration = 0;       // frames the joint's duration head gave
    bool operator==(const Token&) const = default;
};

struct Word {
    std::string text;
    double start = 0; // seconds
    double end = 0;
};

// The files of one model in a folder: encoder-model(.int8).onnx (with its
// external data), decoder_joint-model(.int8).onnx and vocab.txt.
class Model {
public:
    // Throws std::runtime_error with a description when a file is missing
    // or cannot be used.
    static std::unique_ptr<Model> load(const std::string& folder, bool int8);
    ~Model();

    // The encoder's output for features [melBands][frames]: dimension x
    // encoder frames, dimension-major.
    struct Encoded {
        std::int64_t dimension = 0;
        std::int64_t frames = 0;
        std::vector<float> values;
    };
    Encoded encode(const Features& features) const;

    // Greedy token-and-duration decoding: at each frame the joint of the
    // frame and of the prediction for the last token; a token other than
    // blank is emitted and moves the prediction on (its LSTM state carried
    // to the next), the duration head moves the frame on, and a frame gives
    // at most `maxSymbolsPerFrame` tokens.
    std::vector<Token> decode(const Encoded& encoded) const;

    // Tokens as SentencePiece pieces made into words: a piece that begins
    // with "▁" starts a word; a word runs from its first piece's frame to
    // its last piece's frame plus that piece's duration (at least one).
    std::vector<Word> words(const std::vector<Token>& tokens, double offsetSeconds = 0) const;

    // The words of 16 kHz samples; recordings longer than `windowSeconds`
    // are recognised in overlapping windows whose words are kept on either
    // side of the middle of each overlap, so that a seam neither drops nor
    // repeats a word. `progress` gets the fraction done after each window
    // and answers whether to go on; the words so far are returned when it
    // says no.
    std::vector<Word> transcribe(const std::vector<float>& samples,
        const std::function<bool(double)>& progress = {}) const;

    const std::vector<std::string>& vocabulary() const;
    int blank() const;

    static constexpr int maxSymbolsPerFrame = 10;
    static constexpr double windowSeconds = 30.0;
    static constexpr double overlapSeconds = 4.0;

private:
    Model();
    struct State;
    std::unique_ptr<State> m;
};

// Joins the words of the window after a seam to those kept so far, cutting
// at `cut` seconds (the middle of the windows' overlap).
void appendAcrossSeam(std::vector<Word>& kept, const std::vector<Word>& next, double cut);

} // namespace OstrelFfi::Transducer
