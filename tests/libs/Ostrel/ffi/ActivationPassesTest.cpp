#include "Dispatch.h"
#include "Kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

// Every version of the vectorised activation and normalisation passes the processor runs,
// not only the one it is given, against double precision: lengths that
// leave vectors partly filled, and values out to where the exponential
// overflows.

using namespace OstrelFfi::Onnx;

namespace {

class ActivationPasses : public ::testing::TestWithParam<KernelSet> { };

std::vector<float> spread(std::size_t n, float range, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-range, range);
    std::vector<float> v(n);
    for (auto& x : v)
        x = value(random);
    return v;
}

TEST_P(ActivationPasses, SigmoidMatchesDoublePrecision)
{
    const auto pass = Kernels::sigmoidFor(GetParam());
    if (!pass)
        GTEST_SKIP() << "this processor, or the ceiling, rules out " << kernelSetName(GetParam());
    const float infinity = std::numeric_limits<float>::infinity();
    for (const std::size_t n : { 1, 15, 16, 17, 33, 1000 }) {
        auto x = spread(n, 12.0f, unsigned(n));
        if (n > 5) {
            x[1] = 95.0f;
            x[2] = -95.0f;
            x[3] = infinity;
            x[4] = -infinity;
            x[5] = 0.0f;
        }
        std::vector<float> y(n, -1.0f);
        pass(x.data(), std::int64_t(n), y.data());
        for (std::size_t k = 0; k < n; ++k) {
            const double expected = 1.0 / (1.0 + std::exp(-double(x[k])));
            ASSERT_NEAR(y[k], expected, 2e-7 + 1e-6 * expected) << "sigmoid(" << x[k] << "), " << n << " values";
        }
    }
    std::vector<float> x(17, std::numeric_limits<float>::quiet_NaN()), y(17);
    pass(x.data(), 17, y.data());
    for (float v : y)
        EXPECT_TRUE(std::isnan(v));
}

TEST_P(ActivationPasses, SoftmaxRowMatchesDoublePrecision)
{
    const auto pass = Kernels::softmaxRowFor(GetParam());
    if (!pass)
        GTEST_SKIP() << "this processor, or the ceiling, rules out " << kernelSetName(GetParam());
    for (const std::size_t n : { 1, 5, 16, 17, 126, 301 }) {
        auto x = spread(n, 20.0f, unsigned(n) + 7);
        // A masked score, as attention gives the padding.
        x[n / 2] = -10000.0f;
        std::vector<float> y(n, -1.0f);
        pass(x.data(), std::int64_t(n), y.data());
        double top = -1e30, sum = 0;
        for (float v : x)
            top = std::max(top, double(v));
        for (float v : x)
            sum += std::exp(double(v) - top);
        for (std::size_t k = 0; k < n; ++k) {
            const double expected = std::exp(double(x[k]) - top) / sum;
            ASSERT_NEAR(y[k], expected, 1e-7 + 2e-6 * expected) << "element " << k << " of " << n;
        }
    }
}

TEST_P(ActivationPasses, LayerNormalisationMatchesDoublePrecision)
{
    const auto pass = Kernels::layerNormRowFor(GetParam());
    if (!pass)
        GTEST_SKIP() << "this processor, or the ceiling, rules out " << kernelSetName(GetParam());
    for (const std::size_t n : { 1, 7, 16, 31, 1024 }) {
        // A row far from zero, where the spread must come from the mean.
        auto x = spread(n, 3.0f, unsigned(n) + 11);
        for (auto& v : x)
            v += 100.0f;
        const auto scale = spread(n, 2.0f, unsigned(n) + 12), bias = spread(n, 1.0f, unsigned(n) + 13);
        std::vector<float> y(n, -1.0f);
        pass(x.data(), std::int64_t(n), scale.data(), bias.data(), 1e-5f, y.data());
        double mean = 0, variance = 0;
        for (float v : x)
            mean += v;
        mean /= double(n);
        for (float v : x)
            variance += (v - mean) * (v - mean);
        variance /= double(n);
        for (std::size_t k = 0; k < n; ++k) {
            const double expected = (x[k] - mean) / std::sqrt(variance + 1e-5) * scale[k] + bias[k];
            ASSERT_NEAR(y[k], expected, 2e-4 * (1.0 + std::fabs(expected))) << "element " << k << " of " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, ActivationPasses,
    ::testing::Values(KernelSet::Portable, KernelSet::Avx2, KernelSet::Avx512), [](const auto& info) {
        return info.param == KernelSet::Avx512 ? "Avx512" : info.param == KernelSet::Avx2 ? "Avx2" : "Portable";
    });

} // namespace
