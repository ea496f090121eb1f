#include "ostrel_transducer/Transducer.h"

#include "Model.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace OstrelFfi::Transducer {

namespace {

namespace fs = std::filesystem;
using Onnx::DataType;
using Onnx::Value;

const std::string wordMark = "\xE2\x96\x81"; // "▁"

std::vector<std::string> readVocabulary(const fs::path& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("the model's vocabulary " + path.filename().string() + " is missing");
    // "piece id" per line; ids index the joint's token outputs.
    std::vector<std::string> pieces;
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        const auto space = line.rfind(' ');
        if (space == std::string::npos)
            throw std::runtime_error("the model's vocabulary has a line without an id");
        const auto id = std::stoul(line.substr(space + 1));
        if (id > 1'000'000)
            throw std::runtime_error("the model's vocabulary has an id out of range");
        if (pieces.size() <= id)
            pieces.resize(id + 1);
        pieces[id] = line.substr(0, space);
    }
    if (pieces.empty())
        throw std::runtime_error("the model's vocabulary is empty");
    return pieces;
}

Value floats(std::vector<std::int64_t> shape, const float* data)
{
    Value v = Value::floats(std::move(shape));
    std::copy_n(data, v.f.size(), v.f.begin());
    return v;
}

Value integers(std::vector<std::int64_t> shape, DataType type, std::vector<std::int64_t> values)
{
    Value v = Value::ints(std::move(shape), type);
    v.i = std::move(values);
    return v;
}

// The position of each output the engine reads, found by its name.
std::size_t outputIndex(const Onnx::Model& model, const std::string& name, const std::string& file)
{
    const auto names = model.outputNames();
    const auto at = std::find(names.begin(), names.end(), name);
    if (at == names.end())
        throw std::runtime_error(file + " has no output \"" + name + "\"");
    return std::size_t(at - names.begin());
}

} // namespace

struct Model::State {
    std::unique_ptr<Onnx::Model> encoder;
    std::unique_ptr<Onnx::Model> decoder;
    std::size_t encoded = 0, encodedLengths = 0, logits = 0, hiddenOut = 0, cellOut = 0;
    std::vector<std::string> vocabulary;
    int blank = 0;
    std::int64_t layers = 0, hidden = 0;
};

Model::Model()
    : m(std::make_unique<State>())
{
}

Model::~Model() = default;

std::unique_ptr<Model> Model::load(const std::string& folderName, bool int8)
{
    const fs::path folder(folderName);
    const std::string suffix = int8 ? ".int8.onnx" : ".onnx";
    std::unique_ptr<Model> model(new Model());
    auto& s = *model->m;
    s.vocabulary = readVocabulary(folder / "vocab.txt");
    s.blank = int(s.vocabulary.size()) - 1;
    if (s.vocabulary.back() != "<blk>")
        throw std::runtime_error("the model's vocabulary does not end with its blank");
    s.encoder = Onnx::Model::load((folder / ("encoder-model" + suffix)).string());
    s.decoder = Onnx::Model::load((folder / ("decoder_joint-model" + suffix)).string());
    const auto states = s.decoder->inputDims("input_states_1");
    if (states.size() != 3 || states[0] <= 0 || states[2] <= 0 || s.decoder->inputDims("input_states_2") != states)
        throw std::runtime_error("the decoder-joint model has no prediction state of a known size");
    s.layers = states[0];
    s.hidden = states[2];
    s.encoded = outputIndex(*s.encoder, "outputs", "encoder-model" + suffix);
    s.encodedLengths = outputIndex(*s.encoder, "encoded_lengths", "encoder-model" + suffix);
    s.logits = outputIndex(*s.decoder, "outputs", "decoder_joint-model" + suffix);
    s.hiddenOut = outputIndex(*s.decoder, "output_states_1", "decoder_joint-model" + suffix);
    s.cellOut = outputIndex(*s.decoder, "output_states_2", "decoder_joint-model" + suffix);
    return model;
}

const std::vector<std::string>& Model::vocabulary() const
{
    return m->vocabulary;
}

int Model::blank() const
{
    return m->blank;
}

Model::Encoded Model::encode(const Features& features) const
{
    std::vector<std::pair<std::string, Value>> inputs;
    inputs.emplace_back("audio_signal", floats({ 1, melBands, features.frames }, features.values.data()));
    inputs.emplace_back("length", integers({ 1 }, DataType::Int64, { features.frames }));
    const auto outputs = m->encoder->runValues(std::move(inputs));
    const auto& values = outputs[m->encoded];
    const auto& lengths = outputs[m->encodedLengths];
    if (values.rank() != 3 || !values.isFloat() || lengths.i.size() != 1)
        throw std::runtime_error("the encoder gave outputs of an unexpected form");
    Encoded encoded;
    encoded.dimension = values.shape[1];
    encoded.frames = std::min(values.shape[2], lengths.i[0]);
    const auto stored = values.shape[2];
    encoded.values.resize(std::size_t(encoded.dimension * encoded.frames));
    for (std::int64_t d = 0; d < encoded.dimension; ++d)
        std::copy_n(values.f.begin() + d * stored, encoded.frames, encoded.values.begin() + d * encoded.frames);
    return encoded;
}

std::vector<Token> Model::decode(const Encoded& encoded) const
{
    const auto& s = *m;
    const auto stateShape = std::vector<std::int64_t> { s.layers, 1, s.hidden };
    Value hidden = Value::floats(stateShape), cell = Value::floats(stateShape);
    std::vector<float> frame(std::size_t(encoded.dimension));
    std::vector<Token> tokens;
    int last = s.blank, emitted = 0;
    for (std::int64_t t = 0; t < encoded.frames;) {
        for (std::int64_t d = 0; d < encoded.dimension; ++d)
            frame[std::size_t(d)] = encoded.values[std::size_t(d * encoded.frames + t)];
        std::vector<std::pair<std::string, Value>> inputs;
        inputs.emplace_back("encoder_outputs", floats({ 1, encoded.dimension, 1 }, frame.data()));
        inputs.emplace_back("targets", integers({ 1, 1 }, DataType::Int32, { last }));
        inputs.emplace_back("target_length", integers({ 1 }, DataType::Int32, { 1 }));
        inputs.emplace_back("input_states_1", hidden);
        inputs.emplace_back("input_states_2", cell);
        auto outputs = s.decoder->runValues(std::move(inputs));
        if (!outputs[s.logits].isFloat())
            throw std::runtime_error("the decoder-joint gave outputs of an unexpected form");
        const auto& logits = outputs[s.logits].f;
        const auto tokenCount = std::size_t(s.blank) + 1;
        if (logits.size() <= tokenCount)
            throw std::runtime_error("the decoder-joint gives no durations");
        const auto token = int(std::max_element(logits.begin(), logits.begin() + std::ptrdiff_t(tokenCount)) - logits.begin());
        const auto duration = int(std::max_element(logits.begin() + std::ptrdiff_t(tokenCount), logits.end())
            - (logits.begin() + std::ptrdiff_t(tokenCount)));
        if (token != s.blank) {
            tokens.push_back({ token, t, duration });
            last = token;
            hidden = std::move(outputs[s.hiddenOut]);
            cell = std::move(outputs[s.cellOut]);
            ++emitted;
        }
        if (duration > 0) {
            t += duration;
            emitted = 0;
        } else if (token == s.blank || emitted == maxSymbolsPerFrame) {
            ++t;
            emitted = 0;
        }
    }
    return tokens;
}

std::vector<Word> Model::words(const std::vector<Token>& tokens, double offsetSeconds) const
{
    std::vector<Word> words;
    for (const auto& token : tokens) {
        if (token.id < 0 || token.id >= m->blank)
            continue;
        auto piece = m->vocabulary[std::size_t(token.id)];
        // Control pieces ("<unk>", language tags) are no text.
        if (piece.size() > 2 && piece.front() == '<' && piece.back() == '>')
            continue;
        const bool starts = piece.rfind(wordMark, 0) == 0;
        if (starts)
            piece.erase(0, wordMark.size());
        const double start = offsetSeconds + double(token.frame) * encoderFrameSeconds;
        const double end = offsetSeconds + double(token.frame + std::max(token.duration, 1)) * encoderFrameSeconds;
        if (starts || words.empty())
            words.push_back({ piece, start, end });
        else {
            words.back().text += piece;
            words.back().end = std::max(words.back().end, end);
        }
    }
    // A word mark alone (a space before punctuation that follows) makes no word.
    words.erase(std::remove_if(words.begin(), words.end(), [](const Word& w) { return w.text.empty(); }), words.end());
    return words;
}

void appendAcrossSeam(std::vector<Word>& kept, const std::vector<Word>& next, double cut)
{
    // The window before keeps its words that start before the cut; the next
    // adds those that start after the end of the last word kept (less a
    // frame, as the two windows may place one word a frame apart), so that
    // a word both windows heard is taken once and one that only the later
    // window placed before the cut is still taken.
    kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const Word& w) { return w.start >= cut; }), kept.end());
    const double from = kept.empty() ? -std::numeric_limits<double>::infinity() : kept.back().end - encoderFrameSeconds;
    for (const auto& w : next)
        if (w.start >= from)
            kept.push_back(w);
}

std::vector<Word> Model::transcribe(const std::vector<float>& samples, const std::function<bool(double)>& progress) const
{
    const auto window = std::size_t(windowSeconds * sampleRate);
    const auto overlap = std::size_t(overlapSeconds * sampleRate);
    const auto recognise = [&](std::size_t first, std::size_t count) {
        const auto features = melFeatures(samples.data() + first, count);
        return words(decode(encode(features)), double(first) / sampleRate);
    };
    if (samples.size() <= window) {
        auto result = recognise(0, samples.size());
        if (progress)
            progress(1.0);
        return result;
    }
    std::vector<Word> result;
    for (std::size_t first = 0;; first += window - overlap) {
        const auto count = std::min(window, samples.size() - first);
        auto next = recognise(first, count);
        if (first == 0)
            result = std::move(next);
        else
            appendAcrossSeam(result, next, (double(first) + double(overlap) / 2) / sampleRate);
        const bool done = first + count >= samples.size();
        const bool goOn = !progress || progress(double(first + count) / double(samples.size()));
        if (done || !goOn)
            break;
    }
    return result;
}

} // namespace OstrelFfi::Transducer
