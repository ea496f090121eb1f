#include "Fixtures.h"
#include "Model.h"
#include "WavBuilder.h"

#include "ostrel_ffi/Operations.h"
#include "ostrel_transducer/Transducer.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

// The transducer on a replica of the published export (a small
// FastConformer encoder and token-and-duration decoder-joint from PyTorch,
// random weights, exported as the real one is) against PyTorch itself and a
// plain greedy decoder written over the PyTorch model; its front end against
// torchaudio.

using namespace OstrelFfi;
using Transducer::Word;

namespace {

std::string transducerModels()
{
    return OstrelTests::scriptFixture("transducer", "models {out}", OSTREL_TRANSDUCER_SCRIPT);
}

std::vector<std::pair<std::string, Onnx::Value>> referenceInputs(
    const std::string& folder, const std::string& prefix, const std::vector<std::string>& names)
{
    std::vector<std::pair<std::string, Onnx::Value>> inputs;
    for (std::size_t i = 0; i < names.size(); ++i)
        inputs.emplace_back(names[i], OstrelTests::readValue(folder + "/" + prefix + ".in" + std::to_string(i) + ".pb"));
    return inputs;
}

// The largest difference from the reference, relative to its largest value
// where `relative`, else absolute.
float worstDifference(const Onnx::Value& actual, const Onnx::Value& expected, bool relative = false)
{
    EXPECT_EQ(actual.shape, expected.shape);
    if (actual.f.size() != expected.f.size())
        return INFINITY;
    float worst = 0, largest = 0;
    for (std::size_t k = 0; k < expected.f.size(); ++k) {
        worst = std::max(worst, std::fabs(actual.f[k] - expected.f[k]));
        largest = std::max(largest, std::fabs(expected.f[k]));
    }
    return relative ? worst / std::max(largest, 1e-6f) : worst;
}

const std::vector<std::string> encoderInputs = { "audio_signal", "length" };
const std::vector<std::string> decoderInputs
    = { "encoder_outputs", "targets", "target_length", "input_states_1", "input_states_2" };

// A batch of two, the second shorter than the first, so that the padding
// masks of attention and convolution take part.
TEST(TransducerReplica, EncoderMatchesPyTorch)
{
    const auto folder = transducerModels();
    auto model = Onnx::Model::load(folder + "/encoder-model.onnx");
    const auto outputs = model->runValues(referenceInputs(folder, "encoder", encoderInputs));
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_LT(worstDifference(outputs[0], OstrelTests::readValue(folder + "/encoder.out0.pb")), 1e-4f);
    EXPECT_EQ(outputs[1].i, OstrelTests::readValue(folder + "/encoder.out1.pb").i);
}

TEST(TransducerReplica, DecoderJointMatchesPyTorch)
{
    const auto folder = transducerModels();
    auto model = Onnx::Model::load(folder + "/decoder_joint-model.onnx");
    const auto outputs = model->runValues(referenceInputs(folder, "decoder", decoderInputs));
    ASSERT_EQ(outputs.size(), 4u);
    for (const std::size_t o : { 0u, 2u, 3u })
        EXPECT_LT(worstDifference(outputs[o], OstrelTests::readValue(folder + "/decoder.out" + std::to_string(o) + ".pb")), 1e-4f)
            << "output " << o;
}

// The int8 set quantizes every product's activations at run time, so it
// stays near the float model rather than equal to it; its weights stay in
// their eight bits.
TEST(TransducerReplica, QuantizedModelsStayNearPyTorch)
{
    const auto folder = transducerModels();
    auto encoder = Onnx::Model::load(folder + "/encoder-model.int8.onnx");
    const auto encoded = encoder->runValues(referenceInputs(folder, "encoder", encoderInputs));
    EXPECT_LT(worstDifference(encoded[0], OstrelTests::readValue(folder + "/encoder.out0.pb"), true), 0.1f);
    EXPECT_EQ(encoded[1].i, OstrelTests::readValue(folder + "/encoder.out1.pb").i);
    auto decoder = Onnx::Model::load(folder + "/decoder_joint-model.int8.onnx");
    const auto joint = decoder->runValues(referenceInputs(folder, "decoder", decoderInputs));
    EXPECT_LT(worstDifference(joint[0], OstrelTests::readValue(folder + "/decoder.out0.pb"), true), 0.1f);
}

TEST(TransducerReplica, GreedyDecodingMatchesPlainDecoder)
{
    const auto folder = transducerModels();
    const auto model = Transducer::Model::load(folder, false);
    // The reference decoded the first item of the encoder's batch.
    const auto reference = OstrelTests::readValue(folder + "/encoder.out0.pb");
    const auto lengths = OstrelTests::readValue(folder + "/encoder.out1.pb");
    Transducer::Model::Encoded encoded;
    encoded.dimension = reference.shape[1];
    encoded.frames = lengths.i[0];
    const auto stored = reference.shape[2];
    for (std::int64_t d = 0; d < encoded.dimension; ++d)
        encoded.values.insert(encoded.values.end(), reference.f.begin() + d * stored, reference.f.begin() + d * stored + encoded.frames);
    std::vector<Transducer::Token> expected;
    std::ifstream lines(folder + "/tokens.txt");
    for (Transducer::Token t; lines >> t.id >> t.frame >> t.duration;)
        expected.push_back(t);
    ASSERT_FALSE(expected.empty());
    const auto tokens = model->decode(encoded);
    ASSERT_EQ(tokens.size(), expected.size());
    for (std::size_t k = 0; k < tokens.size(); ++k)
        EXPECT_EQ(tokens[k], expected[k]) << "token " << k;
}

TEST(TransducerReplica, RefusesAFolderWithoutItsFiles)
{
    QTemporaryDir empty;
    EXPECT_THROW(Transducer::Model::load(empty.path().toStdString(), true), std::runtime_error);
    const auto folder = transducerModels();
    QTemporaryDir partial;
    std::filesystem::copy_file(folder + "/vocab.txt", partial.filePath("vocab.txt").toStdString());
    std::filesystem::copy_file(folder + "/encoder-model.onnx", partial.filePath("encoder-model.onnx").toStdString());
    try {
        Transducer::Model::load(partial.path().toStdString(), false);
        ADD_FAILURE() << "a folder without the decoder-joint was taken";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("decoder_joint-model.onnx"), std::string::npos) << e.what();
    }
}

// Pieces to words: the word mark starts a word, pieces without it continue
// one, times run from the first piece's frame to the end of the last.
TEST(TransducerWords, PiecesBecomeWordsWithTheirTimes)
{
    const auto folder = transducerModels();
    const auto model = Transducer::Model::load(folder, false);
    const auto& vocabulary = model->vocabulary();
    // The replica's vocabulary marks every third piece as a word's start.
    ASSERT_EQ(vocabulary[0].rfind("\xE2\x96\x81", 0), 0u);
    ASSERT_NE(vocabulary[1].rfind("\xE2\x96\x81", 0), 0u);
    const auto words = model->words({ { 0, 2, 1 }, { 1, 3, 2 }, { 3, 10, 0 }, { model->blank(), 11, 1 } }, 30.0);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].text, vocabulary[0].substr(3) + vocabulary[1]);
    EXPECT_DOUBLE_EQ(words[0].start, 30.0 + 2 * 0.08);
    EXPECT_DOUBLE_EQ(words[0].end, 30.0 + 5 * 0.08);
    EXPECT_EQ(words[1].text, vocabulary[3].substr(3));
    // A duration of 0 still gives the word one frame.
    EXPECT_NEAR(words[1].end - words[1].start, 0.08, 1e-9);
}

// The windows of a long recording meet in the middle of their overlap: a
// word both heard is taken once, though they place it a frame apart on
// either side of the cut, and a word only the later window placed before
// the cut is not lost.
TEST(TransducerWords, SeamsNeitherDropNorRepeatWords)
{
    struct Case {
        const char* name;
        std::vector<Word> before, after;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        { "the same word on either side of the cut",
            { { "one", 26.5, 27.2 }, { "two", 27.96, 28.4 }, { "three", 28.5, 28.9 } },
            { { "two", 28.04, 28.4 }, { "three", 28.5, 28.9 }, { "four", 29.1, 29.5 } },
            { "one", "two", "three", "four" } },
        { "a word the earlier window placed after the cut",
            { { "one", 26.5, 27.2 }, { "two", 28.04, 28.4 } },
            { { "two", 27.96, 28.4 }, { "three", 28.5, 28.9 } },
            { "one", "two", "three" } },
        { "nothing heard before the seam",
            {},
            { { "one", 27.0, 27.5 }, { "two", 28.5, 28.9 } },
            { "one", "two" } },
    };
    for (const auto& c : cases) {
        auto kept = c.before;
        Transducer::appendAcrossSeam(kept, c.after, 28.0);
        std::vector<std::string> texts;
        for (const auto& w : kept)
            texts.push_back(w.text);
        EXPECT_EQ(texts, c.expected) << c.name;
    }
}

// A recording longer than one window runs window by window: progress after
// each, and words in order inside the recording.
TEST(TransducerReplica, LongRecordingRunsInWindows)
{
    const auto model = Transducer::Model::load(transducerModels(), true);
    std::vector<float> samples(std::size_t(16000 * 65));
    std::uint32_t seed = 1;
    for (auto& s : samples) {
        seed = seed * 1664525u + 1013904223u;
        s = float(std::int32_t(seed >> 8) % 2000) / 20000.0f;
    }
    std::vector<double> progress;
    const auto words = model->transcribe(samples, [&](double p) {
        progress.push_back(p);
        return true;
    });
    ASSERT_EQ(progress.size(), 3u); // windows from 0, 26 and 52 s
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    ASSERT_FALSE(words.empty());
    for (std::size_t k = 0; k < words.size(); ++k) {
        EXPECT_GE(words[k].start, 0.0);
        EXPECT_LE(words[k].end, 65.0 + 0.08);
        if (k > 0) {
            EXPECT_LE(words[k - 1].start, words[k].start) << "word " << k;
        }
    }
    EXPECT_GT(words.back().start, 52.0);

    // Told to stop after the first window, it stops there.
    int windows = 0;
    const auto first = model->transcribe(samples, [&](double) { return ++windows < 1; });
    EXPECT_EQ(windows, 1);
    ASSERT_FALSE(first.empty());
    EXPECT_LE(first.back().start, 30.0);
}

void compareFeatures(const std::vector<std::int16_t>& pcm)
{
    QTemporaryDir dir;
    const auto wav = dir.filePath("audio.wav").toStdString();
    OstrelTests::writeFile(wav, OstrelTests::wavFile(OstrelTests::WavSpec(), OstrelTests::pcm16(pcm)));
    const auto reference = dir.filePath("features.pb").toStdString();
    ASSERT_EQ(OstrelTests::runProgram("/usr/bin/python3 " OSTREL_TRANSDUCER_SCRIPT " features " + wav + " " + reference), 0);
    const auto expected = OstrelTests::readValue(reference);
    const auto samples = convertIntegerToFloatAudio(pcm);
    const auto features = Transducer::melFeatures(samples.data(), samples.size());
    ASSERT_EQ(expected.shape, (std::vector<std::int64_t> { Transducer::melBands, features.frames }));
    float worst = 0;
    std::size_t at = 0;
    for (std::size_t k = 0; k < expected.f.size(); ++k)
        if (std::fabs(features.values[k] - expected.f[k]) > worst) {
            worst = std::fabs(features.values[k] - expected.f[k]);
            at = k;
        }
    EXPECT_LT(worst, 1e-3f) << "band " << at / std::size_t(features.frames) << " frame " << at % std::size_t(features.frames);
}

TEST(TransducerFeatures, SpeechMatchesTorchaudio)
{
    if (QStandardPaths::findExecutable(QStringLiteral("text2wave")).isEmpty())
        GTEST_SKIP() << "festival is not installed";
    QTemporaryDir dir;
    const auto text = dir.filePath("sentence.txt").toStdString();
    const auto raw = dir.filePath("raw.wav").toStdString();
    const auto path = dir.filePath("sentence.wav").toStdString();
    OstrelTests::writeFile(text, { 'S', 'e', 'v', 'e', 'n', ' ', 'p', 'l', 'u', 'm', 's', ',', ' ', 'p', 'l', 'e', 'a', 's', 'e', '.' });
    ASSERT_EQ(OstrelTests::runProgram("text2wave -eval \"(voice_cmu_us_slt_arctic_hts)\" -o " + raw + " " + text), 0);
    ASSERT_EQ(OstrelTests::runProgram("ffmpeg -v error -y -i " + raw + " -ar 16000 -ac 1 -c:a pcm_s16le " + path), 0);
    compareFeatures(readWav(path).samples);
}

// Silence, and a hiss of a least significant bit or two, where the log's
// guard and the spread's guard decide the features; and a length that is no
// multiple of the hop.
TEST(TransducerFeatures, SilenceAndHissMatchTorchaudio)
{
    compareFeatures(std::vector<std::int16_t>(16000 + 77, 0));
    std::vector<std::int16_t> hiss(16000 * 2 + 5);
    std::uint32_t seed = 9;
    for (auto& s : hiss) {
        seed = seed * 1664525u + 1013904223u;
        s = std::int16_t(int(seed >> 30) - 2);
    }
    compareFeatures(hiss);
}

} // namespace
