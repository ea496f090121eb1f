#include "Fixtures.h"

#include "Model.h"
#include "ostrel_ffi/Operations.h"

#include <gtest/gtest.h>

#include <onnx/onnx_pb.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <tuple>

// Replicas of both model families, exported from PyTorch as the published
// models are, run through our inference and compared with PyTorch's outputs.

namespace {

void expectClose(const OstrelFfi::Tensor& actual, const OstrelFfi::Tensor& expected, float tolerance)
{
    ASSERT_EQ(actual.shape, expected.shape);
    float worst = 0;
    for (std::size_t i = 0; i < expected.data.size(); ++i)
        worst = std::max(worst, std::fabs(actual.data[i] - expected.data[i]) / std::max(1.0f, std::fabs(expected.data[i])));
    EXPECT_LT(worst, tolerance);
}

// The published models' export (opset 14) and later exports of the same
// networks, which spell several operators in their other forms.
const std::vector<std::string> exports = { "", ".opset11", ".opset13", ".opset17" };

std::string exportName(const std::string& suffix)
{
    return suffix.empty() ? "opset14" : suffix.substr(1);
}

class SegmentationReplica : public ::testing::TestWithParam<std::string> { };

TEST_P(SegmentationReplica, MatchesPyTorch)
{
    const auto folder = OstrelTests::modelsFolder();
    auto model = OstrelFfi::Onnx::Model::load(folder + "/segmentation" + GetParam() + ".onnx");
    const auto input = OstrelTests::readTensor(folder + "/segmentation.in.pb");
    const auto expected = OstrelTests::readTensor(folder + "/segmentation.out.pb");
    EXPECT_EQ(expected.shape, (std::vector<std::int64_t> { 1, 589, 7 }));
    const auto outputs = model->run({ { model->inputNames().at(0), input } });
    expectClose(*OstrelFfi::findTensor(outputs, "output"), expected, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Exports, SegmentationReplica, ::testing::ValuesIn(exports),
    [](const auto& info) { return exportName(info.param); });

class EmbeddingReplica : public ::testing::TestWithParam<std::tuple<int, std::string>> { };

TEST_P(EmbeddingReplica, MatchesPyTorch)
{
    const auto folder = OstrelTests::modelsFolder();
    const auto& [count, suffix] = GetParam();
    auto model = OstrelFfi::Onnx::Model::load(folder + "/embedding" + suffix + ".onnx");
    const auto frames = std::to_string(count);
    const auto feats = OstrelTests::readTensor(folder + "/embedding_" + frames + ".in.pb");
    const auto expected = OstrelTests::readTensor(folder + "/embedding_" + frames + ".out.pb");
    EXPECT_EQ(expected.shape, (std::vector<std::int64_t> { 1, 512 }));
    const auto outputs = model->run({ { "feats", feats } });
    expectClose(*OstrelFfi::findTensor(outputs, "embs"), expected, 1e-4f);
}

// 98 frames is one second; segment pooling then covers fewer frames than its
// kernel, which only ceil mode keeps.
INSTANTIATE_TEST_SUITE_P(Frames, EmbeddingReplica,
    ::testing::Combine(::testing::Values(98, 200, 523), ::testing::ValuesIn(exports)),
    [](const auto& info) { return std::to_string(std::get<0>(info.param)) + "_" + exportName(std::get<1>(info.param)); });

// The replicas hold what the published exports hold and earlier replicas
// lacked: the sine filters' negated mirror and the flattened statistics.
TEST(OnnxModels, ReplicasHoldTheOperatorsOfThePublishedExports)
{
    const std::pair<const char*, const char*> expected[] = { { "segmentation.onnx", "Neg" }, { "embedding.onnx", "Flatten" } };
    for (const auto& [file, op] : expected) {
        onnx::ModelProto proto;
        std::ifstream in(OstrelTests::modelsFolder() + "/" + file, std::ios::binary);
        ASSERT_TRUE(proto.ParseFromIstream(&in)) << file;
        const auto& nodes = proto.graph().node();
        EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [op = std::string(op)](const auto& n) { return n.op_type() == op; }))
            << file << " has no " << op;
    }
}

TEST(OnnxModels, EmbeddingExtractorRunsTheRealModel)
{
    OstrelFfi::EmbeddingExtractor extractor(OstrelTests::modelsFolder() + "/embedding.onnx");
    std::vector<std::int16_t> samples(16000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(8000 * std::sin(0.03 * double(i)));
    const auto a = extractor.compute(samples);
    EXPECT_EQ(a.size(), 512u);
    EXPECT_EQ(extractor.compute(samples), a);
}

// A region longer than ten seconds is measured on equal windows of at most
// ten seconds: its embedding is the mean of theirs, each scaled to unit
// length and weighted by its length. Up to ten seconds it is one window.
TEST(OnnxModels, LongRegionsAreMeasuredOnWindowsOfAtMostTenSeconds)
{
    OstrelFfi::EmbeddingExtractor extractor(OstrelTests::modelsFolder() + "/embedding.onnx");
    std::vector<std::int16_t> samples(16000 * 25 + 7);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(6000 * std::sin(0.03 * double(i)) * std::sin(0.00021 * double(i)));
    const auto part = [&](std::size_t from, std::size_t to) {
        return std::vector<std::int16_t>(samples.begin() + std::ptrdiff_t(from), samples.begin() + std::ptrdiff_t(to));
    };
    const auto unit = [](std::vector<float> v) {
        double norm = 0;
        for (float x : v)
            norm += double(x) * double(x);
        for (float& x : v)
            x = float(double(x) / std::sqrt(norm));
        return v;
    };

    const std::vector<float> tenSeconds = extractor.compute(part(0, 160000));
    EXPECT_NE(tenSeconds, unit(tenSeconds)) << "ten seconds are one window, not scaled";

    // Just over ten seconds: two windows of half the length each.
    const std::size_t n = 160001;
    const auto first = unit(extractor.compute(part(0, n / 2)));
    const auto second = unit(extractor.compute(part(n / 2, n)));
    const auto both = extractor.compute(part(0, n));
    ASSERT_EQ(both.size(), first.size());
    for (std::size_t k = 0; k < both.size(); ++k)
        EXPECT_NEAR(both[k], (first[k] * float(n / 2) + second[k] * float(n - n / 2)) / float(n), 1e-5f) << k;

    // 25 s: three windows of a third each.
    const auto all = extractor.compute(samples);
    std::vector<double> expected(all.size(), 0.0);
    for (std::size_t w = 0; w < 3; ++w) {
        const auto from = samples.size() * w / 3, to = samples.size() * (w + 1) / 3;
        const auto e = unit(extractor.compute(part(from, to)));
        for (std::size_t k = 0; k < e.size(); ++k)
            expected[k] += double(e[k]) * double(to - from) / double(samples.size());
    }
    for (std::size_t k = 0; k < all.size(); ++k)
        EXPECT_NEAR(all[k], expected[k], 1e-5) << k;
}

// An energy-threshold segmentation graph over tones and silences: the spans
// come back where the tones are, within one frame.
TEST(OnnxModels, EnergyGraphFindsTheTones)
{
    const std::vector<std::pair<double, double>> tones = { { 1.0, 3.0 }, { 5.5, 6.25 }, { 9.0, 12.0 } };
    std::vector<std::int16_t> samples(16000 * 14, 0);
    for (const auto& [from, to] : tones)
        for (auto i = std::size_t(from * 16000); i < std::size_t(to * 16000); ++i)
            samples[i] = std::int16_t(std::lround(297.0 * std::sin(2 * M_PI * 440.0 * double(i) / 16000.0)));
    const auto segments = OstrelFfi::segment(samples, 16000, OstrelTests::modelsFolder() + "/energy.onnx");
    ASSERT_EQ(segments.size(), tones.size());
    const double frame = 270.0 / 16000.0;
    for (std::size_t k = 0; k < tones.size(); ++k) {
        EXPECT_NEAR(segments[k].start, tones[k].first, frame) << "span " << k;
        EXPECT_NEAR(segments[k].end, tones[k].second, frame) << "span " << k;
    }
}

} // namespace
