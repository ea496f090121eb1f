/*
 * Checks a playback bar against a fake player and a transcript of three short segments. Each test
 * puts the fake into a state, calls the bar, and reads back the bar's texts, the player's recorded
 * calls or the recorded usage reports. Several tests change the fake's fields between calls
 * without a signal, so they also rely on the bar reading the player afresh.
 */
#include "SegmentListFixture.h"

#include "../Settings/UsageRecorder.h"
#include "FakeBarPlayer.h"

#include "Screens/Transcript/Models/PlayerBar.h"

#include <cmath>
#include <limits>

using namespace TranscriptView;
using Speed = PlayerBar::PlaybackSpeed;

namespace {

class PlayerBarTest : public SegmentListTest {
protected:
    // a and b Alice, a gap, c Bob; the last turn is Bob's.
    void openThree()
    {
        open({{"a", 0, 1000, "one", m_alice}, {"b", 1000, 2000, "two", m_alice}, {"c", 3000, 4000, "three", m_bob}},
            {{m_alice, "Alice", 0x2F6FDBFF}, {m_bob, "Bob", 0xD93A30FF}});
        m_bar = std::make_unique<PlayerBar>(&m_fake, m_transcript);
    }
    void TearDown() override
    {
        // The bar was built on the transcript, so it is released before the base fixture takes its
        // own state down.
        m_bar.reset();
        SegmentListTest::TearDown();
    }
    QStringList signalNames() const
    {
        QStringList names;
        for (const UsageReport& report : m_usage.reports())
            names << report.name;
        return names;
    }

    UsageRecorder m_usage;
    // Declared before the bar, which holds its address, so that the bar is destroyed first.
    FakeBarPlayer m_fake;
    std::unique_ptr<PlayerBar> m_bar;
};

TEST_F(PlayerBarTest, TimeTexts)
{
    openThree();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double time;
        std::optional<double> duration;
        const char* elapsed;
        const char* remaining;
    };
    // 3725 s is 1 h 2 min 5 s, and 4000 - 3725 = 275 s leaves 4:35. A duration of exactly 3600 s
    // is not longer than an hour, so the minutes run on to 62, and the remaining time stops at
    // zero past the end. An infinite duration selects the layout with hours but has no remainder
    // to show.
    const Case cases[] = {
        {65, 100, "01:05", "-00:35"},
        // Hours only in media longer than an hour.
        {3725, 4000, "01:02:05", "-00:04:35"},
        {3725, 3600, "62:05", "-00:00"},
        {65, std::nullopt, "01:05", "-00:00"},
        {nan, 100, "00:00", "-00:00"},
        {10, std::numeric_limits<double>::infinity(), "00:00:10", "-00:00:00"},
    };
    for (const Case& c : cases) {
        m_fake.time = c.time;
        m_fake.length = c.duration;
        EXPECT_EQ(m_bar->elapsedText(), QString::fromUtf8(c.elapsed)) << c.time;
        EXPECT_EQ(m_bar->remainingText(), QString::fromUtf8(c.remaining)) << c.time;
    }
}

TEST_F(PlayerBarTest, ADragPausesPlaybackAndResumesItAfterOneSeek)
{
    openThree();
    m_fake.playing = true;
    // The first call with true starts the drag and pauses; the second only moves the position,
    // which is why one pause is expected below.
    m_bar->handleSeek(0.25, true);
    m_bar->handleSeek(0.5, true);
    EXPECT_EQ(m_bar->seekTime(), 50.0);
    // The elapsed text follows the drag, not the player.
    EXPECT_EQ(m_bar->elapsedText(), QStringLiteral("00:50"));
    // False ends the drag: the seek is sent now, before play, so playback resumes at the new
    // position.
    m_bar->handleSeek(0.5, false);
    EXPECT_EQ(m_fake.calls, QStringList({"pause", "progress 0.5", "play"}));
    EXPECT_EQ(m_bar->seekTime(), std::nullopt);
    EXPECT_FALSE(m_bar->wasPlayingBeforeSeek());

    // Begun while paused, it stays paused; a click is one seek.
    m_fake.calls.clear();
    m_fake.playing = false;
    // This drag starts with the player paused, so neither pause nor play may be recorded. The
    // later call for 0.1 has no drag before it and seeks at once.
    m_bar->handleSeek(0.75, true);
    m_bar->handleSeek(0.75, false);
    m_bar->handleSeek(0.1, false);
    EXPECT_EQ(m_fake.calls, QStringList({"progress 0.75", "progress 0.1"}));

    // Without a duration the dragged position reads 0.
    m_fake.length.reset();
    m_bar->handleSeek(0.5, true);
    EXPECT_EQ(m_bar->seekTime(), 0.0);
}

TEST_F(PlayerBarTest, ThePreviewShowsTheSegmentAtTheDraggedPosition)
{
    openThree();
    // Four seconds make the media as long as the transcript: 0.3 is 1.2 s, inside b, and 0.6 is
    // 2.4 s, between b at 2 s and c at 3 s.
    m_fake.length = 4;
    m_bar->handleSeek(0.3, true);
    EXPECT_EQ(m_bar->previewText(), QStringLiteral("two"));
    m_bar->handleSeek(0.6, true);
    EXPECT_EQ(m_bar->previewText(), std::nullopt); // the gap
    // A fraction of an infinite duration is no position that could be looked up.
    m_fake.length = std::numeric_limits<double>::infinity();
    m_bar->handleSeek(0.5, true);
    EXPECT_EQ(m_bar->previewText(), std::nullopt);
    m_bar->handleSeek(0.5, false);
    EXPECT_EQ(m_bar->previewText(), std::nullopt);
}

TEST_F(PlayerBarTest, NextSpeaker)
{
    openThree();
    struct Case {
        double time;
        QStringList calls;
        bool signal;
    };
    // At 0.5 s Alice speaks in a, and b is hers too, so the skip passes over b and lands on c at
    // 3000 ms. In the last turn the click is still reported although there is nowhere to go.
    // Outside any segment, or at a time that is no usable position, nothing is sought or reported.
    const Case cases[] = {
        {0.5, {"seek 3"}, true},
        {2.5, {}, false}, // a gap between segments
        {3.5, {}, true},  // the last turn
        {std::numeric_limits<double>::quiet_NaN(), {}, false},
        {1e300, {}, false},
    };
    for (const Case& c : cases) {
        m_fake.calls.clear();
        m_usage.clear();
        m_fake.time = c.time;
        m_bar->skipToNextSpeaker();
        EXPECT_EQ(m_fake.calls, c.calls) << c.time;
        EXPECT_EQ(signalNames(),
            c.signal ? QStringList{"App_Transcript_Player_skipToNextSpeaker_clicked"} : QStringList{})
            << c.time;
    }
}

TEST_F(PlayerBarTest, OneNamedSpeakerIsEnough)
{
    open({{"a", 0, 1000, "one"}, {"b", 1000, 2000, "two"}});
    PlayerBar unnamed(&m_fake, m_transcript);
    EXPECT_FALSE(unnamed.hasEnoughSpeakers());
    EXPECT_EQ(unnamed.nextSpeakerHelp(), QStringLiteral("No speakers assigned to segments"));

    // One assigned segment out of two is sufficient; the other may stay without a speaker.
    open({{"a", 0, 1000, "one", m_alice}, {"b", 1000, 2000, "two"}}, {{m_alice, "Alice", 0x2F6FDBFF}});
    PlayerBar named(&m_fake, m_transcript);
    EXPECT_TRUE(named.hasEnoughSpeakers());
    EXPECT_EQ(named.nextSpeakerHelp(), QString());
}

TEST_F(PlayerBarTest, SpeedButtonAndMenu)
{
    openThree();
    const QChar times(0x00D7);
    struct Case {
        float rate;
        QString label;
        float next;
    };
    // The rate 1.1 is none of the menu's speeds: it is read as normal speed, so the label is 1 and
    // the next step is 1.25. The label for 0.75 is 0.7, not 0.8, and the step after 2 wraps round
    // to 0.5.
    const Case cases[] = {
        {0.75f, QStringLiteral("0.7") + times, 1.0f},
        {1.1f, QStringLiteral("1") + times, 1.25f},
        {2.0f, QStringLiteral("2") + times, 0.5f},
    };
    for (const Case& c : cases) {
        m_usage.clear();
        m_fake.speed = c.rate;
        EXPECT_EQ(PlayerBar::buttonLabel(m_bar->speed()), c.label);
        m_bar->cycleSpeed();
        EXPECT_EQ(m_fake.speed, c.next);
        EXPECT_EQ(signalNames(), QStringList{"App_Transcript_Player_playbackSpeed_clicked"});
    }
    m_usage.clear();
    // Choosing from the menu sets the rate as the button does, but sends no usage report.
    m_bar->chooseSpeed(Speed::muchFaster);
    EXPECT_EQ(m_fake.speed, 1.75f);
    EXPECT_EQ(signalNames(), QStringList{});
    EXPECT_EQ(PlayerBar::menuTitle(Speed::normal), QStringLiteral("Normal      "));
}

TEST_F(PlayerBarTest, VolumeSymbols)
{
    // Zero has a symbol of its own, and volumes above 1 are valid input that share the highest
    // one.
    const std::pair<float, const char*> cases[] = {{0.0f, "speaker.slash.fill"}, {0.3f, "speaker.wave.1.fill"},
        {0.75f, "speaker.wave.2.fill"}, {1.25f, "speaker.wave.3.fill"}, {1.5f, "speaker.wave.3.fill"}};
    for (const auto& [volume, symbol] : cases)
        EXPECT_EQ(PlayerBar::volumeSymbol(volume), QString::fromUtf8(symbol)) << volume;
}

TEST_F(PlayerBarTest, AnErrorIsReportedEachTimeItAppears)
{
    openThree();
    m_fake.fail(QStringLiteral("bad codec"));
    EXPECT_EQ(m_bar->error(), QStringLiteral("bad codec"));
    // The text changes while an error is already present, so this is not a new appearance and is
    // not reported. Only the empty message that follows makes the next error count again, which
    // gives two reports for three messages.
    m_fake.fail(QStringLiteral("still bad"));
    m_fake.fail(QString());
    EXPECT_EQ(m_bar->error(), std::nullopt);
    m_fake.fail(QStringLiteral("again"));
    const QList<UsageReport> reports = m_usage.reports();
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0], (UsageReport{"App_Transcript_Player_error", {{"error", "bad codec"}}}));
    EXPECT_EQ(reports[1], (UsageReport{"App_Transcript_Player_error", {{"error", "again"}}}));
}

TEST_F(PlayerBarTest, HoveredSegmentStartIsAFractionOfTheDuration)
{
    openThree();
    m_fake.length = 10;
    // Segment c starts at 3000 ms, so in 10 s of media the fraction is 3 / 10 = 0.3. Without a
    // duration there is nothing to divide by, and the result is empty.
    m_bar->setHoveredSegment(at("c"));
    EXPECT_EQ(m_bar->hoveredSegmentStart(), 0.3);
    m_fake.length.reset();
    EXPECT_EQ(m_bar->hoveredSegmentStart(), std::nullopt);
    m_fake.length = 10;
    m_bar->setHoveredSegment(nullptr);
    EXPECT_EQ(m_bar->hoveredSegmentStart(), std::nullopt);
}

} // namespace
