#include "AffineKernels.h"
#include "Half.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace AffineKernels = QwenRuntime::Detail::AffineKernels;
using AffineKernels::InstructionSet;

namespace {

std::uint16_t toBf16(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return std::uint16_t(bits >> 16);
}

float fromBf16(std::uint16_t v)
{
    const std::uint32_t bits = std::uint32_t(v) << 16;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

struct AffineCase {
    InstructionSet set;
    int first, count, columns, groupSize;
    bool halfScales;
    bool integer = false; // the integer version, on the 16-bit levels of x
};

void PrintTo(const AffineCase& c, std::ostream* os)
{
    *os << (c.integer ? "VNNI" : WhisperRuntime::Detail::Kernels::featureNames(c.set)) << ", rows " << c.first << "+" << c.count << " of "
        << c.columns << ", groups of " << c.groupSize << (c.halfScales ? ", half" : ", bfloat16") << " scales";
}

class QwenAffineRows : public ::testing::TestWithParam<AffineCase> { };

} // namespace

// Every version of the 4-bit matrix-vector product against the exact sums of
// the dequantised weights, from rows inside the matrix (so a row's scales
// and words must be found by its index) with every nibble value in every
// position of a word, and the slot after the last output left untouched.
TEST_P(QwenAffineRows, MatchTheDequantisedProducts)
{
    const AffineCase c = GetParam();
    const AffineKernels::DotRows version = c.integer ? AffineKernels::dotRowsVnni() : AffineKernels::dotRowsFor(c.set);
    if (!version)
        GTEST_SKIP() << "this processor lacks the version's instructions";
    ASSERT_TRUE(AffineKernels::fits(c.columns, c.groupSize));
    const int rows = c.first + c.count + 1;
    const int groups = c.columns / c.groupSize;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<std::uint32_t> words(std::size_t(rows) * c.columns / 8);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = i % 5 == 0 ? 0xfedcba98u + std::uint32_t(i) * 0x01234567u : std::uint32_t(random());
    std::vector<std::uint16_t> scales(std::size_t(rows) * groups), biases(scales.size());
    for (std::size_t i = 0; i < scales.size(); ++i) {
        const float s = 0.01f + 0.05f * std::fabs(uniform(random)), b = 0.4f * uniform(random);
        scales[i] = c.halfScales ? WhisperRuntime::Detail::floatToHalf(s) : toBf16(s);
        biases[i] = c.halfScales ? WhisperRuntime::Detail::floatToHalf(b) : toBf16(b);
    }
    std::vector<float> x(std::size_t(c.columns));
    for (float& v : x)
        v = 3.0f * uniform(random);
    const auto widen = [&](std::uint16_t v) {
        return c.halfScales ? WhisperRuntime::Detail::halfToFloat(v) : fromBf16(v);
    };

    AffineKernels::Input prepared;
    AffineKernels::prepare(x.data(), c.columns, c.groupSize, prepared);
    const AffineKernels::Rows m{words.data(), scales.data(), biases.data(), c.halfScales, c.columns, c.groupSize};
    const float untouched = -12345.0f;
    std::vector<float> out(std::size_t(c.count) + 1, untouched);
    version(m, c.first, c.count, prepared, out.data());

    for (int j = 0; j < c.count; ++j) {
        const int row = c.first + j;
        double exact = 0, magnitude = 0, rounding = 0;
        for (int i = 0; i < c.columns; ++i) {
            const std::uint32_t q = (words[std::size_t(row) * c.columns / 8 + i / 8] >> (4 * (i % 8))) & 0xfu;
            const std::size_t g = std::size_t(row) * groups + i / c.groupSize;
            const double term = (double(widen(scales[g])) * q + widen(biases[g])) * x[std::size_t(i)];
            exact += term;
            magnitude += std::fabs(term);
            // Each level is x to within half its block's step.
            rounding += 0.5 * widen(scales[g]) * q * prepared.steps[std::size_t(i / 128)];
        }
        const double tolerance = 1e-5 * magnitude + 1e-5 + (c.integer ? rounding : 0.0);
        ASSERT_NEAR(out[std::size_t(j)], exact, tolerance) << "row " << row;
    }
    EXPECT_EQ(out.back(), untouched);
}

namespace {

std::vector<AffineCase> affineCases()
{
    // Row counts around the groups of four; widths of one block, of the
    // models, and ending in half a block; groups smaller than a block, one
    // block, and several blocks.
    const std::vector<AffineCase> shapes{{InstructionSet::Portable, 0, 1, 128, 64, false},
        {InstructionSet::Portable, 3, 3, 256, 32, false}, {InstructionSet::Portable, 1, 4, 1024, 64, true},
        {InstructionSet::Portable, 5, 9, 384, 128, false}, {InstructionSet::Portable, 2, 7, 1024, 256, true},
        {InstructionSet::Portable, 4, 13, 3072, 64, false}, {InstructionSet::Portable, 0, 5, 640, 128, true},
        {InstructionSet::Portable, 1, 6, 64, 64, false}, {InstructionSet::Portable, 2, 5, 192, 32, true}};
    std::vector<AffineCase> cases;
    for (const auto set : {InstructionSet::Portable, InstructionSet::Avx2, InstructionSet::Avx512})
        for (AffineCase c : shapes) {
            c.set = set;
            cases.push_back(c);
        }
    for (AffineCase c : shapes) {
        c.set = InstructionSet::Avx512;
        c.integer = true;
        cases.push_back(c);
    }
    return cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(EveryVersion, QwenAffineRows, ::testing::ValuesIn(affineCases()));
