/*
 * Exercises the service that mutes sound outputs for a dictation and later lifts that mute, using
 * fake outputs that can ignore a set number of writes. The service's calls return before their
 * work is finished, so the tests wait for log lines, or for a task to be asleep on the manual
 * clock, before they go on. Results are then judged by the log text, the recorded writes and the
 * state of the outputs. The last two tests hold a task in its wait and send the opposite request.
 */
#include "Features/Dictation/Services/VolumeService.h"

#include "DictationFakes.h"

#include "Core/ManualClock.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>


namespace {

using Dictation::OutputMute;
using Dictation::VolumeService;
using DictationTest::FakeOutputs;

// Waits for the line that ends a task, and answers every line so far.
QStringList linesUntil(const TestSupport::LogCapture& log, const QString& start)
{
    // A non-fatal check, since gtest's ASSERT macros need a function returning void. On a timeout
    // the failure is recorded and the lines are still returned for the caller to print.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        for (const QString& line : log.messages()) {
            if (line.startsWith(start))
                return true;
        }
        return false;
    })) << start.toStdString();
    return log.messages();
}

struct MuteCase {
    const char* name;
    std::map<OutputMute::Id, FakeOutputs::Output> outputs;
    QString closingLine;
    // Counts writes over all outputs together, not attempts.
    std::size_t writes;
};

class MuteWarrior : public ::testing::TestWithParam<MuteCase> { };

TEST_P(MuteWarrior, WritesUntilEveryOutputReadsMutedAndSaysHowItEnded)
{
    const MuteCase& c = GetParam();
    auto outputs = std::make_shared<FakeOutputs>(c.outputs);
    // With true, waits pass without any call to advance(), so even the ten-second case runs to its
    // end unaided.
    const Core::ManualClock clock(true);
    TestSupport::LogCapture log("Volume");
    VolumeService service(outputs, clock);

    service.makeSureMuted();

    const QStringList lines = linesUntil(log, c.closingLine);
    // The wait above matches only a prefix; this demands the whole line, so extra device names
    // after it would fail.
    EXPECT_TRUE(lines.contains(c.closingLine)) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(outputs->writes().size(), c.writes);
    for (const auto& write : outputs->writes())
        EXPECT_TRUE(write.muted);
}

// The number in each output is how many writes it ignores: with 2, the third write takes. Outputs
// are checked before writing, so an already muted one costs 0 attempts. In the failing case each
// attempt writes to both outputs, 400 x 2 = 800, though only the one still unmuted is named.
INSTANTIATE_TEST_SUITE_P(Cases, MuteWarrior,
    ::testing::Values(
        MuteCase{"takesTheThirdWrite", {{1, {"Speakers", false, 2}}},
            "Successfully ensured muting after 3 attempts. All devices muted: Speakers", 3},
        MuteCase{"alreadyMuted", {{1, {"Speakers", true, 0}}},
            "Successfully ensured muting after 0 attempts. All devices muted: Speakers", 0},
        MuteCase{"noOutputs", {}, "Successfully ensured muting after 0 attempts. All devices muted: ", 0},
        MuteCase{"neverTakes", {{1, {"Speakers", false, 1'000'000}}, {2, {"HDMI", true, 0}}},
            "Failed to ensure muting after 10 seconds (400 attempts). Devices left unmuted: Speakers", 800}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnmuteGuardian, UnmutesOnlyWhatTheDictationMutedAndNeverMutes)
{
    // Headphones start out muted, which stands for a mute the user set; the service must leave it
    // alone later.
    auto outputs = std::make_shared<FakeOutputs>(std::map<OutputMute::Id, FakeOutputs::Output>{
        {1, {"Speakers", false, 0}}, {2, {"Headphones", true, 0}}, {3, {"HDMI", false, 0}}});
    const Core::ManualClock clock(true);
    TestSupport::LogCapture log("Volume");
    VolumeService service(outputs, clock);
    service.makeSureMuted();
    linesUntil(log, QStringLiteral("Successfully ensured muting"));
    ASSERT_TRUE(outputs->isMuted(1) && outputs->isMuted(3));

    // The speakers take the unmute only at the third write.
    outputs->setIgnoredWrites(1, 2);
    // Marks where the unmute writes begin, so that the loop below skips the earlier ones, which
    // were meant to mute.
    const std::size_t before = outputs->writes().size();
    service.makeSureUnmuted();
    const QStringList lines = linesUntil(log, QStringLiteral("Guardian mission accomplished"));

    EXPECT_TRUE(lines.contains(QStringLiteral("Starting sophisticated unmute enforcement for devices: Speakers, HDMI")));
    // Speakers ignore two writes and take the third, which gives the 3 attempts.
    EXPECT_TRUE(lines.contains(QStringLiteral("Guardian mission accomplished after 0 cycles and 3 total attempts")))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(outputs->isMuted(1));
    EXPECT_TRUE(outputs->isMuted(2)) << "the user's own mute was lifted";
    EXPECT_FALSE(outputs->isMuted(3));
    const auto writes = outputs->writes();
    for (std::size_t i = before; i < writes.size(); ++i) {
        EXPECT_FALSE(writes[i].muted) << "a write muted output " << writes[i].output;
        EXPECT_NE(writes[i].output, 2u);
    }
}

TEST(UnmuteGuardian, AnUnmuteWhileMutingEndsTheMuteWarrior)
{
    auto outputs = std::make_shared<FakeOutputs>(
        std::map<OutputMute::Id, FakeOutputs::Output>{{1, {"Speakers", false, 1'000'000}}});
    Core::ManualClock clock;
    TestSupport::LogCapture log("Volume");
    VolumeService service(outputs, clock);
    service.makeSureMuted();
    // Makes sure the mute task has reached its first wait, so the interruption comes at a known
    // point and reports 0 attempts.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return clock.sleepers() == 1; }));

    // The clock is never advanced here, so this request itself has to end the wait.
    service.makeSureUnmuted();

    const QStringList lines = linesUntil(log, QStringLiteral("Mute warrior"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Mute warrior interrupted after 0 attempts")))
        << lines.join(QLatin1Char('\n')).toStdString();
}

TEST(UnmuteGuardian, AMuteWhileUnmutingKeepsWhatTheLastDictationMuted)
{
    // The guardian is stopped before it could unmute; the next dictation
    // must still count the speakers as its own to unmute.
    auto outputs = std::make_shared<FakeOutputs>(
        std::map<OutputMute::Id, FakeOutputs::Output>{{1, {"Speakers", false, 0}}});
    Core::ManualClock clock;
    TestSupport::LogCapture log("Volume");
    VolumeService service(outputs, clock);
    service.makeSureMuted();
    // Time is moved only once the task is waiting, so that the step of muteWait covers that wait.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return clock.sleepers() == 1; }));
    clock.advance(VolumeService::muteWait);
    linesUntil(log, QStringLiteral("Successfully ensured muting"));

    outputs->setIgnoredWrites(1, 1'000'000);
    service.makeSureUnmuted();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return clock.sleepers() == 1; }));
    // The speakers are still muted from the first dictation because they ignored the unmute. A
    // service that noted only outputs it newly muted in this run would forget them.
    service.makeSureMuted();
    linesUntil(log, QStringLiteral("Unmute warrior interrupted"));
    outputs->setIgnoredWrites(1, 0);
    service.makeSureUnmuted();

    // Two unmute requests were logged, and the loop keeps the later one. Nothing waits after the
    // second call, so its starting line must already be logged when makeSureUnmuted() returns.
    QString lastRequest;
    for (const QString& line : log.messages()) {
        if (line.startsWith(QStringLiteral("Starting sophisticated unmute")))
            lastRequest = line;
    }
    EXPECT_EQ(lastRequest.toStdString(), "Starting sophisticated unmute enforcement for devices: Speakers");
}

} // namespace
