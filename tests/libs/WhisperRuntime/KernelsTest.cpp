#include "Kernels.h"
#include "Half.h"
#include "MatMul.h"
#include "Quantized.h"
#include "ThreadPool.h"
#include "Transformer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

using namespace WhisperRuntime::Detail;

namespace {

std::vector<float> randomValues(std::size_t count, unsigned seed, float scale = 1.0f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-scale, scale);
    std::vector<float> values(count);
    for (auto& v : values)
        v = uniform(random);
    return values;
}

// Lengths around the vector width, to reach every tail of the kernels.
const std::vector<int> lengths{1, 7, 8, 9, 31, 33, 64, 100, 1500};

TEST(WhisperKernels, LayerNormMatchesTheDefinition)
{
    for (int n : lengths) {
        const auto x = randomValues(std::size_t(n), 1, 3.0f);
        auto weight = randomValues(std::size_t(n), 2);
        const auto bias = randomValues(std::size_t(n), 3);
        std::vector<float> y(static_cast<std::size_t>(n));
        Kernels::layerNorm(x.data(), y.data(), n, weight.data(), bias.data());

        double mean = 0, variance = 0;
        for (float v : x)
            mean += v;
        mean /= n;
        for (float v : x)
            variance += (v - mean) * (v - mean);
        variance /= n;
        for (int i = 0; i < n; ++i) {
            const double expected = (x[std::size_t(i)] - mean) / std::sqrt(variance + 1e-5) * weight[std::size_t(i)]
                + bias[std::size_t(i)];
            ASSERT_NEAR(y[std::size_t(i)], expected, 1e-4) << "n " << n << " i " << i;
        }
    }
}

TEST(WhisperKernels, LayerNormWorksInPlace)
{
    auto x = randomValues(64, 4);
    const std::vector<float> weight(64, 1.0f), bias(64, 0.0f);
    std::vector<float> separate(64);
    Kernels::layerNorm(x.data(), separate.data(), 64, weight.data(), bias.data());
    Kernels::layerNorm(x.data(), x.data(), 64, weight.data(), bias.data());
    EXPECT_EQ(x, separate);
}

TEST(WhisperKernels, SoftmaxMatchesTheDefinitionAndIgnoresMaskedEntries)
{
    for (int n : lengths) {
        auto x = randomValues(std::size_t(n), 5, 20.0f);
        if (n > 3) {
            x[1] = -std::numeric_limits<float>::infinity();
            x[std::size_t(n - 1)] = -std::numeric_limits<float>::infinity();
        }
        std::vector<double> expected(static_cast<std::size_t>(n));
        double maximum = -INFINITY, sum = 0;
        for (float v : x)
            maximum = std::max(maximum, double(v));
        for (int i = 0; i < n; ++i)
            sum += expected[std::size_t(i)] = std::exp(double(x[std::size_t(i)]) - maximum);
        Kernels::softmax(x.data(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(x[std::size_t(i)], expected[std::size_t(i)] / sum, 2e-6) << "n " << n << " i " << i;
    }
    std::vector<float> allMasked(9, -std::numeric_limits<float>::infinity());
    Kernels::softmax(allMasked.data(), 9);
    for (float v : allMasked)
        EXPECT_EQ(v, 0.0f);
}

class WhisperColumnSoftmax : public ::testing::TestWithParam<Kernels::InstructionSet> { };

// The softmax kept running over blocks of rows, as the encoder's attention
// uses it: weighted sums of one value per row, rescaled by `shrink` when a
// later block raises a column's maximum, must end as the whole column's
// softmax-weighted sum. Column counts around the vector width; masked
// entries (-infinity) in the first block, a column masked for the whole
// first block, and one masked throughout, which must end with nothing
// weighed.
TEST_P(WhisperColumnSoftmax, MatchesTheWholeColumnsSoftmax)
{
    const auto version = Kernels::exponentiateColumnsFor(GetParam());
    if (!version)
        GTEST_SKIP() << "this processor lacks " << Kernels::featureNames(GetParam());
    const float masked = -std::numeric_limits<float>::infinity();
    for (const int columns : {1, 7, 8, 9, 17, 96}) {
        const int rows = 40, stride = columns + 3;
        // Later rows reach higher, so later blocks raise the maxima.
        auto x = randomValues(std::size_t(rows) * stride, 21, 4.0f);
        for (int r = 0; r < rows; ++r)
            for (int j = 0; j < columns; ++j)
                x[std::size_t(r) * stride + j] += 0.5f * float(r);
        for (int j = 0; j < columns; j += 3)
            x[std::size_t(j % 5) * stride + j] = masked;
        if (columns > 2)
            for (int r = 0; r < 5; ++r)
                x[std::size_t(r) * stride + 1] = masked;
        const int allMasked = columns - 1;
        if (columns > 1)
            for (int r = 0; r < rows; ++r)
                x[std::size_t(r) * stride + allMasked] = masked;
        const auto values = randomValues(std::size_t(rows), 22);
        const auto original = x;

        const auto width = std::size_t(columns);
        std::vector<float> maximum(width, masked), total(width, 0.0f), shrink(width, 0.0f), weighted(width, 0.0f);
        for (const auto& [from, count] : {std::pair{0, 5}, {5, 1}, {6, 13}, {19, 21}}) {
            float* block = x.data() + std::size_t(from) * stride;
            version(block, count, columns, stride, maximum.data(), total.data(), shrink.data());
            for (int j = 0; j < columns; ++j) {
                weighted[std::size_t(j)] *= shrink[std::size_t(j)];
                for (int r = 0; r < count; ++r)
                    weighted[std::size_t(j)] += block[std::size_t(r) * stride + j] * values[std::size_t(from + r)];
            }
        }

        for (int j = 0; j < columns; ++j) {
            double largest = -INFINITY, sum = 0, expected = 0;
            for (int r = 0; r < rows; ++r)
                largest = std::max(largest, double(original[std::size_t(r) * stride + j]));
            ASSERT_EQ(maximum[std::size_t(j)], float(largest)) << "columns " << columns << " column " << j;
            if (columns > 1 && j == allMasked) {
                EXPECT_EQ(total[std::size_t(j)], 0.0f);
                EXPECT_EQ(weighted[std::size_t(j)], 0.0f);
                continue;
            }
            for (int r = 0; r < rows; ++r) {
                const double e = std::exp(double(original[std::size_t(r) * stride + j]) - largest);
                sum += e;
                expected += e * values[std::size_t(r)];
            }
            ASSERT_NEAR(total[std::size_t(j)], sum, 1e-5 * sum) << "columns " << columns << " column " << j;
            ASSERT_NEAR(weighted[std::size_t(j)] / total[std::size_t(j)], expected / sum, 1e-5)
                << "columns " << columns << " column " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, WhisperColumnSoftmax,
    ::testing::Values(Kernels::InstructionSet::Portable, Kernels::InstructionSet::Avx2,
        Kernels::InstructionSet::Avx512));

// What the kernels dispatch to, in one number a process can exit with.
int dispatchCode(Kernels::InstructionSet set, bool vnni, bool avx2Quantized)
{
    return int(set) * 4 + int(vnni) * 2 + int(avx2Quantized);
}

int currentDispatchCode()
{
    return dispatchCode(Kernels::instructionSet(), quantizedKernelsUseVnni(), quantizedKernelsUseAvx2());
}

// The dispatch is chosen once per process, so each setting is tried in a
// process of its own, started afresh; the unlimited dispatch is read only
// in this one, after each child has chosen.
TEST(WhisperKernels, TheEnvironmentHoldsEveryDispatchAtOrBelowTheSetItNames)
{
    if (std::getenv("ORVANTA_WHISPER_KERNELS"))
        GTEST_SKIP() << "ORVANTA_WHISPER_KERNELS already limits the kernels of this process";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto unlimited = [] { return currentDispatchCode(); };
    const auto avx2 = [] {
        return Kernels::supports(Kernels::InstructionSet::Avx2)
            ? dispatchCode(Kernels::InstructionSet::Avx2, false, true)
            : currentDispatchCode();
    };
    const auto portable = [] { return dispatchCode(Kernels::InstructionSet::Portable, false, false); };
    const struct {
        const char* value;
        int (*expected)();
    } cases[] = {{"avx2", avx2}, {"portable", portable}, {"avx-9000", unlimited}, {"", unlimited}};
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                ::setenv("ORVANTA_WHISPER_KERNELS", c.value, 1);
                std::_Exit(currentDispatchCode());
            },
            ::testing::ExitedWithCode(c.expected()), "")
            << "ORVANTA_WHISPER_KERNELS=" << c.value;
    }
}

// The scans over a vocabulary's scores: the one value that decides (the
// largest, the first above a threshold, a NaN) lies in the vector part, in
// the tail past the last whole vector, or nowhere, and a value equal to the
// threshold does not count as above it.
TEST(WhisperKernels, TheScansFindTheDecidingValueWhereverItLies)
{
    const float minusInfinity = -std::numeric_limits<float>::infinity();
    for (const int n : {0, 1, 7, 31, 32, 33, 100, 51865}) {
        for (const int at : {0, n / 2, n - 1}) {
            if (at < 0 || at >= n)
                continue;
            std::vector<float> x(std::size_t(n), -3.0f);
            x[std::size_t(n - 1)] = minusInfinity;
            x[std::size_t(at)] = 2.0f;
            EXPECT_EQ(Kernels::maximum(x.data(), n), 2.0f) << n << " " << at;
            EXPECT_EQ(Kernels::firstAbove(x.data(), 0, n, 1.0f), at) << n << " " << at;
            EXPECT_EQ(Kernels::firstAbove(x.data(), 0, n, 2.0f), n) << n << " " << at;
            EXPECT_EQ(Kernels::firstAbove(x.data(), at + 1, n, 1.0f), n) << n << " " << at;
            EXPECT_EQ(Kernels::firstAbove(x.data(), 0, n, minusInfinity), 0) << n;
            EXPECT_FALSE(Kernels::anyNotANumber(x.data(), n)) << n << " " << at;
            x[std::size_t(at)] = std::numeric_limits<float>::quiet_NaN();
            EXPECT_TRUE(Kernels::anyNotANumber(x.data(), n)) << n << " " << at;
        }
    }
    EXPECT_EQ(Kernels::maximum(nullptr, 0), minusInfinity);
    const std::vector<float> masked(40, minusInfinity);
    EXPECT_EQ(Kernels::firstAbove(masked.data(), 0, 40, minusInfinity), 40);
}

TEST(WhisperKernels, GeluIsTheErrorFunctionForm)
{
    std::vector<float> x;
    for (float v = -12.0f; v <= 12.0f; v += 0.01f)
        x.push_back(v);
    std::vector<float> y = x;
    Kernels::gelu(y.data(), std::int64_t(y.size()));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double expected = 0.5 * x[i] * (1.0 + std::erf(double(x[i]) / std::sqrt(2.0)));
        ASSERT_NEAR(y[i], expected, 2e-6 * std::max(1.0, std::fabs(expected))) << x[i];
    }
}

TEST(WhisperKernels, DotProductsMatchInFloatAndHalf)
{
    for (int n : lengths) {
        const auto a = randomValues(std::size_t(n), 6);
        const auto b = randomValues(std::size_t(n), 7);
        std::vector<std::uint16_t> halves(static_cast<std::size_t>(n));
        double exact = 0, exactHalf = 0;
        for (int i = 0; i < n; ++i) {
            halves[std::size_t(i)] = floatToHalf(a[std::size_t(i)]);
            exact += double(a[std::size_t(i)]) * b[std::size_t(i)];
            exactHalf += double(halfToFloat(halves[std::size_t(i)])) * b[std::size_t(i)];
        }
        EXPECT_NEAR(Kernels::dot(a.data(), b.data(), n), exact, 1e-4 * std::sqrt(n));
        EXPECT_NEAR(Kernels::dotHalf(halves.data(), b.data(), n), exactHalf, 1e-4 * std::sqrt(n));

        std::vector<float> y = b;
        Kernels::axpyHalf(0.5f, halves.data(), y.data(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(y[std::size_t(i)], b[std::size_t(i)] + 0.5 * halfToFloat(halves[std::size_t(i)]), 1e-6);
    }
}

struct HalfRowsCase {
    Kernels::InstructionSet set;
    int rows, columns;
};

void PrintTo(const HalfRowsCase& c, std::ostream* os)
{
    *os << Kernels::featureNames(c.set) << ", " << c.rows << " rows of " << c.columns;
}

class WhisperHalfRows : public ::testing::TestWithParam<HalfRowsCase> { };

// Every version of the decoder's matrix-vector product against the exact
// sums of the same half-precision weights. The rows lie apart with NaNs
// between them, so a version that reads past a row's end spoils its result,
// and the slot after the last output must stay untouched.
TEST_P(WhisperHalfRows, MatchTheExactProductsWithoutReadingPastTheRows)
{
    const HalfRowsCase c = GetParam();
    const Kernels::DotHalfRows version = Kernels::dotHalfRowsFor(c.set);
    if (!version)
        GTEST_SKIP() << "this processor lacks " << Kernels::featureNames(c.set);
    const int stride = c.columns + 19;
    const auto weights = randomValues(std::size_t(c.rows) * std::size_t(stride), 21, 2.0f);
    const auto x = randomValues(std::size_t(c.columns), 22, 3.0f);
    std::vector<std::uint16_t> halves(weights.size(), 0x7e00); // NaN
    for (int r = 0; r < c.rows; ++r)
        for (int i = 0; i < c.columns; ++i)
            halves[std::size_t(r * stride + i)] = floatToHalf(weights[std::size_t(r * stride + i)]);

    const float untouched = -12345.0f;
    std::vector<float> out(std::size_t(c.rows) + 1, untouched);
    version(halves.data(), stride, c.rows, x.data(), c.columns, out.data());
    std::vector<float> portable(std::size_t(c.rows) + 1, untouched);
    Kernels::dotHalfRowsFor(Kernels::InstructionSet::Portable)(
        halves.data(), stride, c.rows, x.data(), c.columns, portable.data());

    for (int r = 0; r < c.rows; ++r) {
        double exact = 0, magnitude = 0;
        for (int i = 0; i < c.columns; ++i) {
            const double term = double(halfToFloat(halves[std::size_t(r * stride + i)])) * x[std::size_t(i)];
            exact += term;
            magnitude += std::fabs(term);
        }
        const double tolerance = 1e-6 * magnitude + 1e-6;
        ASSERT_NEAR(out[std::size_t(r)], exact, tolerance) << "row " << r;
        ASSERT_NEAR(out[std::size_t(r)], portable[std::size_t(r)], 2 * tolerance) << "row " << r;
    }
    EXPECT_EQ(out.back(), untouched);
}

std::vector<HalfRowsCase> halfRowsCases()
{
    // Row counts around the groups of four, lengths around the vector
    // widths (8 and 16) and the unrolled steps (32), and the model widths.
    const std::vector<std::pair<int, int>> shapes{{1, 1}, {3, 7}, {4, 8}, {5, 15}, {7, 16}, {8, 17}, {9, 31},
        {4, 32}, {6, 33}, {13, 47}, {12, 63}, {5, 100}, {16, 384}, {9, 1536}, {3, 5000}};
    std::vector<HalfRowsCase> cases;
    for (const auto set :
        {Kernels::InstructionSet::Portable, Kernels::InstructionSet::Avx2, Kernels::InstructionSet::Avx512})
        for (const auto& [rows, columns] : shapes)
            cases.push_back({set, rows, columns});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, WhisperHalfRows, ::testing::ValuesIn(halfRowsCases()));

struct HalfRowsBatchCase {
    Kernels::InstructionSet set;
    int rows, columns, inputs;
};

void PrintTo(const HalfRowsBatchCase& c, std::ostream* os)
{
    *os << Kernels::featureNames(c.set) << ", " << c.rows << " rows of " << c.columns << " by " << c.inputs
        << " input rows";
}

class WhisperHalfRowsBatch : public ::testing::TestWithParam<HalfRowsBatchCase> { };

// The product of several input rows at once (a prompt's tokens, a search's
// beams) against the exact sums, with NaNs between the weight rows and
// between the input rows, and every output slot outside the product left
// as it was.
TEST_P(WhisperHalfRowsBatch, MatchesTheExactProductsOfEveryInputRow)
{
    const HalfRowsBatchCase c = GetParam();
    const Kernels::DotHalfRowsBatch version = Kernels::dotHalfRowsBatchFor(c.set);
    if (!version)
        GTEST_SKIP() << "this processor lacks " << Kernels::featureNames(c.set);
    const int stride = c.columns + 19;
    const int ldx = c.columns + 5;
    const int ldo = c.rows + 3;
    const auto weights = randomValues(std::size_t(c.rows) * std::size_t(stride), 31, 2.0f);
    std::vector<std::uint16_t> halves(weights.size(), 0x7e00); // NaN
    for (int r = 0; r < c.rows; ++r)
        for (int i = 0; i < c.columns; ++i)
            halves[std::size_t(r * stride + i)] = floatToHalf(weights[std::size_t(r * stride + i)]);
    auto xs = randomValues(std::size_t(c.inputs) * std::size_t(ldx), 32, 3.0f);
    for (int q = 0; q < c.inputs; ++q)
        for (int i = c.columns; i < ldx; ++i)
            xs[std::size_t(q * ldx + i)] = std::numeric_limits<float>::quiet_NaN();

    const float untouched = -12345.0f;
    std::vector<float> out(std::size_t(c.inputs) * std::size_t(ldo), untouched);
    version(halves.data(), stride, c.rows, xs.data(), ldx, c.inputs, c.columns, out.data(), ldo);

    for (int q = 0; q < c.inputs; ++q) {
        for (int r = 0; r < ldo; ++r) {
            const float got = out[std::size_t(q * ldo + r)];
            if (r >= c.rows) {
                ASSERT_EQ(got, untouched) << "input " << q << ", slot " << r;
                continue;
            }
            double exact = 0, magnitude = 0;
            for (int i = 0; i < c.columns; ++i) {
                const double term
                    = double(halfToFloat(halves[std::size_t(r * stride + i)])) * xs[std::size_t(q * ldx + i)];
                exact += term;
                magnitude += std::fabs(term);
            }
            ASSERT_NEAR(got, exact, 1e-6 * magnitude + 1e-6) << "input " << q << ", row " << r;
        }
    }
}

std::vector<HalfRowsBatchCase> halfRowsBatchCases()
{
    // Weight rows around the blocks of two and four, input rows around the
    // blocks of four (a beam of five among them), lengths around the vector
    // widths and the model widths.
    const std::vector<std::pair<int, int>> shapes{{1, 1}, {2, 7}, {3, 16}, {5, 17}, {8, 33}, {7, 384}, {32, 1536}};
    std::vector<HalfRowsBatchCase> cases;
    for (const auto set :
        {Kernels::InstructionSet::Portable, Kernels::InstructionSet::Avx2, Kernels::InstructionSet::Avx512})
        for (const auto& [rows, columns] : shapes)
            for (const int inputs : {1, 2, 3, 4, 5, 9})
                cases.push_back({set, rows, columns, inputs});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, WhisperHalfRowsBatch, ::testing::ValuesIn(halfRowsBatchCases()));

struct HalfAttentionCase {
    Kernels::InstructionSet set;
    int count, width;
};

void PrintTo(const HalfAttentionCase& c, std::ostream* os)
{
    *os << Kernels::featureNames(c.set) << ", " << c.count << " positions, width " << c.width;
}

class WhisperHalfAttention : public ::testing::TestWithParam<HalfAttentionCase> { };

// The decoder's attention of one query over half-precision keys and values
// (rows wider than the head, the next head's columns holding NaN, which must
// never be read), in every version, against the exact attention of the same
// half values.
TEST_P(WhisperHalfAttention, MatchesTheExactAttentionOfTheHalfValues)
{
    const HalfAttentionCase c = GetParam();
    const auto version = Kernels::attendHalfFor(c.set);
    if (!version)
        GTEST_SKIP() << "this processor lacks " << Kernels::featureNames(c.set);
    const int stride = c.width + 8;
    const auto query = randomValues(std::size_t(c.width), 41, 2.0f);
    const auto keyValues = randomValues(std::size_t(c.count) * stride, 42, 2.0f);
    const auto valueValues = randomValues(std::size_t(c.count) * stride, 43);
    const std::uint16_t notANumber = 0x7e00;
    std::vector<std::uint16_t> keys(keyValues.size(), notANumber), values(valueValues.size(), notANumber);
    for (int t = 0; t < c.count; ++t)
        for (int i = 0; i < c.width; ++i) {
            const std::size_t at = std::size_t(t) * stride + i;
            keys[at] = floatToHalf(keyValues[at]);
            values[at] = floatToHalf(valueValues[at]);
        }
    const float scale = 1.0f / std::sqrt(float(c.width));
    std::vector<float> scores(std::size_t(c.count)), out(std::size_t(c.width) + 1, -7.0f);
    version(query.data(), keys.data(), values.data(), stride, c.count, c.width, scale, scores.data(), out.data());

    std::vector<double> weights(std::size_t(c.count));
    double largest = -INFINITY, sum = 0;
    for (int t = 0; t < c.count; ++t) {
        double dot = 0;
        for (int i = 0; i < c.width; ++i)
            dot += double(query[std::size_t(i)]) * halfToFloat(keys[std::size_t(t) * stride + i]);
        weights[std::size_t(t)] = dot * scale;
        largest = std::max(largest, weights[std::size_t(t)]);
    }
    for (auto& w : weights)
        sum += w = std::exp(w - largest);
    for (int i = 0; i < c.width; ++i) {
        double expected = 0;
        for (int t = 0; t < c.count; ++t)
            expected += weights[std::size_t(t)] / sum * halfToFloat(values[std::size_t(t) * stride + i]);
        ASSERT_NEAR(out[std::size_t(i)], expected, 2e-5) << "column " << i;
    }
    EXPECT_EQ(out.back(), -7.0f);
}

std::vector<HalfAttentionCase> halfAttentionCases()
{
    // The head widths with kernels of their own and one without; position
    // counts around the steps of two and four, up to a window of audio.
    std::vector<HalfAttentionCase> cases;
    for (const auto set :
        {Kernels::InstructionSet::Portable, Kernels::InstructionSet::Avx2, Kernels::InstructionSet::Avx512})
        for (const int width : {16, 24, 32, 64, 128})
            for (const int count : {1, 2, 3, 5, 8, 449, 1500})
                cases.push_back({set, count, width});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, WhisperHalfAttention, ::testing::ValuesIn(halfAttentionCases()));

struct HalfAttentionQueriesCase {
    Kernels::InstructionSet set;
    int queries, count, width;
};

void PrintTo(const HalfAttentionQueriesCase& c, std::ostream* os)
{
    *os << Kernels::featureNames(c.set) << ", " << c.queries << " queries, " << c.count << " positions, width "
        << c.width;
}

class WhisperHalfAttentionQueries : public ::testing::TestWithParam<HalfAttentionQueriesCase> { };

// Queries that share keys and values (the beams of a search) go over them
// together: each query's output is bitwise what it gets alone, in every
// version, and nothing between or after the outputs is written.
TEST_P(WhisperHalfAttentionQueries, EveryQueryGetsWhatItGetsAlone)
{
    const HalfAttentionQueriesCase c = GetParam();
    const auto together = Kernels::attendHalfQueriesFor(c.set);
    const auto alone = Kernels::attendHalfFor(c.set);
    if (!together || !alone)
        GTEST_SKIP() << "this processor lacks " << Kernels::featureNames(c.set);
    const int stride = c.width + 8;
    const int ldq = c.width + 3, ldo = c.width + 5;
    const auto queries = randomValues(std::size_t(c.queries) * ldq, 51, 2.0f);
    const auto keyValues = randomValues(std::size_t(c.count) * stride, 52, 2.0f);
    const auto valueValues = randomValues(std::size_t(c.count) * stride, 53);
    const std::uint16_t notANumber = 0x7e00;
    std::vector<std::uint16_t> keys(keyValues.size(), notANumber), values(valueValues.size(), notANumber);
    for (int t = 0; t < c.count; ++t)
        for (int i = 0; i < c.width; ++i) {
            const std::size_t at = std::size_t(t) * stride + i;
            keys[at] = floatToHalf(keyValues[at]);
            values[at] = floatToHalf(valueValues[at]);
        }
    const float scale = 1.0f / std::sqrt(float(c.width));
    std::vector<float> scores(std::size_t(c.queries) * c.count), out(std::size_t(c.queries) * ldo + 1, -7.0f);
    together(queries.data(), ldq, c.queries, keys.data(), values.data(), stride, c.count, c.width, scale,
        scores.data(), out.data(), ldo);
    std::vector<float> ownScores(std::size_t(c.count)), own(std::size_t(c.width));
    for (int r = 0; r < c.queries; ++r) {
        alone(queries.data() + std::size_t(r) * ldq, keys.data(), values.data(), stride, c.count, c.width, scale,
            ownScores.data(), own.data());
        for (int i = 0; i < c.width; ++i)
            ASSERT_EQ(out[std::size_t(r) * ldo + i], own[std::size_t(i)]) << "query " << r << ", column " << i;
        for (int i = c.width; i < ldo; ++i)
            ASSERT_EQ(out[std::size_t(r) * ldo + i], -7.0f) << "query " << r << ", slot " << i;
    }
    EXPECT_EQ(out.back(), -7.0f);
}

std::vector<HalfAttentionQueriesCase> halfAttentionQueriesCases()
{
    // Query counts around the kernels' groups of two and four, up to a
    // search of nine beams.
    std::vector<HalfAttentionQueriesCase> cases;
    for (const auto set :
        {Kernels::InstructionSet::Portable, Kernels::InstructionSet::Avx2, Kernels::InstructionSet::Avx512})
        for (const int width : {16, 24, 32, 64, 128})
            for (const int queries : {1, 2, 3, 5, 6, 9})
                for (const int count : {1, 2, 3, 1500})
                    cases.push_back({set, queries, count, width});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(
    EveryVersion, WhisperHalfAttentionQueries, ::testing::ValuesIn(halfAttentionQueriesCases()));

struct AttentionCase {
    int queries, keys, width, heads;
};

void PrintTo(const AttentionCase& c, std::ostream* os)
{
    *os << c.queries << "x" << c.keys << " width " << c.width << " heads " << c.heads;
}

class WhisperAttention : public ::testing::TestWithParam<AttentionCase> { };

TEST_P(WhisperAttention, MatchesNaiveAttention)
{
    const AttentionCase c = GetParam();
    // Inputs with extra columns around them, to exercise the row strides.
    const int ld = c.width + 5;
    const auto q = randomValues(std::size_t(c.queries * ld), 11, 2.0f);
    const auto k = randomValues(std::size_t(c.keys * ld), 12, 2.0f);
    const auto v = randomValues(std::size_t(c.keys * ld), 13);
    std::vector<float> out(static_cast<std::size_t>(c.queries * c.width), 0.0f);

    ThreadPool pool(3);
    Compute compute{pool};
    multiHeadAttention(
        compute, q.data(), ld, k.data(), ld, v.data(), ld, c.queries, c.keys, c.width, c.heads, out.data(), c.width);

    const int hw = c.width / c.heads;
    for (int h = 0; h < c.heads; ++h) {
        for (int i = 0; i < c.queries; ++i) {
            std::vector<double> s(static_cast<std::size_t>(c.keys));
            double maximum = -INFINITY;
            for (int j = 0; j < c.keys; ++j) {
                double dot = 0;
                for (int d = 0; d < hw; ++d)
                    dot += double(q[std::size_t(i * ld + h * hw + d)]) * k[std::size_t(j * ld + h * hw + d)];
                s[std::size_t(j)] = dot / std::sqrt(double(hw));
                maximum = std::max(maximum, s[std::size_t(j)]);
            }
            double sum = 0;
            for (auto& value : s)
                sum += value = std::exp(value - maximum);
            for (int d = 0; d < hw; ++d) {
                double expected = 0;
                for (int j = 0; j < c.keys; ++j)
                    expected += s[std::size_t(j)] / sum * v[std::size_t(j * ld + h * hw + d)];
                ASSERT_NEAR(out[std::size_t(i * c.width + h * hw + d)], expected, 1e-5)
                    << "head " << h << " query " << i << " dim " << d;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SmallRandomTensors, WhisperAttention,
    ::testing::Values(AttentionCase{1, 1, 8, 1}, AttentionCase{37, 37, 16, 2}, AttentionCase{5, 300, 24, 3},
        AttentionCase{600, 40, 16, 4}, AttentionCase{200, 150, 128, 2}, AttentionCase{70, 700, 64, 1}));

TEST(WhisperThreadPool, RunsEveryTaskOnceAndCanBeReused)
{
    ThreadPool pool(4);
    for (int round = 0; round < 200; ++round) {
        std::vector<int> hits(static_cast<std::size_t>(round % 37 + 1), 0);
        pool.run(int(hits.size()), [&](int task) { hits[std::size_t(task)] += 1; });
        for (int h : hits)
            ASSERT_EQ(h, 1);
    }
    std::vector<std::atomic<int>> covered(1000);
    pool.parallelFor(1000, 7, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i)
            covered[std::size_t(i)] += 1;
    });
    for (auto& c : covered)
        EXPECT_EQ(c.load(), 1);
}

} // namespace
