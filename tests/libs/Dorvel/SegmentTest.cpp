#include "Dorvel/Segment.h"

#include "Printers.h"

#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <gtest/gtest.h>

#include <unordered_set>

using namespace Dorvel;

namespace {

struct OneTokenCase {
    std::int64_t startMillis;
    std::int64_t endMillis;
    double tokenStart;
    double tokenEnd;
    std::int64_t derivedStart; // what the derived times read back
    std::int64_t derivedEnd;
};

void PrintTo(const OneTokenCase& c, std::ostream* os)
{
    *os << c.startMillis << "-" << c.endMillis << "ms";
}

class OneTokenConstructor : public ::testing::TestWithParam<OneTokenCase> { };

TEST_P(OneTokenConstructor, HoldsTheTextInOneTokenAndReadsTheTimesBack)
{
    const OneTokenCase& c = GetParam();
    const Segment made(c.startMillis, c.endMillis, QStringLiteral(" Hello there."), QStringLiteral("Anna"));
    const Segment withId(QStringLiteral("ID"), c.startMillis, c.endMillis, QStringLiteral(" Hello there."));

    for (const Segment& segment : {made, withId}) {
        ASSERT_EQ(segment.tokens().size(), 1);
        EXPECT_EQ(segment.tokens().first().value, QStringLiteral(" Hello there."));
        EXPECT_DOUBLE_EQ(segment.tokens().first().startTime, c.tokenStart);
        EXPECT_DOUBLE_EQ(segment.tokens().first().endTime, c.tokenEnd);
        EXPECT_EQ(segment.startTimeMillis(), c.derivedStart);
        EXPECT_EQ(segment.endTimeMillis(), c.derivedEnd);
        EXPECT_EQ(segment.text(), QStringLiteral(" Hello there."));
    }
    EXPECT_EQ(made.tag(), QStringLiteral("Anna"));
    EXPECT_EQ(withId.id(), QStringLiteral("ID"));
    EXPECT_EQ(withId.tag(), std::nullopt);
}

// 1.001 × 1000 falls just below 1001 in double precision; it still reads as 1001.
INSTANTIATE_TEST_SUITE_P(Table, OneTokenConstructor,
    ::testing::Values(OneTokenCase{1500, 2250, 1.5, 2.25, 1500, 2250}, OneTokenCase{1001, 1500, 1.001, 1.5, 1001, 1500},
        OneTokenCase{0, 0, 0.0, 0.0, 0, 0}, OneTokenCase{1234567, 1234999, 1234.567, 1234.999, 1234567, 1234999}));

struct TokenTimesCase {
    double start;
    double end;
    std::int64_t startMillis;
    std::int64_t endMillis;
};

void PrintTo(const TokenTimesCase& c, std::ostream* os)
{
    *os << c.start << "-" << c.end << "s";
}

class TokenTimes : public ::testing::TestWithParam<TokenTimesCase> { };

TEST_P(TokenTimes, TruncateTowardZero)
{
    const TokenTimesCase& c = GetParam();
    const Token token{QStringLiteral(" x"), c.start, c.end};
    EXPECT_EQ(token.startTimeMillis(), c.startMillis);
    EXPECT_EQ(token.endTimeMillis(), c.endMillis);
}

INSTANTIATE_TEST_SUITE_P(Table, TokenTimes,
    ::testing::Values(TokenTimesCase{1.0005, 2.9999, 1000, 2999}, TokenTimesCase{0.0029999, 0.0009, 2, 0},
        TokenTimesCase{-0.0015, -0.0001, -1, 0}));

TEST(Segment, WithoutTokensHasNoTextAndZeroTimes)
{
    const Segment segment(QStringLiteral("A"), QList<Token>{});
    EXPECT_EQ(segment.text(), QString());
    EXPECT_EQ(segment.startTimeMillis(), 0);
    EXPECT_EQ(segment.endTimeMillis(), 0);
}

TEST(Segment, TextIsTheTokenValuesWithNothingBetween)
{
    const Segment segment(
        QStringLiteral("A"), {Token{QStringLiteral(" Hello"), 0.2, 0.5}, Token{QStringLiteral(" world."), 0.5, 0.9}});
    EXPECT_EQ(segment.text(), QStringLiteral(" Hello world."));
    EXPECT_EQ(segment.startTimeMillis(), 200);
    EXPECT_EQ(segment.endTimeMillis(), 900);
}

TEST(Segment, OffsetMovesBothEndsOfEveryToken)
{
    const QList<Token> tokens{Token{QStringLiteral(" a"), 1.0, 2.0}, Token{QStringLiteral(" b"), 2.5, 3.0}};
    const Segment moved(QStringLiteral("A"), std::int64_t{30000}, tokens, QStringLiteral("S"));
    ASSERT_EQ(moved.tokens().size(), 2);
    EXPECT_DOUBLE_EQ(moved.tokens()[0].startTime, 31.0);
    EXPECT_DOUBLE_EQ(moved.tokens()[0].endTime, 32.0);
    EXPECT_DOUBLE_EQ(moved.tokens()[1].startTime, 32.5);
    EXPECT_DOUBLE_EQ(moved.tokens()[1].endTime, 33.0);
    EXPECT_EQ(moved.id(), QStringLiteral("A"));
    EXPECT_EQ(moved.tag(), QStringLiteral("S"));
}

TEST(Segment, IdentityIsTheIdAlone)
{
    const Segment a(QStringLiteral("X"), {Token{QStringLiteral(" a"), 0, 1}}, QStringLiteral("S"));
    const Segment b(QStringLiteral("X"), {Token{QStringLiteral(" b"), 5, 6}});
    const Segment c(QStringLiteral("Y"), {Token{QStringLiteral(" a"), 0, 1}}, QStringLiteral("S"));

    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(std::hash<Segment>{}(a), std::hash<Segment>{}(b));
    EXPECT_NE(a, c);
    EXPECT_EQ((QSet<Segment>{a, b, c}).size(), 2);
    EXPECT_EQ((std::unordered_set<Segment>{a, b, c}).size(), 2u);
}

TEST(Segment, NewSegmentsGetFreshUpperCaseUuids)
{
    const Segment first(1500, 2250, QStringLiteral("x"));
    const Segment second(1500, 2250, QStringLiteral("x"));
    EXPECT_NE(first.id(), second.id());
    for (const Segment& segment : {first, second}) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                        .match(segment.id())
                        .hasMatch())
            << segment.id().toStdString();
        EXPECT_FALSE(QUuid::fromString(segment.id()).isNull());
    }
}

} // namespace
