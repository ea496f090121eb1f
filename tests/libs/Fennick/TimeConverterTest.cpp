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

INSTANTIATE_TEST_SUITE_P(Table, ToMillis,
    ::testing::Values(MillisCase{0.0, 0}, MillisCase{1.5, 1500}, MillisCase{2.9999, 2999},
        MillisCase{1.9999, 1999}, MillisCase{0.0009, 0}, MillisCase{-0.0015, -1},
        MillisCase{-2.5, -2500}));

TEST(TimeConverter, IntervalDividesByAThousand)
{
    EXPECT_DOUBLE_EQ(TimeConverter::toInterval(1500), 1.5);
    EXPECT_DOUBLE_EQ(TimeConverter::toInterval(-250), -0.25);
}

TEST(TimeConverter, RoundTripCanLoseOneMillisecond)
{
    EXPECT_EQ(TimeConverter::toMillis(TimeConverter::toInterval(1001)), 1000);
    EXPECT_EQ(TimeConverter::toMillis(TimeConverter::toInterval(1500)), 1500);
    EXPECT_EQ(TimeConverter::toMillis(TimeConverter::toInterval(1234567)), 1234567);
}

TEST(TimeConverter, OutOfRangeInputDoesNotCrash)
{
    EXPECT_EQ(TimeConverter::toMillis(std::nan("")), 0);
    EXPECT_EQ(TimeConverter::toMillis(std::numeric_limits<double>::infinity()),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(TimeConverter::toMillis(-1e300), std::numeric_limits<std::int64_t>::min());
}

} // namespace
