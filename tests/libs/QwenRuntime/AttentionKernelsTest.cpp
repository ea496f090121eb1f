#include "AttentionKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace AttentionKernels = QwenRuntime::Detail::AttentionKernels;
using AttentionKernels::InstructionSet;

namespace {

struct AttentionCase {
    InstructionSet set;
    int queries, width, count;
};

void PrintTo(const AttentionCase& c, std::ostream* os)
{
    *os << WhisperRuntime::Detail::Kernels::featureNames(c.set) << ", " << c.queries << " queries of " << c.width
        << " over " << c.count << " positions";
}

class QwenAttention : public ::testing::TestWithParam<AttentionCase> { };

} // namespace

// Every version of a key and value head's attention against the exact
// softmax-weighted sums, with rows lying apart in a cache as the decoder's
// do (other heads' values between them, NaN here so that reading them shows).
TEST_P(QwenAttention, MatchesTheExactWeightedSums)
{
    const AttentionCase c = GetParam();
    const AttentionKernels::Attend version = AttentionKernels::attendFor(c.set);
    if (!version)
        GTEST_SKIP() << "this processor lacks " << WhisperRuntime::Detail::Kernels::featureNames(c.set);
    const int stride = c.width * 3;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> keys(std::size_t(c.count) * stride, NAN), values(keys.size(), NAN);
    for (int j = 0; j < c.count; ++j)
        for (int i = 0; i < c.width; ++i) {
            keys[std::size_t(j * stride + c.width + i)] = 2.0f * uniform(random);
            values[std::size_t(j * stride + c.width + i)] = uniform(random);
        }
    std::vector<float> query(std::size_t(c.queries) * c.width);
    for (float& v : query)
        v = 2.0f * uniform(random);
    const float scale = 1.0f / std::sqrt(float(c.width));
    std::vector<float> scores(std::size_t(c.queries) * c.count), out(query.size() + 1, -12345.0f);
    version(query.data(), c.queries, keys.data() + c.width, values.data() + c.width, stride, c.count, c.width, scale,
        scores.data(), out.data());

    for (int r = 0; r < c.queries; ++r) {
        std::vector<double> weights(std::size_t(c.count));
        double largest = -1e300, total = 0;
        for (int j = 0; j < c.count; ++j) {
            double dot = 0;
            for (int i = 0; i < c.width; ++i)
                dot += double(query[std::size_t(r * c.width + i)]) * keys[std::size_t(j * stride + c.width + i)];
            weights[std::size_t(j)] = dot * scale;
            largest = std::max(largest, weights[std::size_t(j)]);
        }
        for (double& w : weights)
            total += w = std::exp(w - largest);
        for (int i = 0; i < c.width; ++i) {
            double exact = 0;
            for (int j = 0; j < c.count; ++j)
                exact += weights[std::size_t(j)] / total * values[std::size_t(j * stride + c.width + i)];
            ASSERT_NEAR(out[std::size_t(r * c.width + i)], exact, 2e-5) << "query " << r << ", value " << i;
        }
    }
    EXPECT_EQ(out.back(), -12345.0f);
}

namespace {

std::vector<AttentionCase> attentionCases()
{
    // Groups of one to four queries (odd ones leave a single query after the
    // pairs), the widths with kernels of their own and one without, and
    // from one position to a long cache.
    const std::vector<AttentionCase> shapes{{InstructionSet::Portable, 1, 128, 1}, {InstructionSet::Portable, 2, 128, 7},
        {InstructionSet::Portable, 3, 64, 33}, {InstructionSet::Portable, 4, 128, 300},
        {InstructionSet::Portable, 2, 96, 17}, {InstructionSet::Portable, 1, 40, 5}};
    std::vector<AttentionCase> cases;
    for (const auto set : {InstructionSet::Portable, InstructionSet::Avx2, InstructionSet::Avx512})
        for (AttentionCase c : shapes) {
            c.set = set;
            cases.push_back(c);
        }
    return cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(EveryVersion, QwenAttention, ::testing::ValuesIn(attentionCases()));
