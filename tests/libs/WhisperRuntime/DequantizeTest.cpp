#include "Half.h"
#include "MatMul.h"
#include "Model.h"
#include "Quantized.h"
#include "TensorType.h"
#include "ThreadPool.h"

#include "WhisperRuntimeTestSupport/ModelWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace WhisperRuntime::Detail;

namespace {

void putHalf(std::vector<std::uint8_t>& bytes, std::uint16_t h)
{
    bytes.push_back(std::uint8_t(h & 0xff));
    bytes.push_back(std::uint8_t(h >> 8));
}

// Nibble bytes whose low and high halves both vary: low = j, high = 15 - j.
std::uint8_t nibbles(int j)
{
    return std::uint8_t((j & 0x0f) | ((15 - j) << 4));
}

struct KnownBlocks {
    std::string name;
    TensorType type;
    std::vector<std::uint8_t> bytes;
    std::vector<float> expected;
};

void PrintTo(const KnownBlocks& blocks, std::ostream* os)
{
    *os << blocks.name;
}

// Two blocks per quantised type with scales chosen to be exact in half
// precision, so that every expected value is exact.
std::vector<KnownBlocks> knownBlocks()
{
    std::vector<KnownBlocks> cases;
    {
        KnownBlocks c{"f32", TensorType::F32, {}, {1.5f, -2.25f, 0.0f, 1e-20f}};
        c.bytes.resize(c.expected.size() * 4);
        std::memcpy(c.bytes.data(), c.expected.data(), c.bytes.size());
        cases.push_back(c);
    }
    {
        KnownBlocks c{
            "f16", TensorType::F16, {}, {1.0f, -2.0f, 65504.0f, std::ldexp(1.0f, -24), 0.333251953125f, -0.0f}};
        for (std::uint16_t h : {0x3c00, 0xc000, 0x7bff, 0x0001, 0x3555, 0x8000})
            putHalf(c.bytes, h);
        cases.push_back(c);
    }
    {
        KnownBlocks c{"q4_0", TensorType::Q4_0, {}, {}};
        for (float d : {0.5f, -4.0f}) {
            putHalf(c.bytes, d == 0.5f ? 0x3800 : 0xc400);
            for (int j = 0; j < 16; ++j)
                c.bytes.push_back(nibbles(j));
            for (int j = 0; j < 16; ++j)
                c.expected.push_back(float(j - 8) * d);
            for (int j = 0; j < 16; ++j)
                c.expected.push_back(float((15 - j) - 8) * d);
        }
        cases.push_back(c);
    }
    {
        KnownBlocks c{"q4_1", TensorType::Q4_1, {}, {}};
        putHalf(c.bytes, 0x3400); // d = 0.25
        putHalf(c.bytes, 0xbc00); // m = -1
        for (int j = 0; j < 16; ++j)
            c.bytes.push_back(nibbles(j));
        for (int j = 0; j < 16; ++j)
            c.expected.push_back(float(j) * 0.25f - 1.0f);
        for (int j = 0; j < 16; ++j)
            c.expected.push_back(float(15 - j) * 0.25f - 1.0f);
        cases.push_back(c);
    }
    const std::uint32_t highBits = 0xa5a5f00fu;
    {
        KnownBlocks c{"q5_0", TensorType::Q5_0, {}, {}};
        putHalf(c.bytes, 0x4000); // d = 2
        for (int k = 0; k < 4; ++k)
            c.bytes.push_back(std::uint8_t(highBits >> (8 * k)));
        for (int j = 0; j < 16; ++j)
            c.bytes.push_back(nibbles(j));
        for (int j = 0; j < 32; ++j) {
            const int low = j < 16 ? j : 15 - (j - 16);
            const int value = low | int(((highBits >> j) & 1u) << 4);
            c.expected.push_back(float(value - 16) * 2.0f);
        }
        cases.push_back(c);
    }
    {
        KnownBlocks c{"q5_1", TensorType::Q5_1, {}, {}};
        putHalf(c.bytes, 0x3000); // d = 0.125
        putHalf(c.bytes, 0x3800); // m = 0.5
        for (int k = 0; k < 4; ++k)
            c.bytes.push_back(std::uint8_t(highBits >> (8 * k)));
        for (int j = 0; j < 16; ++j)
            c.bytes.push_back(nibbles(j));
        for (int j = 0; j < 32; ++j) {
            const int low = j < 16 ? j : 15 - (j - 16);
            const int value = low | int(((highBits >> j) & 1u) << 4);
            c.expected.push_back(float(value) * 0.125f + 0.5f);
        }
        cases.push_back(c);
    }
    {
        KnownBlocks c{"q8_0", TensorType::Q8_0, {}, {}};
        for (int b = 0; b < 2; ++b) {
            putHalf(c.bytes, b == 0 ? 0x2c00 : 0x4200); // 0.0625, 3
            const float d = b == 0 ? 0.0625f : 3.0f;
            for (int j = 0; j < 32; ++j) {
                const int q = j * 7 - 100 + b;
                c.bytes.push_back(std::uint8_t(std::int8_t(q)));
                c.expected.push_back(float(q) * d);
            }
        }
        cases.push_back(c);
    }
    return cases;
}

class WhisperDequantize : public ::testing::TestWithParam<KnownBlocks> { };

TEST_P(WhisperDequantize, KnownBlocksGiveTheirValues)
{
    const KnownBlocks& c = GetParam();
    ASSERT_EQ(std::int64_t(c.bytes.size()), rowBytes(c.type, std::int64_t(c.expected.size())));
    // At an odd address too, as rows inside packed files can be.
    for (std::size_t shift : {std::size_t(0), std::size_t(1)}) {
        std::vector<std::uint8_t> storage(c.bytes.size() + shift);
        std::memcpy(storage.data() + shift, c.bytes.data(), c.bytes.size());
        std::vector<float> out(c.expected.size(), 12345.0f);
        dequantizeRow(c.type, storage.data() + shift, out.data(), std::int64_t(out.size()));
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i], c.expected[i]) << "value " << i << " shift " << shift;
            EXPECT_EQ(std::signbit(out[i]), std::signbit(c.expected[i])) << "value " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryType, WhisperDequantize, ::testing::ValuesIn(knownBlocks()), [](const auto& info) { return info.param.name; });

// Blocks of random bytes with random finite scales and minimums: every bit
// pattern of the values occurs, in every place of the block.
std::vector<std::uint8_t> randomBlocks(TensorType type, int blocks, std::mt19937& random)
{
    std::vector<std::uint8_t> bytes(std::size_t(rowBytes(type, std::int64_t(blocks) * quantBlock)));
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& b : bytes)
        b = std::uint8_t(byte(random));
    std::normal_distribution<float> normal(0.0f, 0.02f);
    const int halves = (type == TensorType::Q4_1 || type == TensorType::Q5_1) ? 2 : 1;
    for (int b = 0; b < blocks; ++b) {
        for (int h = 0; h < halves; ++h) {
            const std::uint16_t value = floatToHalf(normal(random));
            std::memcpy(bytes.data() + std::size_t(b) * std::size_t(blockBytes(type)) + 2 * h, &value, 2);
        }
    }
    return bytes;
}

const TensorType quantisedTypes[]
    = {TensorType::Q4_0, TensorType::Q4_1, TensorType::Q5_0, TensorType::Q5_1, TensorType::Q8_0};

// The vector versions of the quantised products this processor runs.
std::vector<QuantizedKernels> vectorVersions()
{
    std::vector<QuantizedKernels> versions;
    for (const QuantizedKernels version : {QuantizedKernels::Avx2, QuantizedKernels::Vnni})
        if (supports(version))
            versions.push_back(version);
    return versions;
}

class WhisperQuantisedKernels : public ::testing::TestWithParam<TensorType> { };

TEST_P(WhisperQuantisedKernels, VectorAndPortableUnpackingAgreeExactly)
{
    std::mt19937 random(11);
    const int blocks = 257;
    const auto bytes = randomBlocks(GetParam(), blocks, random);
    std::vector<float> vector(std::size_t(blocks) * quantBlock), portable(vector.size());
    dequantizeRow(GetParam(), bytes.data(), vector.data(), std::int64_t(vector.size()));
    dequantizeRowScalar(GetParam(), bytes.data(), portable.data(), std::int64_t(portable.size()));
    for (std::size_t i = 0; i < vector.size(); ++i) {
        ASSERT_EQ(vector[i], portable[i]) << "value " << i;
        ASSERT_EQ(std::signbit(vector[i]), std::signbit(portable[i])) << "value " << i;
    }
}

TEST_P(WhisperQuantisedKernels, DotProductsStayWithinTheActivationRounding)
{
    // Weights as a model file stores them, activations of a decoder's scale
    // with one larger value per block, as layer norms leave them.
    std::mt19937 random(23);
    std::normal_distribution<float> normal;
    const int inputs = 1536, blocks = inputs / quantBlock;
    std::vector<float> weights(inputs);
    for (float& w : weights)
        w = 0.05f * normal(random);
    const auto stored = WhisperRuntimeTestSupport::encodeValues(
        WhisperRuntimeTestSupport::WeightType(GetParam()), weights.data(), inputs);
    std::vector<float> unpacked(inputs);
    dequantizeRowScalar(GetParam(), stored.data(), unpacked.data(), inputs);

    for (int trial = 0; trial < 20; ++trial) {
        std::vector<float> x(inputs);
        for (int i = 0; i < inputs; ++i)
            x[std::size_t(i)] = normal(random) * (i % quantBlock == trial % quantBlock ? 8.0f : 1.0f);
        if (trial == 1)
            std::fill(x.begin(), x.begin() + quantBlock, 0.0f); // a silent block
        std::vector<ActivationBlock> quantised(static_cast<std::size_t>(blocks));
        quantizeActivations(x.data(), inputs, quantised.data());

        // Each activation moves by at most half its block's step.
        double exact = 0, bound = 1e-5;
        for (int b = 0; b < blocks; ++b) {
            double largest = 0, weightSum = 0;
            for (int j = 0; j < quantBlock; ++j) {
                const std::size_t i = std::size_t(b * quantBlock + j);
                exact += double(unpacked[i]) * double(x[i]);
                largest = std::max(largest, double(std::fabs(x[i])));
                weightSum += std::fabs(double(unpacked[i]));
            }
            bound += weightSum * largest / 127.0 / 2.0 * 1.001;
        }
        const float portable = quantizedDotScalar(GetParam(), stored.data(), quantised.data(), blocks);
        EXPECT_NEAR(portable, exact, bound) << "trial " << trial;
        for (const QuantizedKernels version : vectorVersions()) {
            const float vector = quantizedDotWith(version, GetParam(), stored.data(), quantised.data(), blocks);
            EXPECT_NEAR(vector, exact, bound) << "trial " << trial << ", version " << int(version);
            EXPECT_NEAR(vector, portable, 1e-5 * (1.0 + std::fabs(exact)))
                << "trial " << trial << ", version " << int(version);
        }
    }
}

TEST_P(WhisperQuantisedKernels, ANonFiniteActivationSpoilsTheProduct)
{
    std::mt19937 random(5);
    const auto stored = randomBlocks(GetParam(), 2, random);
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        std::vector<float> x(2 * quantBlock, 0.5f);
        x[40] = bad;
        ActivationBlock quantised[2];
        quantizeActivations(x.data(), std::int64_t(x.size()), quantised);
        EXPECT_TRUE(std::isnan(quantizedDotScalar(GetParam(), stored.data(), quantised, 2)));
        for (const QuantizedKernels version : vectorVersions())
            EXPECT_TRUE(std::isnan(quantizedDotWith(version, GetParam(), stored.data(), quantised, 2)))
                << "version " << int(version);
    }
}

// The vector rounding of activations gives the portable one's blocks to
// the bit: ties between two steps, a silent block, a block whose largest
// value is negative, and blocks spoilt by a NaN or an infinity.
TEST(WhisperActivationRounding, VectorAndPortableAgreeExactly)
{
    if (!supports(QuantizedKernels::Avx2))
        GTEST_SKIP() << "this processor lacks the avx2 kernels";
    std::mt19937 random(23);
    std::normal_distribution<float> normal;
    std::vector<float> x(8 * quantBlock);
    for (float& v : x)
        v = normal(random);
    for (int j = 0; j < quantBlock; ++j) {
        // Steps of exactly one: every value but the largest is a tie.
        x[std::size_t(j)] = j == quantBlock - 1 ? 127.0f : float(4 * j - 62) + 0.5f;
        x[std::size_t(quantBlock + j)] = 0.0f;
        x[std::size_t(2 * quantBlock + j)] = float(j % 5) - 9.0f;
    }
    x[std::size_t(5 * quantBlock + 7)] = std::numeric_limits<float>::quiet_NaN();
    x[std::size_t(6 * quantBlock + 31)] = -std::numeric_limits<float>::infinity();
    std::vector<ActivationBlock> portable(8), vector(8);
    quantizeActivationsWith(QuantizedKernels::Portable, x.data(), std::int64_t(x.size()), portable.data());
    quantizeActivationsWith(QuantizedKernels::Avx2, x.data(), std::int64_t(x.size()), vector.data());
    for (std::size_t b = 0; b < portable.size(); ++b) {
        EXPECT_EQ(std::memcmp(&portable[b], &vector[b], sizeof(ActivationBlock)), 0) << "block " << b;
        for (int lane = 0; lane < quantBlock / 4; ++lane) {
            int sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += portable[b].values[4 * lane + k];
            EXPECT_EQ(portable[b].offsets[lane], -128 * sum) << "block " << b << ", lane " << lane;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryType, WhisperQuantisedKernels, ::testing::ValuesIn(quantisedTypes),
    [](const auto& info) { return std::string(tensorTypeName(info.param)); });

const char* versionName(QuantizedKernels version)
{
    switch (version) {
    case QuantizedKernels::Vnni:
        return "vnni";
    case QuantizedKernels::Avx2:
        return "avx2";
    case QuantizedKernels::Portable:
        break;
    }
    return "portable";
}

// Random activations rounded as the products take them, `stride` blocks
// apart; the blocks between the rows hold NaN scales, so that reading one
// of them spoils a result.
std::vector<ActivationBlock> activationRows(int rows, int blocks, std::int64_t stride, std::mt19937& random)
{
    std::normal_distribution<float> normal;
    std::vector<ActivationBlock> quantised(std::size_t(rows) * std::size_t(stride));
    for (auto& block : quantised)
        block.scale = block.sum = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> x(std::size_t(blocks) * quantBlock);
    for (int r = 0; r < rows; ++r) {
        for (float& v : x)
            v = normal(random);
        quantizeActivations(x.data(), std::int64_t(x.size()), quantised.data() + r * stride);
    }
    return quantised;
}

// The product of an unpacked weight row with the values the activation
// blocks stand for, and the sum of the magnitudes of its terms.
std::pair<double, double> exactProduct(const std::vector<float>& weights, const ActivationBlock* x)
{
    double exact = 0, magnitude = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const ActivationBlock& block = x[i / quantBlock];
        const double term = double(weights[i]) * double(block.scale) * double(block.values[i % quantBlock]);
        exact += term;
        magnitude += std::fabs(term);
    }
    return {exact, magnitude};
}

struct QuantisedRowsCase {
    TensorType type;
    QuantizedKernels version;
    int blocks, inputs;
};

void PrintTo(const QuantisedRowsCase& c, std::ostream* os)
{
    *os << tensorTypeName(c.type) << " " << versionName(c.version) << ", " << c.blocks << " blocks by " << c.inputs
        << " activation rows";
}

class WhisperQuantisedRows : public ::testing::TestWithParam<QuantisedRowsCase> { };

// One weight row against several activation rows at once (a search's beams)
// gives each row the exact product of the unpacked values, the very result
// that row gets alone, and writes nothing but its results.
TEST_P(WhisperQuantisedRows, EveryActivationRowGetsItsOwnProduct)
{
    const QuantisedRowsCase c = GetParam();
    if (!supports(c.version))
        GTEST_SKIP() << "this processor lacks the " << versionName(c.version) << " kernels";
    std::mt19937 random(std::uint32_t(97 + c.blocks * 13 + c.inputs));
    const auto stored = randomBlocks(c.type, c.blocks, random);
    std::vector<float> unpacked(std::size_t(c.blocks) * quantBlock);
    dequantizeRowScalar(c.type, stored.data(), unpacked.data(), std::int64_t(unpacked.size()));
    const std::int64_t stride = c.blocks + 2, ldo = 3;
    const auto x = activationRows(c.inputs, c.blocks, stride, random);

    const float untouched = -12345.0f;
    std::vector<float> out(std::size_t(c.inputs) * std::size_t(ldo), untouched);
    quantizedDotsWith(c.version, c.type, stored.data(), x.data(), stride, c.inputs, c.blocks, out.data(), ldo);

    for (int r = 0; r < c.inputs; ++r) {
        const ActivationBlock* row = x.data() + r * stride;
        const auto [exact, magnitude] = exactProduct(unpacked, row);
        const float got = out[std::size_t(r * ldo)];
        ASSERT_NEAR(got, exact, 1e-5 * magnitude + 1e-7) << "activation row " << r;
        ASSERT_EQ(got, quantizedDotWith(c.version, c.type, stored.data(), row, c.blocks)) << "activation row " << r;
        for (std::int64_t slot = 1; slot < ldo; ++slot)
            ASSERT_EQ(out[std::size_t(r * ldo + slot)], untouched) << "activation row " << r << ", slot " << slot;
    }
}

std::vector<QuantisedRowsCase> quantisedRowsCases()
{
    // Rows of one block, a few, and a model's width; activation rows from
    // one to past the most taken together (a beam of five among them).
    std::vector<QuantisedRowsCase> cases;
    for (const TensorType type : quantisedTypes)
        for (const auto version : {QuantizedKernels::Portable, QuantizedKernels::Avx2, QuantizedKernels::Vnni})
            for (const int blocks : {1, 3, 17, 48})
                for (const int inputs : {1, 2, 3, 5, 8, 11})
                    cases.push_back({type, version, blocks, inputs});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, WhisperQuantisedRows, ::testing::ValuesIn(quantisedRowsCases()));

class WhisperQuantisedWeightRows : public ::testing::TestWithParam<QuantisedRowsCase> { };

// Several weight rows against one activation row at once (a token's
// product) give each weight row the very result it gets alone, and write
// nothing past the last.
TEST_P(WhisperQuantisedWeightRows, EveryWeightRowGetsWhatItGetsAlone)
{
    const QuantisedRowsCase c = GetParam();
    if (!supports(c.version))
        GTEST_SKIP() << "this processor lacks the " << versionName(c.version) << " kernels";
    const int weightRows = c.inputs;
    std::mt19937 random(std::uint32_t(61 + c.blocks * 7 + weightRows));
    const auto stored = randomBlocks(c.type, c.blocks * weightRows, random);
    const std::int64_t rowBytes = std::int64_t(stored.size()) / weightRows;
    const auto x = activationRows(1, c.blocks, c.blocks, random);

    const float untouched = -12345.0f;
    std::vector<float> out(std::size_t(weightRows) + 1, untouched);
    quantizedRowDotsWith(c.version, c.type, stored.data(), rowBytes, weightRows, x.data(), c.blocks, out.data());

    for (int j = 0; j < weightRows; ++j)
        ASSERT_EQ(out[std::size_t(j)], quantizedDotWith(c.version, c.type, stored.data() + j * rowBytes, x.data(), c.blocks))
            << "weight row " << j;
    EXPECT_EQ(out.back(), untouched);
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, WhisperQuantisedWeightRows, ::testing::ValuesIn(quantisedRowsCases()));

struct QuantisedLinearCase {
    TensorType type;
    int outputs, rows;
};

void PrintTo(const QuantisedLinearCase& c, std::ostream* os)
{
    *os << tensorTypeName(c.type) << ", " << c.outputs << " outputs by " << c.rows << " rows";
}

class WhisperQuantisedLinear : public ::testing::TestWithParam<QuantisedLinearCase> { };

// A decoder step's product of a few rows with quantised weights, over a
// pool whose threads split the weight rows in slices that do not divide
// them, gives every row and output what the row gives alone and nothing
// outside them.
TEST_P(WhisperQuantisedLinear, EveryRowGetsWhatItGetsAlone)
{
    const QuantisedLinearCase c = GetParam();
    const int inputs = 5 * quantBlock, blocks = inputs / quantBlock;
    std::mt19937 random(std::uint32_t(41 + c.outputs + c.rows));
    Tensor weight;
    weight.type = c.type;
    weight.dimensions = 2;
    weight.ne = {inputs, c.outputs, 1, 1};
    const auto stored = randomBlocks(c.type, blocks * c.outputs, random);
    weight.data.resize(stored.size());
    std::memcpy(weight.data.data(), stored.data(), stored.size());

    const int ldx = inputs + 7, ldy = c.outputs + 4;
    std::normal_distribution<float> normal;
    std::vector<float> x(std::size_t(c.rows) * std::size_t(ldx), std::numeric_limits<float>::quiet_NaN());
    for (int r = 0; r < c.rows; ++r)
        for (int i = 0; i < inputs; ++i)
            x[std::size_t(r * ldx + i)] = normal(random);
    const float untouched = -12345.0f;
    std::vector<float> y(std::size_t(c.rows) * std::size_t(ldy), untouched);
    ThreadPool pool(3);
    Compute compute{pool};
    linear(compute, x.data(), c.rows, ldx, weight, y.data(), ldy);

    std::vector<ActivationBlock> quantised(static_cast<std::size_t>(blocks));
    std::vector<float> unpacked(static_cast<std::size_t>(inputs));
    for (int r = 0; r < c.rows; ++r) {
        quantizeActivations(x.data() + r * ldx, inputs, quantised.data());
        for (int j = 0; j < ldy; ++j) {
            const float got = y[std::size_t(r * ldy + j)];
            if (j >= c.outputs) {
                ASSERT_EQ(got, untouched) << "row " << r << ", slot " << j;
                continue;
            }
            dequantizeRowScalar(c.type, weight.row(j), unpacked.data(), inputs);
            const auto [exact, magnitude] = exactProduct(unpacked, quantised.data());
            ASSERT_NEAR(got, exact, 1e-5 * magnitude + 1e-7) << "row " << r << ", output " << j;
            ASSERT_EQ(got, quantizedDot(c.type, weight.row(j), quantised.data(), blocks))
                << "row " << r << ", output " << j;
        }
    }
}

std::vector<QuantisedLinearCase> quantisedLinearCases()
{
    // Outputs below, across and past the slices the threads take; rows from
    // one to a beam of eight.
    std::vector<QuantisedLinearCase> cases;
    for (const TensorType type : quantisedTypes)
        for (const int outputs : {1, 45, 70})
            for (const int rows : {1, 2, 3, 5, 8})
                cases.push_back({type, outputs, rows});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryType, WhisperQuantisedLinear, ::testing::ValuesIn(quantisedLinearCases()));

TEST(WhisperHalf, EveryHalfSurvivesTheRoundTrip)
{
    std::vector<std::uint16_t> all(65536);
    for (int h = 0; h < 65536; ++h)
        all[std::size_t(h)] = std::uint16_t(h);
    std::vector<float> converted(all.size());
    halfToFloatRow(all.data(), converted.data(), std::int64_t(all.size()));
    for (int h = 0; h < 65536; ++h) {
        const float f = halfToFloat(std::uint16_t(h));
        if (std::isnan(f)) {
            EXPECT_TRUE(std::isnan(converted[std::size_t(h)]));
            continue;
        }
        ASSERT_EQ(converted[std::size_t(h)], f) << h; // vector and scalar paths agree
        ASSERT_EQ(floatToHalf(f), h) << h;
    }
}

TEST(WhisperHalf, RoundsToNearestEven)
{
    EXPECT_EQ(floatToHalf(1.0f + std::ldexp(1.0f, -11)), 0x3c00); // tie goes to the even 1.0
    EXPECT_EQ(floatToHalf(1.0f + 3 * std::ldexp(1.0f, -11)), 0x3c02); // tie goes to the even 1 + 2^-9
    EXPECT_EQ(floatToHalf(1.0f + std::ldexp(1.0f, -11) + std::ldexp(1.0f, -20)), 0x3c01);
    EXPECT_EQ(floatToHalf(65519.0f), 0x7bff);
    EXPECT_EQ(floatToHalf(65520.0f), 0x7c00); // overflows to infinity
    EXPECT_EQ(floatToHalf(std::ldexp(1.0f, -25)), 0x0000); // tie below the smallest subnormal
    EXPECT_EQ(floatToHalf(std::ldexp(3.0f, -26)), 0x0001);
    EXPECT_EQ(floatToHalf(-std::ldexp(1.0f, -14)), 0x8400);

    std::vector<float> values{
        1.0f + std::ldexp(1.0f, -11), 65520.0f, -3.14159f, 1e-6f, 0.0f, -0.0f, 7.0f, 2048.5f, 1e9f};
    std::vector<std::uint16_t> halves(values.size());
    floatToHalfRow(values.data(), halves.data(), std::int64_t(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(halves[i], floatToHalf(values[i])) << values[i];
}

} // namespace
