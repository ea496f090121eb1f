#include "Dispatch.h"
#include "Quantized.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

// Every version of the eight-bit kernels the processor runs, not only the
// one it is given: the integer products against their exact sums, bit for
// bit, and the passes of dynamic quantization against the portable ones,
// over sizes that leave tiles, vectors and groups of depth partly filled.

using namespace OstrelFfi::Onnx;

namespace {

const std::vector<KernelSet> everySet{KernelSet::Portable, KernelSet::Avx2, KernelSet::Avx512, KernelSet::Vnni};

std::string setLabel(const ::testing::TestParamInfo<KernelSet>& info)
{
    switch (info.param) {
    case KernelSet::Portable:
        return "Portable";
    case KernelSet::Avx2:
        return "Avx2";
    case KernelSet::Avx512:
        return "Avx512";
    case KernelSet::Vnni:
        return "Vnni";
    }
    return "Unknown";
}

std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> v(n);
    for (auto& x : v)
        x = std::uint8_t(byte(random));
    // The extremes of both kinds of byte, where widening or flipping the top
    // bit goes wrong first.
    for (std::size_t i = 0; i < n; i += 11)
        v[i] = i % 2 == 0 ? 0x80 : 0x7f;
    for (std::size_t i = 5; i < n; i += 13)
        v[i] = i % 2 == 0 ? 0xff : 0x00;
    return v;
}

std::vector<std::int32_t> randomZeroPoints(std::size_t n, bool isSigned, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> point(isSigned ? -128 : 0, isSigned ? 127 : 255);
    std::vector<std::int32_t> v(n);
    for (auto& x : v)
        x = point(random);
    if (n > 0)
        v[0] = isSigned ? -128 : 255;
    return v;
}

std::int64_t byteValue(std::uint8_t v, bool isSigned)
{
    return isSigned ? std::int64_t(std::int8_t(v)) : std::int64_t(v);
}

struct ProductShape {
    std::int64_t m, n, k;
};

// One row and many; columns around the tiles' 16 and 32; depths odd, of
// one, around the groups of two and four, and none at all.
const std::vector<ProductShape> productShapes{
    {1, 1, 1},
    {1, 33, 7},
    {8, 32, 4},
    {9, 31, 5},
    {4, 16, 2},
    {17, 65, 130},
    {3, 100, 1},
    {70, 40, 259},
    {1, 17, 0},
    {130, 3, 33},
    {5, 97, 1023},
};

class IntegerProducts : public ::testing::TestWithParam<KernelSet> { };

TEST_P(IntegerProducts, GiveTheExactSumsForEverySignednessAndSize)
{
    const auto product = Quantized::integerProductFor(GetParam());
    if (!product)
        GTEST_SKIP() << "this processor, or the ceiling, rules out " << kernelSetName(GetParam());
    unsigned seed = 1;
    for (const auto& [m, n, k] : productShapes)
        for (const bool aSigned : {false, true})
            for (const bool bSigned : {false, true}) {
                const auto a = randomBytes(std::size_t(m * k), ++seed);
                const auto b = randomBytes(std::size_t(k * n), ++seed);
                const auto za = randomZeroPoints(std::size_t(m), aSigned, ++seed);
                const auto zb = randomZeroPoints(std::size_t(n), bSigned, ++seed);
                std::vector<std::int32_t> c(std::size_t(m * n), 0x5a5a5a5a);
                product(m, n, k, a.data(), aSigned, za.data(), b.data(), bSigned, zb.data(), c.data());
                for (std::int64_t i = 0; i < m; ++i)
                    for (std::int64_t j = 0; j < n; ++j) {
                        std::int64_t sum = 0;
                        for (std::int64_t p = 0; p < k; ++p)
                            sum += (byteValue(a[std::size_t(i * k + p)], aSigned) - za[std::size_t(i)])
                                * (byteValue(b[std::size_t(p * n + j)], bSigned) - zb[std::size_t(j)]);
                        ASSERT_EQ(c[std::size_t(i * n + j)], std::int32_t(sum))
                            << m << "x" << n << "x" << k << (aSigned ? " signed" : " unsigned") << " A"
                            << (bSigned ? " signed" : " unsigned") << " B, at " << i << "," << j;
                    }
            }
}

TEST_P(IntegerProducts, AgreeWithThePortableVersionBitForBit)
{
    const auto product = Quantized::integerProductFor(GetParam());
    if (!product)
        GTEST_SKIP() << "this processor, or the ceiling, rules out " << kernelSetName(GetParam());
    const auto portable = Quantized::integerProductFor(KernelSet::Portable);
    // A product of the size the transducer's layers take, each sum near the
    // widest a 32-bit lane holds over such a depth.
    const std::int64_t m = 37, n = 259, k = 1024;
    const auto a = randomBytes(std::size_t(m * k), 91);
    const auto b = randomBytes(std::size_t(k * n), 92);
    const std::vector<std::int32_t> za(std::size_t(m), 0), zb(std::size_t(n), 255);
    std::vector<std::int32_t> expected(std::size_t(m * n)), c(std::size_t(m * n));
    portable(m, n, k, a.data(), true, za.data(), b.data(), false, zb.data(), expected.data());
    product(m, n, k, a.data(), true, za.data(), b.data(), false, zb.data(), c.data());
    EXPECT_EQ(c, expected);
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, IntegerProducts, ::testing::ValuesIn(everySet), setLabel);

// Weights prepared once, as a model's products read them, on either side,
// give the sums of the bytes read as given, also when written as floats.
TEST(PreparedIntegerProducts, GiveTheSumsOfTheOperandsAsGiven)
{
    unsigned seed = 500;
    for (const auto& [m, n, k] : productShapes)
        for (const bool aSigned : {false, true})
            for (const bool bSigned : {false, true}) {
                const auto a = randomBytes(std::size_t(m * k), ++seed);
                const auto b = randomBytes(std::size_t(k * n), ++seed);
                const auto za = randomZeroPoints(std::size_t(m), aSigned, ++seed);
                const auto zb = randomZeroPoints(std::size_t(n), bSigned, ++seed);
                std::vector<std::int32_t> expected(std::size_t(m * n));
                Quantized::integerProduct(m, n, k, a.data(), aSigned, za.data(), b.data(), bSigned, zb.data(), expected.data());
                const auto rows = Quantized::prepareRows(m, k, a.data(), aSigned, za.data());
                const auto columns = Quantized::prepareColumns(k, n, b.data(), bSigned, zb.data());
                if (!rows || !columns)
                    GTEST_SKIP() << "the product run here reads its weights as given";
                std::vector<float> expectedFloats(expected.begin(), expected.end());
                for (const bool left : {false, true})
                    for (const bool floats : {false, true}) {
                        std::vector<std::int32_t> c(std::size_t(m * n), 0x5a5a5a5a);
                        std::vector<float> f(std::size_t(m * n), -1.0f);
                        Quantized::integerProduct(m, n, k, a.data(), aSigned, za.data(), left ? rows.get() : nullptr,
                            b.data(), bSigned, zb.data(), left ? nullptr : columns.get(), floats ? nullptr : c.data(),
                            floats ? f.data() : nullptr);
                        const auto label = ::testing::Message() << m << "x" << n << "x" << k << (left ? " A" : " B")
                                                                << " prepared" << (floats ? ", as floats" : "");
                        if (floats)
                            ASSERT_EQ(f, expectedFloats) << label;
                        else
                            ASSERT_EQ(c, expected) << label;
                    }
            }
}

std::vector<float> randomFloats(std::size_t n, unsigned seed, float low, float high)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(low, high);
    std::vector<float> v(n);
    for (auto& x : v)
        x = value(random);
    return v;
}

const std::vector<std::int64_t> lengths{1, 2, 7, 15, 16, 17, 31, 33, 100, 1001};

class QuantizationPasses : public ::testing::TestWithParam<KernelSet> { };

TEST_P(QuantizationPasses, FindTheRangeOfEveryLength)
{
    const auto range = Quantized::valueRangeFor(GetParam());
    if (!range)
        GTEST_SKIP() << "no version for " << kernelSetName(GetParam()) << " here";
    for (const auto n : lengths)
        for (const float shift : {-3.0f, 0.0f, 3.0f}) {
            auto x = randomFloats(std::size_t(n), unsigned(n), -2.0f + shift, 2.0f + shift);
            // The extremes in the tail, past the last whole vector.
            x.back() = shift + (n % 2 == 0 ? 9.5f : -9.5f);
            // Values that are not numbers, after others of their lanes, in
            // the middle of a vector and at its end, change nothing.
            for (std::size_t i = 1; i + 1 < x.size(); i += 8)
                x[i] = std::numeric_limits<float>::quiet_NaN();
            if (x.size() > 16)
                x[15] = std::numeric_limits<float>::quiet_NaN();
            float expectedLow = 0, expectedHigh = 0;
            for (const float v : x)
                if (!std::isnan(v)) {
                    expectedLow = std::min(expectedLow, v);
                    expectedHigh = std::max(expectedHigh, v);
                }
            float low = 0, high = 0;
            range(x.data(), n, low, high);
            EXPECT_EQ(low, expectedLow) << n << " values from " << shift;
            EXPECT_EQ(high, expectedHigh) << n << " values from " << shift;
        }
}

TEST_P(QuantizationPasses, RoundHalfToEvenAndSaturate)
{
    const auto quantize = Quantized::quantizeValuesFor(GetParam());
    if (!quantize)
        GTEST_SKIP() << "no version for " << kernelSetName(GetParam()) << " here";
    const float scale = 0.25f;
    for (const auto n : lengths)
        for (const std::uint8_t zero : {std::uint8_t(0), std::uint8_t(3), std::uint8_t(128), std::uint8_t(255)}) {
            // Beyond the range on both sides, and halves of the scale, which
            // round to the even neighbour.
            auto x = randomFloats(std::size_t(n), unsigned(n) + zero, -80.0f, 80.0f);
            for (std::size_t i = 0; i < x.size(); i += 3)
                x[i] = scale * (float(int(i % 9)) - 4.5f);
            // Not a number, which becomes 0.
            for (std::size_t i = 1; i < x.size(); i += 7)
                x[i] = std::numeric_limits<float>::quiet_NaN();
            std::vector<std::uint8_t> y(x.size() + 1, 0xab), expected(x.size());
            quantize(x.data(), n, scale, zero, y.data());
            for (std::size_t i = 0; i < x.size(); ++i)
                expected[i] = std::isnan(x[i])
                    ? 0
                    : std::uint8_t(std::clamp(std::nearbyint(double(x[i]) / scale) + zero, 0.0, 255.0));
            EXPECT_EQ(std::vector<std::uint8_t>(y.begin(), y.end() - 1), expected)
                << n << " values, zero " << int(zero);
            EXPECT_EQ(y.back(), 0xab) << "wrote past " << n << " values";
        }
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, QuantizationPasses, ::testing::ValuesIn(everySet), setLabel);

// The highest set the kernels of a process may use, as its exit code.
int highestAllowed()
{
    int highest = 0;
    for (const auto set : everySet)
        if (kernelsMay(set))
            highest = int(set);
    return highest;
}

// The ceiling is read once per process, so each setting is tried in a
// process of its own; the unlimited choice is read only in this one.
TEST(KernelCeiling, HoldsEveryVersionAtOrBelowTheSetItNames)
{
    if (std::getenv("ORVANTA_WHISPER_KERNELS"))
        GTEST_SKIP() << "ORVANTA_WHISPER_KERNELS already limits the kernels of this process";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A child runs this test afresh up to its own case, so the expected
    // choices are read only after it has exited.
    const auto unlimited = [] { return highestAllowed(); };
    const auto avx2 = [] { return std::min(highestAllowed(), int(KernelSet::Avx2)); };
    const auto portable = [] { return int(KernelSet::Portable); };
    const struct {
        const char* value;
        int (*expected)();
    } cases[] = {{"avx2", avx2}, {"portable", portable}, {"avx-9000", unlimited}, {"", unlimited}};
    for (const auto& c : cases)
        EXPECT_EXIT(
            {
                ::setenv("ORVANTA_WHISPER_KERNELS", c.value, 1);
                std::_Exit(highestAllowed());
            },
            ::testing::ExitedWithCode(c.expected()), "")
            << "ORVANTA_WHISPER_KERNELS=" << c.value;
}

} // namespace
