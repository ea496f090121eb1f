#include "Half.h"
#include "TensorType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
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
