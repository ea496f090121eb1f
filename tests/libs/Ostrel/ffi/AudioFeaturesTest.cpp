#include "ostrel_ffi/Operations.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace OstrelFfi;

namespace {

TEST(ConvertIntegerToFloatAudio, DividesBy32768)
{
    const std::vector<std::pair<std::int16_t, float>> cases = {
        { -32768, -1.0f }, { 0, 0.0f }, { 16384, 0.5f }, { 32767, 0.999969482421875f }, { -1, -1.0f / 32768 },
    };
    std::vector<std::int16_t> in;
    for (const auto& c : cases)
        in.push_back(c.first);
    const auto out = convertIntegerToFloatAudio(in);
    ASSERT_EQ(out.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(out[i], cases[i].second) << "sample " << cases[i].first;
}

TEST(ComputeFbank, RowsAreWholeFramesOf400EveryHundredSixty)
{
    const std::vector<std::pair<std::size_t, int>> cases = { { 400, 1 }, { 559, 1 }, { 560, 2 }, { 16000, 98 } };
    for (const auto& [samples, rows] : cases) {
        std::vector<float> audio(samples);
        for (std::size_t i = 0; i < samples; ++i)
            audio[i] = 0.1f * std::sin(0.05f * float(i));
        const auto fbank = computeFbank(audio);
        EXPECT_EQ(fbank.rows, rows) << samples << " samples";
        EXPECT_EQ(fbank.cols, 80);
        EXPECT_EQ(fbank.frames.size(), std::size_t(rows) * 80);
    }
}

TEST(ComputeFbank, FewerThanOneFrameIsAFailure)
{
    try {
        computeFbank(std::vector<float>(399, 0.1f));
        FAIL();
    } catch (const Failure& e) {
        EXPECT_STREQ(e.what(), "The frames array is empty. No features to compute.");
    }
}

TEST(ComputeFbank, EveryBinIsCentredOnItsMean)
{
    std::vector<float> audio(4000);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.3f * std::sin(0.002f * float(i * i) / 100.0f);
    const auto fbank = computeFbank(audio);
    for (int m = 0; m < 80; ++m) {
        double sum = 0;
        for (int f = 0; f < fbank.rows; ++f)
            sum += fbank.frames[std::size_t(f) * 80 + std::size_t(m)];
        EXPECT_NEAR(sum / fbank.rows, 0.0, 1e-4) << "bin " << m;
    }
}

TEST(ComputeFbank, SilenceGivesTheFloorEverywhere)
{
    // log(FLT_EPSILON) in every cell before centring, so all zero after.
    const auto fbank = computeFbank(std::vector<float>(1000, 0.0f));
    for (float v : fbank.frames)
        EXPECT_EQ(v, 0.0f);
}

} // namespace
