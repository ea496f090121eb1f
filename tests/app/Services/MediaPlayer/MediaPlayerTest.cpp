/*
 * Drives a MediaPlayer through PlayerHarness: a test opens generated tracks, seeks or plays, pulls
 * output and checks what sounded and what the player reports. Each track carries its own tone, so
 * the power at 440 and 660 Hz tells which tracks are in the mix. Playback advances by the output a
 * test pulls, so positions can be compared with exact numbers. State that settles later, such as
 * the pause at the end, is awaited with waitUntil.
 */
#include "PlayerHarness.h"

#include "Services/MediaPlayer/MediaFile.h"

#include <gtest/gtest.h>

using MediaFixtures::tonePower;
using TestSupport::waitUntil;

namespace {

// A tenth of a second holds whole cycles of both tones, 44 and 66, which keeps one from showing up
// in the other's measurement.
constexpr double kA = 440; // the 60-second track
constexpr double kB = 660; // the 40-second track

class TimelineTest : public ::testing::Test {
protected:
    // The long files are made once and shared by the tests of this suite, so no test may alter
    // them. Each test still gets its own harness.
    static void SetUpTestSuite()
    {
        s_media = new MediaFixtures::Folder;
        // Low sample rates keep the minute-long fixtures small.
        s_long = s_media->tone(QStringLiteral("a60.wav"), kA, 60, 0.4, 8000);
        s_short = s_media->tone(QStringLiteral("b40.wav"), kB, 40, 0.4, 8000);
    }
    // Deleting the folder object also removes the shared files from disk.
    static void TearDownTestSuite() { delete s_media; }

    bool openBoth(bool trailing) { return h.open({s_long, s_short}, trailing); }

    // Which of the two tones sound in a tenth of a second of output.
    std::pair<bool, bool> heard()
    {
        // Pulling moves playback on by 0.1 s, so two calls in a row examine different stretches.
        const auto samples = h.pull(0.1);
        if (samples.empty())
            return {false, false};
        // A tone of peak 0.4 has a power of 0.4 * 0.4 / 4 = 0.04, well above the 0.01 threshold;
        // 4800 frames are 0.1 s at 48 kHz.
        return {tonePower(samples, kA, 0, 4800) > 0.01, tonePower(samples, kB, 0, 4800) > 0.01};
    }

    static inline MediaFixtures::Folder* s_media = nullptr;
    static inline QString s_long;
    static inline QString s_short;
    PlayerHarness h;
};

TEST_F(TimelineTest, TracksAlignedAtTheirStartsOrTheirEnds)
{
    struct Case {
        bool trailing;
        double at;
        bool a;
        bool b;
    };
    // With trailing alignment the 40 s track starts at 60 - 40 = 20 s. Each check hears 0.1 s, so
    // the one at 19.8 ends at 19.9, before the entry, and the one at 59.8 ends before the timeline
    // does.
    const Case cases[] = {
        {false, 5, true, true},   {false, 45, true, false}, // the short track ended
        {true, 10, true, false},  {true, 19.8, true, false}, // not yet due
        {true, 20.05, true, true}, {true, 30, true, true},   {true, 59.8, true, true},
    };
    for (bool trailing : {false, true}) {
        PlayerHarness fresh;
        ASSERT_TRUE(fresh.open({s_long, s_short}, trailing));
        ASSERT_TRUE(fresh.player->duration().has_value());
        EXPECT_NEAR(*fresh.player->duration(), 60.0, 0.01);
        fresh.player->play();
        for (const Case& c : cases) {
            if (c.trailing != trailing)
                continue;
            fresh.player->seekToTime(c.at);
            const auto samples = fresh.pull(0.1);
            ASSERT_FALSE(samples.empty());
            EXPECT_EQ(tonePower(samples, kA, 0, 4800) > 0.01, c.a) << "trailing " << trailing << " at " << c.at;
            EXPECT_EQ(tonePower(samples, kB, 0, 4800) > 0.01, c.b) << "trailing " << trailing << " at " << c.at;
        }
    }
}

// The 9600 frames cover 19.9 to 20.1 s, which puts the entry at frame 4800. The windows leave out
// 480 frames, 10 ms, on either side of it, so a late or early start beyond that margin fails.
TEST_F(TimelineTest, EndAlignedShortTrackStartsExactlyAtItsOffset)
{
    ASSERT_TRUE(openBoth(true));
    h.player->seekToTime(19.9);
    h.player->play();
    const auto samples = h.pull(0.2);
    // 19.9–19.99 s: only A; 20.01–20.1 s: both.
    EXPECT_LT(tonePower(samples, kB, 0, 4320), 0.001);
    EXPECT_GT(tonePower(samples, kB, 5280, 9600), 0.02);
}

// The time asked for is kept as it is, 70 on a 60 s timeline, while progress is capped at 1. The
// player still counts as playing although the output is stopped.
TEST_F(TimelineTest, SeekingPastTheEndSilencesWithoutChangingPlayState)
{
    ASSERT_TRUE(openBoth(false));
    h.player->play();
    h.player->seekToTime(70);
    EXPECT_DOUBLE_EQ(h.player->currentTime(), 70);
    EXPECT_DOUBLE_EQ(h.player->currentProgress(), 1);
    EXPECT_TRUE(h.player->isPlaying());
    EXPECT_FALSE(h.manual->isRunning()); // nothing sounds

    h.player->pause();
    h.player->seekToTime(70);
    EXPECT_FALSE(h.player->isPlaying());
    EXPECT_FALSE(h.manual->isRunning());
}

// A skip moves 30 s, as 20 to 50 shows. From 50 it would reach 80 and is held at 60, from 10 it
// would reach -20 and is held at 0. Progress 0.25 of 60 s is 15 s.
TEST_F(TimelineTest, SkipsStopAtTheEnds)
{
    ASSERT_TRUE(openBoth(false));
    h.player->seekToTime(50);
    h.player->goForward();
    EXPECT_DOUBLE_EQ(h.player->position(), 60);
    h.player->seekToTime(10);
    h.player->goBackward();
    EXPECT_DOUBLE_EQ(h.player->position(), 0);
    h.player->seekToTime(20);
    h.player->goForward();
    EXPECT_DOUBLE_EQ(h.player->position(), 50);
    h.player->seekToProgress(0.25);
    EXPECT_DOUBLE_EQ(h.player->currentTime(), 15);
}

TEST_F(TimelineTest, PlayingAtTheEndStartsOverAndTheEndPauses)
{
    ASSERT_TRUE(openBoth(false));
    // Only 0.03 s remain, which play() already treats as the end, so it starts again from 0.
    h.player->seekToTime(59.97);
    h.player->play();
    EXPECT_DOUBLE_EQ(h.player->position(), 0);
    EXPECT_TRUE(heard().first);

    h.player->seekToTime(59.5);
    // Half a second is left, so pulling 0.6 s runs over the end. The pause is waited for because
    // it need not have happened when pull() returns.
    h.pull(0.6);
    ASSERT_TRUE(waitUntil([&] { return !h.player->isPlaying(); }));
    EXPECT_DOUBLE_EQ(h.player->currentTime(), 60);
    EXPECT_DOUBLE_EQ(h.player->currentProgress(), 1);
    EXPECT_FALSE(h.manual->isRunning());
}

TEST_F(TimelineTest, PublishedTimeFollowsHeardFramesAtEachRate)
{
    ASSERT_TRUE(openBoth(false));
    h.player->play();
    h.pull(1.0);
    EXPECT_TRUE(waitUntil([&] { return std::abs(h.player->currentTime() - 1.0) < 1e-6; }));

    // The rate changes during playback, and time counts content rather than output: 1 s already
    // heard plus 2 s at 1.5 gives 4 s.
    h.player->setRate(1.5f);
    EXPECT_TRUE(h.player->isPlaying());
    EXPECT_FLOAT_EQ(h.player->rate(), 1.5f);
    h.pull(2.0);
    EXPECT_TRUE(waitUntil([&] { return std::abs(h.player->currentTime() - 4.0) < 1e-6; }))
        << h.player->currentTime();
    // Speech keeps its pitch.
    const auto samples = h.pull(0.2);
    EXPECT_GT(tonePower(samples, kA, 0, 9600), 0.02);
    EXPECT_GT(tonePower(samples, kB, 0, 9600), 0.02);
    // Raised pitch would move B to 990 Hz. A is no use for this check, since 440 * 1.5 is 660,
    // where B sounds anyway.
    EXPECT_LT(tonePower(samples, kB * 1.5, 0, 9600), 0.002);
}

TEST_F(TimelineTest, SetRateWhilePausedOnlyPublishes)
{
    ASSERT_TRUE(openBoth(false));
    h.player->setRate(1.5f);
    EXPECT_FLOAT_EQ(h.player->rate(), 1.5f);
    EXPECT_FALSE(h.player->isPlaying());
    EXPECT_FALSE(h.manual->isRunning());
    // A plain assignment publishes and changes nothing that plays.
    h.player->assignRate(2.0f);
    // Playback uses the 1.5 given to setRate(), not the 2.0 assigned afterwards, so one second of
    // output moves the position by 1.5 s.
    h.player->play();
    h.pull(1.0);
    EXPECT_NEAR(h.player->position(), 1.5, 1e-6);
}

class DurationTest : public ::testing::Test {
protected:
    PlayerHarness h;
};

// Both files hold 50 s of sound. A header claiming 90 s is overruled by the measured 50, whereas a
// claim of 60 s stands and leaves 10 s of silence at the end.
TEST_F(DurationTest, OverstatedHeadersGiveWayToTheMeasuredLength)
{
    struct Case {
        double data;
        double declared;
        double expected;
    };
    for (const Case c : {Case{50, 90, 50}, Case{50, 60, 60}}) {
        PlayerHarness fresh;
        const QString wav = fresh.media.wavDeclaring(QStringLiteral("claim.wav"), c.data, c.declared);
        ASSERT_TRUE(fresh.open({wav}));
        ASSERT_TRUE(fresh.player->duration().has_value());
        EXPECT_NEAR(*fresh.player->duration(), c.expected, 0.001) << "declared " << c.declared;
        // Past the data the track is silent, before it the tone plays.
        fresh.player->play();
        // 49 s lies inside the data in both cases. 55 s is tried only where the duration is 60,
        // and there it must be silent.
        for (const double at : {49.0, 55.0}) {
            if (at >= c.expected)
                continue;
            fresh.player->seekToTime(at);
            const auto samples = fresh.pull(0.2);
            EXPECT_EQ(tonePower(samples, 440, 0, 9600) > 0.001, at < c.data) << "at " << at;
        }
    }
}

TEST_F(DurationTest, ExactForAToneAndAnErrorForText)
{
    const QString tone = h.media.tone(QStringLiteral("six.wav"), 440, 6);
    ASSERT_TRUE(h.open({tone}));
    EXPECT_NEAR(*h.player->duration(), 6.0, 0.001);
    EXPECT_TRUE(h.player->error().isEmpty());

    PlayerHarness text;
    QFile file(text.media.path(QStringLiteral("notes.wav")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("words, not sound");
    // Closing flushes the text to disk before the player opens the file.
    file.close();
    // Opening still completes for an unreadable file; the failure shows in error() and in a
    // duration of 0, while extractDuration() gives no value at all.
    ASSERT_TRUE(text.open({file.fileName()}));
    EXPECT_FALSE(text.player->error().isEmpty());
    EXPECT_EQ(*text.player->duration(), 0);
    EXPECT_FALSE(MediaPlayer::extractDuration(file.fileName()).has_value());
}

// An empty list yields a duration of 0, not a missing one. Skipping and playing must be harmless
// then, and the output must come to rest.
TEST_F(DurationTest, OpeningNothingIsReadyAtZero)
{
    ASSERT_TRUE(h.open({}));
    EXPECT_EQ(h.player->duration(), std::optional<double>(0.0));
    EXPECT_FALSE(h.player->hasVideo());
    h.player->goForward();
    h.player->play();
    EXPECT_TRUE(waitUntil([&] { return !h.manual->isRunning(); }));
}

TEST_F(DurationTest, VideoIsFoundInAnyInput)
{
    const QString audio = h.media.tone(QStringLiteral("a.wav"), 440, 1);
    // The clip's real name is "plain_v.mp4", so the returned path is what gets opened.
    const QString video = h.media.redThenBlueVideo(QStringLiteral("v.mp4"));
    struct Case {
        QStringList inputs;
        bool hasVideo;
    };
    for (const Case& c : {Case{{audio, audio}, false}, Case{{audio, video}, true}, Case{{video}, true}}) {
        PlayerHarness fresh;
        ASSERT_TRUE(fresh.open(c.inputs));
        EXPECT_EQ(fresh.player->hasVideo(), c.hasVideo) << c.inputs.join(',').toStdString();
    }
}

TEST_F(DurationTest, ResetVoidsALoadUnderWay)
{
    const QString first = h.media.tone(QStringLiteral("first.wav"), 440, 3);
    const QString second = h.media.tone(QStringLiteral("second.wav"), 660, 2);
    // This goes to the player directly, and reset() follows at once, so the load is given up
    // without waiting for its result.
    h.player->open({QUrl::fromLocalFile(first)}, false);
    h.player->reset();
    ASSERT_TRUE(h.open({second}));
    // Whatever the first load still delivers is dropped.
    TestSupport::processPendingEvents();
    // The two lengths differ, so a late result from the first file would show as 3 s here, and as
    // 440 Hz in the sound below.
    EXPECT_NEAR(*h.player->duration(), 2.0, 0.001);
    h.player->play();
    const auto samples = h.pull(0.1);
    EXPECT_GT(tonePower(samples, 660, 0, 4800), 0.01);
    EXPECT_LT(tonePower(samples, 440, 0, 4800), 0.001);
}

TEST_F(DurationTest, GivenOffsetsPlaceTheTracks)
{
    const QString a = h.media.tone(QStringLiteral("a.wav"), 440, 2);
    const QString b = h.media.tone(QStringLiteral("b.wav"), 660, 1);
    // The second track runs from 3 to 4 s, which sets the duration. A ends at 2 s, so at 3.2 s
    // only B may sound.
    ASSERT_TRUE(h.open({a, b}, false, {0.0, 3.0}));
    EXPECT_NEAR(*h.player->duration(), 4.0, 0.001);
    h.player->seekToTime(3.2);
    h.player->play();
    const auto samples = h.pull(0.1);
    EXPECT_GT(tonePower(samples, 660, 0, 4800), 0.01);
    EXPECT_LT(tonePower(samples, 440, 0, 4800), 0.001);
}

} // namespace
