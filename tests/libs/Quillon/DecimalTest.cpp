#include "Decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

using Quillon::Decimal;

namespace {

enum class Op { Add, Multiply };

struct DecimalCase {
    double a;
    Op op;
    double b;
    const char* exact; // the decimal result, digit for digit
    double asDouble;
};

void PrintTo(const DecimalCase& c, std::ostream* os)
{
    *os << c.a << (c.op == Op::Add ? " + " : " * ") << c.b << " = " << c.exact;
}

class DecimalArithmetic : public ::testing::TestWithParam<DecimalCase> { };

TEST_P(DecimalArithmetic, IsExactAndRoundsOnlyAtTheEnd)
{
    const DecimalCase& c = GetParam();
    const Decimal a = Decimal::fromDouble(c.a);
    const Decimal b = Decimal::fromDouble(c.b);
    const Decimal result = c.op == Op::Add ? a + b : a * b;
    EXPECT_EQ(result.toString(), c.exact);
    EXPECT_EQ(result.toDouble(), c.asDouble);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecimalArithmetic,
    ::testing::Values(
        // Binary doubles give 0.30000000000000004 here.
        DecimalCase{0.1, Op::Add, 0.2, "0.3", 0.3}, DecimalCase{0.5, Op::Add, 0.25, "0.75", 0.75},
        DecimalCase{0.25, Op::Multiply, 0.5, "0.125", 0.125},
        // Binary doubles give 28.999999999999996 here.
        DecimalCase{0.29, Op::Multiply, 100.0, "29", 29.0}, DecimalCase{0.7, Op::Add, -0.2, "0.5", 0.5},
        DecimalCase{-0.7, Op::Add, 0.2, "-0.5", -0.5}, DecimalCase{0.3, Op::Add, -0.3, "0", 0.0},
        DecimalCase{-0.5, Op::Multiply, 0.5, "-0.25", -0.25}, DecimalCase{0.0, Op::Multiply, 0.3, "0", 0.0},
        DecimalCase{9.5, Op::Add, 0.5, "10", 10.0},
        DecimalCase{123456789012345.6, Op::Multiply, 10.0, "1234567890123456", 1234567890123456.0},
        // Far-apart magnitudes keep every digit; the double rounds at the end.
        DecimalCase{1e20, Op::Add, 1e-20, "100000000000000000000.00000000000000000001", 1e20}));

TEST(Decimal, TinyProductsUnderflowToZeroAndHugeOnesToInfinity)
{
    EXPECT_EQ((Decimal::fromDouble(1e-300) * Decimal::fromDouble(1e-300)).toDouble(), 0.0);
    EXPECT_EQ(
        (Decimal::fromDouble(1e300) * Decimal::fromDouble(1e300)).toDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ((Decimal::fromDouble(-1e300) * Decimal::fromDouble(1e300)).toDouble(),
        -std::numeric_limits<double>::infinity());
}

TEST(Decimal, NonFiniteValuesFallBackToBinaryArithmetic)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ((Decimal::fromDouble(inf) + Decimal::fromDouble(1.0)).toDouble(), inf);
    EXPECT_TRUE(std::isnan((Decimal::fromDouble(std::nan("")) * Decimal::fromDouble(2.0)).toDouble()));
}

struct TruncationCase {
    double value;
    std::int64_t expected;
};

void PrintTo(const TruncationCase& c, std::ostream* os)
{
    *os << c.value << " -> " << c.expected;
}

class DecimalTruncation : public ::testing::TestWithParam<TruncationCase> { };

TEST_P(DecimalTruncation, GoesTowardZeroAndClamps)
{
    EXPECT_EQ(Decimal::fromDouble(GetParam().value).truncated(-1000, 1000), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecimalTruncation,
    ::testing::Values(TruncationCase{99.9, 99}, TruncationCase{-99.9, -99}, TruncationCase{0.999, 0},
        TruncationCase{100.0, 100}, TruncationCase{1e30, 1000}, TruncationCase{-1e30, -1000},
        TruncationCase{5000.0, 1000}, TruncationCase{std::numeric_limits<double>::infinity(), 1000},
        TruncationCase{std::nan(""), 0}));

} // namespace
