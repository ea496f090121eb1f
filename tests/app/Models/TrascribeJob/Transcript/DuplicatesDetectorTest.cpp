/*
 * Checks when a segment counts as a repeat of a recent one, by its text or by its times.
 * isDuplicate both asks and records: a segment it lets through joins the recents, while a rejected
 * one doesn't, so the order of calls within a test matters.
 */
#include "Models/TrascribeJob/Transcript/DuplicatesDetector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>
#include <vector>

using Dorvel::Segment;
using Model::DuplicatesDetector;

namespace {

Segment segment(const char* text, std::int64_t start, std::int64_t end)
{
    return Segment(start, end, QString::fromUtf8(text));
}

struct TimesCase {
    std::int64_t startDelta;
    std::int64_t endDelta;
    bool duplicate;
};

void PrintTo(const TimesCase& c, std::ostream* os)
{
    *os << "start " << c.startDelta << " ms, end " << c.endDelta << " ms apart";
}

class SameTimes : public ::testing::TestWithParam<TimesCase> { };

TEST_P(SameTimes, WithinNineMillisecondsAtBothEndsIsADuplicate)
{
    const TimesCase& c = GetParam();
    DuplicatesDetector detector;
    // The two texts differ, so only the times can make the second segment a duplicate. With deltas
    // 9 and 10 it runs from 10009 to 12010: the start is close enough, the end isn't, and it
    // passes as new.
    ASSERT_FALSE(detector.isDuplicate(segment(" First words", 10000, 12000)));
    EXPECT_EQ(detector.isDuplicate(segment(" Other words", 10000 + c.startDelta, 12000 + c.endDelta)), c.duplicate);
}

INSTANTIATE_TEST_SUITE_P(Table, SameTimes,
    ::testing::Values(TimesCase{0, 0, true}, TimesCase{9, 9, true}, TimesCase{-9, 9, true}, TimesCase{10, 0, false},
        TimesCase{0, -10, false}, TimesCase{9, 10, false}, TimesCase{2000, 2000, false}));

TEST(DuplicatesDetector, SameTextIsADuplicateWhateverTheTimes)
{
    DuplicatesDetector detector;
    EXPECT_FALSE(detector.isDuplicate(segment(" Hello.", 0, 1000)));
    EXPECT_TRUE(detector.isDuplicate(segment(" Hello.", 50000, 51000)));
    // Only the case of the first letter differs, so the comparison is case-sensitive.
    EXPECT_FALSE(detector.isDuplicate(segment(" hello.", 60000, 61000)));
}

TEST(DuplicatesDetector, EmptyTextsAndCanonicallyEquivalentTextsAreEqual)
{
    DuplicatesDetector detector;
    EXPECT_FALSE(detector.isDuplicate(segment("", 0, 1000)));
    EXPECT_TRUE(detector.isDuplicate(segment("", 50000, 51000)));

    // The first text has é as one character, the second as e plus a combining accent. Their times
    // are ten seconds apart, so only the text can match.
    EXPECT_FALSE(detector.isDuplicate(segment(" caf\xC3\xA9", 60000, 61000)));
    EXPECT_TRUE(detector.isDuplicate(segment(" cafe\xCC\x81", 70000, 71000)));
}

TEST(DuplicatesDetector, ARejectedSegmentIsNotRemembered)
{
    DuplicatesDetector detector;
    ASSERT_FALSE(detector.isDuplicate(segment(" A", 0, 1000)));
    ASSERT_TRUE(detector.isDuplicate(segment(" B", 5, 1005)));
    // Had the rejected " B" been kept, this one would match it by text, as its times are far from
    // both.
    EXPECT_FALSE(detector.isDuplicate(segment(" B", 30000, 31000)));
    EXPECT_EQ(detector.recents().size(), 2);
}

TEST(DuplicatesDetector, RemembersASlidingWindowOfTheLastFive)
{
    DuplicatesDetector detector;
    const char* texts[] = {" A", " B", " C", " D", " E", " F"};
    // Starts lie ten seconds apart, so no segment matches another by time, and the sixth pushes
    // out the first.
    for (int i = 0; i < 6; ++i)
        ASSERT_FALSE(detector.isDuplicate(segment(texts[i], i * 10000, i * 10000 + 1000))) << texts[i];

    QStringList remembered;
    for (const Segment& s : detector.recents())
        remembered.append(s.text());
    EXPECT_EQ(remembered, (QStringList{" B", " C", " D", " E", " F"}));

    // These three are rejected and so leave the window as it is, which keeps " B" in it until its
    // turn.
    EXPECT_TRUE(detector.isDuplicate(segment(" F", 90000, 91000)));
    EXPECT_TRUE(detector.isDuplicate(segment(" E", 90000, 91000)));
    EXPECT_TRUE(detector.isDuplicate(segment(" B", 90000, 91000)));
    // A was the oldest and made room for F.
    EXPECT_FALSE(detector.isDuplicate(segment(" A", 90000, 91000)));
}

TEST(DuplicatesDetector, ClearForgetsEverything)
{
    DuplicatesDetector detector;
    ASSERT_FALSE(detector.isDuplicate(segment(" Hello.", 0, 1000)));
    detector.clear();
    EXPECT_TRUE(detector.recents().isEmpty());
    EXPECT_FALSE(detector.isDuplicate(segment(" Hello.", 0, 1000)));
}

TEST(DuplicatesDetector, SegmentsCheckedTogetherAreTestedOneAfterAnother)
{
    DuplicatesDetector detector;
    std::atomic<int> accepted = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&detector, &accepted, i] {
            for (int round = 0; round < 200; ++round) {
                // Starts are at least 10 ms apart, just beyond the tolerance, so only the shared
                // text decides. One acceptance in 1600 calls requires that testing and remembering
                // happen as one step.
                if (!detector.isDuplicate(segment(" Same words", i * 100000 + round * 10, i * 100000 + round * 10 + 5)))
                    ++accepted;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(accepted.load(), 1);
}

} // namespace
