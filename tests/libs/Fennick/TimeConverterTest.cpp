/*
 * Checks the conversion between seconds held as a double and whole milliseconds. toMillis cuts
 * toward zero and stops at the limits of the 64-bit range, and it must undo toInterval exactly.
 */
#include "Fennick/TimeConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

using namespace Fennick;

namespace {

struct MillisCase {
    double seconds;
    std::int64_t millis;
};

void PrintTo(const MillisCase& c, std::ostream* os)
{
    *os << c.seconds << "s -> " << c.millis << "ms";
}

class ToMillis : public ::testing::TestWithParam<MillisCase> {};

TEST_P(ToMillis, TruncatesTowardZero)
{
    EXPECT_EQ(TimeConverter::toMillis(GetParam().seconds), GetParam().millis);
}

// Rounding to the nearest would turn 1.9999 into 2000, and plain truncation would turn 1.001 into
// 1000, because its product falls just short of 1001. The table rules out both.
INSTANTIATE_TEST_SUITE_P(Table, ToMillis,
    ::testing::Values(MillisCase{0.0, 0}, MillisCase{1.5, 1500}, MillisCase{2.9999, 2999},
        MillisCase{1.9999, 1999}, MillisCase{0.0009, 0}, MillisCase{-0.0015, -1},
        MillisCase{-2.5, -2500}, MillisCase{1.001, 1001}, MillisCase{4.005, 4005}, MillisCase{0.0019999, 1}));

TEST(TimeConverter, IntervalDividesByAThousand)
{
    EXPECT_DOUBLE_EQ(TimeConverter::toInterval(1500), 1.5);
    EXPECT_DOUBLE_EQ(TimeConverter::toInterval(-250), -0.25);
}

TEST(TimeConverter, RoundTripKeepsEveryMillisecond)
{
    // Many whole milliseconds have no exact binary form in seconds (1.001,
    // 4.005, …) and multiply back to just below themselves.
    for (std::int64_t millis : {std::int64_t{1001}, std::int64_t{1500}, std::int64_t{1234567}, std::int64_t{-1001},
             std::int64_t{359999999}, std::int64_t{86400001}, std::int64_t{1} << 50}) {
        EXPECT_EQ(TimeConverter::toMillis(TimeConverter::toInterval(millis)), millis) << millis;
    }
    for (std::int64_t millis = 0; millis < 200000; ++millis) {
        // ASSERT stops at the first wrong value, so a fault does not print up to 200000 failures.
        ASSERT_EQ(TimeConverter::toMillis(TimeConverter::toInterval(millis)), millis);
    }
}

TEST(TimeConverter, OutOfRangeInputDoesNotCrash)
{
    // Casting NaN or an out-of-range double to an integer is undefined in C++, so these inputs
    // need results of their own.
    EXPECT_EQ(TimeConverter::toMillis(std::nan("")), 0);
    EXPECT_EQ(TimeConverter::toMillis(std::numeric_limits<double>::infinity()),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(TimeConverter::toMillis(-1e300), std::numeric_limits<std::int64_t>::min());
}

} // namespace
