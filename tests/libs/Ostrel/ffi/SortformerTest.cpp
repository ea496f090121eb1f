#include "Fixtures.h"
#include "Model.h"

#include "ostrel_ffi/Operations.h"
#include "ostrel_sortformer/Sortformer.h"
#include "ostrel_transducer/Transducer.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

// The streaming speaker model on a replica of the published step export (a
// small pre-encoder, FastConformer, Transformer and speaker head from
// PyTorch, random weights, exported as the real one is) against PyTorch
// itself, and the streaming loop with its speaker cache against a plain
// loop written in Python over the PyTorch replica.

using namespace OstrelFfi;

namespace {

const char* const presetNames[] = { "default", "lowLatency", "highLatency" };

Sortformer::Preset preset(const std::string& name)
{
    Sortformer::Preset p;
    if (name == "lowLatency") {
        p.fifoLength = 188;
        p.speakerCacheUpdatePeriod = 144;
    } else if (name == "highLatency") {
        p.chunkLength = 340;
        p.rightContext = 40;
        p.speakerCacheUpdatePeriod = 340;
    }
    return p;
}

std::string sortformerModels()
{
    return OstrelTests::scriptFixture("sortformer", "models {out}", OSTREL_SORTFORMER_SCRIPT);
}

float worstDifference(const std::vector<float>& actual, const std::vector<float>& expected)
{
    if (actual.size() != expected.size())
        return INFINITY;
    float worst = 0;
    for (std::size_t k = 0; k < expected.size(); ++k)
        worst = std::max(worst, std::fabs(actual[k] - expected[k]));
    return worst;
}

// One step at each preset's chunk size (its chunk with both contexts), on a
// speaker cache and a FIFO that are not full, so that the lengths decide
// which frames the step joins.
TEST(SortformerReplica, StepMatchesPyTorchAtEveryPreset)
{
    const auto folder = sortformerModels();
    const auto model = Sortformer::StepModel::load(folder + "/sortformer-step.onnx");
    for (const std::string name : presetNames) {
        SCOPED_TRACE(name);
        std::vector<Onnx::Value> in;
        for (int i = 0; i < 6; ++i)
            in.push_back(OstrelTests::readValue(folder + "/" + name + ".in" + std::to_string(i) + ".pb"));
        const auto p = preset(name);
        ASSERT_EQ(in[0].shape[1], (p.leftContext + p.chunkLength + p.rightContext) * Sortformer::subsampling);
        const auto out = model->run(in[0].f.data(), in[0].shape[1], in[2].f.data(), in[2].shape[1], in[3].i[0],
            in[4].f.data(), in[4].shape[1], in[5].i[0]);
        const auto preds = OstrelTests::readValue(folder + "/" + name + ".out0.pb");
        const auto embs = OstrelTests::readValue(folder + "/" + name + ".out1.pb");
        EXPECT_EQ(out.predFrames, preds.shape[1]);
        EXPECT_LT(worstDifference(out.preds, std::vector<float>(preds.f.begin(), preds.f.end())), 1e-4f);
        EXPECT_EQ(out.embFrames, embs.shape[1]);
        EXPECT_LT(worstDifference(out.embs, std::vector<float>(embs.f.begin(), embs.f.end())), 1e-4f);
        EXPECT_EQ(out.embLength, OstrelTests::readValue(folder + "/" + name + ".out2.pb").i.at(0));
    }
}

TEST(SortformerReplica, MissingModelIsReported)
{
    try {
        Sortformer::StepModel::load("/nonexistent/sortformer-step.onnx");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos);
    }
}

// Two festival voices taking turns for two minutes: one as it is, one
// pitched down, with pauses between turns. Made once per build folder.
std::string twoVoices()
{
    const std::string path = OSTREL_FIXTURE_DIR "/two-voices.wav";
    if (QFileInfo::exists(QString::fromStdString(path)))
        return path;
    const std::string dir = OSTREL_FIXTURE_DIR "/two-voices";
    const char* const lines[] = {
        "Good morning. Shall we go through the plans for the garden before the rain comes in this afternoon?",
        "Yes, I would like that. The roses along the fence need pruning, and the path wants new gravel.",
        "The apple tree by the shed is older than the house, so we should leave it where it stands.",
        "Agreed. But the hedge at the back has grown over the gate, and nobody can get through it now.",
        "Then that comes first. After the hedge, the beds by the kitchen window, and then the pond.",
        "The pond is full of leaves again. I think the pump stopped working some time in October.",
        "I will order a new pump today. Do you remember the name of the shop near the station?",
        "It was the hardware shop on the corner, with the green door and the bicycles outside.",
        "Right. And the seeds for spring, beans, peas and carrots, as we had them last year?",
        "Last year the carrots were small. Let us try a sunnier bed for them, nearer the wall.",
        "Good idea. I will write it all down, and we can start with the hedge on Saturday.",
        "Saturday suits me. I will bring the long shears and the ladder from my brother's house.",
    };
    std::ostringstream script;
    script << "set -e; mkdir -p " << dir << "; cd " << dir << "; : > list.txt; ";
    // Each line twice over, the voices swapped the second time.
    const int count = int(std::size(lines));
    for (int i = 0; i < 2 * count; ++i) {
        const auto n = std::to_string(i);
        script << "printf '%s' \"" << lines[i % count] << "\" > t" << n << ".txt; "
               << "text2wave -eval \"(voice_cmu_us_slt_arctic_hts)\" -o r" << n << ".wav t" << n << ".txt; "
               << "ffmpeg -v error -y -i r" << n << ".wav -af \""
               << ((i + i / count) % 2 ? "asetrate=48000*0.72,aresample=16000,atempo=1.39," : "aresample=16000,")
               << "apad=pad_dur=1.5\" -ar 16000 -ac 1 -c:a pcm_s16le s" << n << ".wav; "
               << "echo \"file 's" << n << ".wav'\" >> list.txt; ";
    }
    script << "ffmpeg -v error -y -f concat -safe 0 -i list.txt -c:a pcm_s16le -f wav " << path << ".part; mv "
           << path << ".part " << path;
    std::ofstream(dir + ".sh") << script.str();
    EXPECT_EQ(OstrelTests::runProgram("bash " + dir + ".sh"), 0);
    return path;
}

std::vector<Sortformer::Turn> readTurns(const std::string& path)
{
    std::ifstream in(path);
    std::vector<Sortformer::Turn> turns;
    for (Sortformer::Turn t; in >> t.speaker >> t.startFrame >> t.endFrame;)
        turns.push_back(t);
    return turns;
}

// Over the reference's own features, so that the loop alone is compared:
// every frame's activity, and the turns, equal at each preset; the speaker
// cache fills and is compressed many times over two minutes.
TEST(SortformerStreaming, LoopMatchesPythonReferenceAtEveryPreset)
{
    if (QStandardPaths::findExecutable(QStringLiteral("text2wave")).isEmpty())
        GTEST_SKIP() << "festival is not installed";
    const auto models = sortformerModels();
    const auto wav = twoVoices();
    ASSERT_GT(readWav(wav).samples.size(), 120u * 16000u);
    const auto folder = OstrelTests::scriptFixture("sortformer-stream", "stream " + wav + " {out}", OSTREL_SORTFORMER_SCRIPT);
    const auto model = Sortformer::StepModel::load(models + "/sortformer-step.onnx");
    const auto features = OstrelTests::readValue(folder + "/features.pb");
    ASSERT_EQ(features.shape[0], Sortformer::melBands);
    const auto frames = features.shape[1];
    for (const std::string name : presetNames) {
        SCOPED_TRACE(name);
        std::int64_t chunks = 0, lastDone = 0;
        const auto activity = Sortformer::stream(*model, features.f.data(), frames, preset(name),
            [&](std::int64_t done, std::int64_t total, std::int64_t count) {
                EXPECT_EQ(total, frames);
                EXPECT_GT(done, lastDone);
                lastDone = done;
                chunks = count;
                return true;
            });
        EXPECT_EQ(lastDone, frames);
        const auto p = preset(name);
        EXPECT_EQ(chunks, (frames + p.chunkLength * 8 - 1) / (p.chunkLength * 8));
        const auto expected = OstrelTests::readValue(folder + "/" + name + ".probs.pb");
        ASSERT_EQ(activity.frames, expected.shape[0]);
        int flipped = 0;
        for (std::size_t k = 0; k < expected.f.size(); ++k)
            flipped += (activity.values[k] > 0.5f) != (expected.f[k] > 0.5f);
        EXPECT_EQ(flipped, 0);
        EXPECT_LT(worstDifference(activity.values, std::vector<float>(expected.f.begin(), expected.f.end())), 1e-3f);
        std::vector<Sortformer::Turn> turns;
        for (const auto& speaker : Sortformer::turns(activity))
            turns.insert(turns.end(), speaker.begin(), speaker.end());
        const auto expectedTurns = readTurns(folder + "/" + name + ".turns.txt");
        EXPECT_FALSE(expectedTurns.empty());
        EXPECT_EQ(turns, expectedTurns);
    }
}

// The front end the streaming model takes: the transducer's logs without
// their normalisation, against the reference's features of the same file.
TEST(SortformerStreaming, FeaturesAreTheUnnormalisedLogs)
{
    if (QStandardPaths::findExecutable(QStringLiteral("text2wave")).isEmpty())
        GTEST_SKIP() << "festival is not installed";
    const auto wav = twoVoices();
    const auto folder = OstrelTests::scriptFixture("sortformer-stream", "stream " + wav + " {out}", OSTREL_SORTFORMER_SCRIPT);
    const auto expected = OstrelTests::readValue(folder + "/features.pb");
    const auto samples = convertIntegerToFloatAudio(readWav(wav).samples);
    const auto features = Transducer::melFeatures(samples.data(), samples.size(), Transducer::Normalisation::none);
    ASSERT_EQ(features.frames, expected.shape[1]);
    EXPECT_LT(worstDifference(features.values, std::vector<float>(expected.f.begin(), expected.f.end())), 1e-3f);
}

// A stop asked after the first chunk ends the loop there, with that chunk's
// frames.
TEST(SortformerStreaming, ProgressCanStopTheLoop)
{
    const auto model = Sortformer::StepModel::load(sortformerModels() + "/sortformer-step.onnx");
    std::vector<float> features(std::size_t(Sortformer::melBands * 400), -5.0f);
    int calls = 0;
    const auto activity = Sortformer::stream(*model, features.data(), 400, preset("default"),
        [&](std::int64_t, std::int64_t, std::int64_t) { return ++calls < 1; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(activity.frames, 6);
}

TEST(SortformerTurns, OnsetAndOffsetBoundEachSpeakersTurns)
{
    Sortformer::Activity a;
    // speaker 0: on at 1, off at 3 (0.5 is neither above onset nor below
    // offset), on again to the end; speaker 2 once in the middle.
    const float s0[] = { 0.1f, 0.9f, 0.5f, 0.2f, 0.51f, 0.7f };
    const float s2[] = { 0.0f, 0.0f, 0.8f, 0.0f, 0.0f, 0.0f };
    a.frames = 6;
    a.values.assign(24, 0.0f);
    for (int i = 0; i < 6; ++i) {
        a.values[std::size_t(i * 4)] = s0[i];
        a.values[std::size_t(i * 4 + 2)] = s2[i];
    }
    const auto t = Sortformer::turns(a);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0], (std::vector<Sortformer::Turn> { { 0, 1, 3 }, { 0, 4, 6 } }));
    EXPECT_TRUE(t[1].empty());
    EXPECT_EQ(t[2], (std::vector<Sortformer::Turn> { { 2, 2, 3 } }));
    EXPECT_TRUE(t[3].empty());
}

} // namespace
