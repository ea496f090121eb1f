/*
 * Exercises the video player view through simulated mouse input and its static helpers, with a
 * MediaPlayer whose state the tests read back. Most tests build a view with makeView, act on its
 * buttons, bar or surface, then compare the player's volume, position, rate or play state. Tests
 * that seek or play first call openTone, which generates a ten-second file with ffmpeg. Hiding the
 * controls needs no real waiting, because the view is given a fake timer that fires on command.
 */
#include "Screens/Transcript/Views/VideoPlayerView/VideoPlayerView.h"

#include "Services/MediaPlayer/ManualAudioOutput.h"
#include "Services/MediaPlayer/MediaPlayer.h"

#include "TestSupport/WaitUntil.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using TestSupport::waitUntil;
using Views::VideoPlayerView;
using Segment = VideoPlayerView::SubtitleSegment;

namespace {

// Holds at most one callback: start replaces the pending one and counts the call, cancel drops it,
// and nothing runs until a test calls fire.
class FakeInactivityTimer : public VideoPlayerView::InactivityTimer {
public:
    void start(int milliseconds, std::function<void()> fire) override
    {
        interval = milliseconds;
        pending = std::move(fire);
        ++starts;
    }
    void cancel() override { pending = nullptr; }
    void fire()
    {
        // The callback is taken out and the slot cleared before it runs, so a callback that calls
        // start again keeps its new entry. The explicit null is needed because a moved-from
        // std::function has an unspecified state.
        auto f = std::move(pending);
        pending = nullptr;
        if (f)
            f();
    }

    int interval = 0;
    int starts = 0;
    std::function<void()> pending;
};

// Owns the player and the temporary folder. Views are locals of the test bodies, so they are
// destroyed before the player they were built on.
class VideoPlayerViewTest : public ::testing::Test {
protected:
    VideoPlayerViewTest()
        : player(std::make_unique<MediaPlayback::ManualAudioOutput>(), QString())
    {
    }

    // A ten-second tone, opened in the player.
    void openTone()
    {
        // The ASSERT macros return from the enclosing function, which is why this helper returns
        // void.
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("tone.wav"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                   QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                   QStringLiteral("sine=frequency=440:duration=10:sample_rate=8000"), path});
        // Also false when ffmpeg cannot be started, so a machine without it fails here and not
        // later in a seek.
        ASSERT_TRUE(ffmpeg.waitForFinished(60000));
        player.open({QUrl::fromLocalFile(path)}, false);
        // Opening finishes later than the call, so the helper waits before a test seeks or plays.
        ASSERT_TRUE(waitUntil([&] { return player.isReady(); }));
    }

    std::unique_ptr<VideoPlayerView> makeView(bool detached, bool withToggle = true)
    {
        auto timer = std::make_unique<FakeInactivityTimer>();
        // The raw pointer is taken before ownership moves into the view. It is valid only while
        // that view keeps the timer, and each makeView call overwrites it.
        inactivity = timer.get();
        // Stays empty when withToggle is false, which is how a test builds a view that cannot
        // switch between attached and detached.
        std::function<void()> toggle;
        if (withToggle)
            toggle = [this] { ++toggles; };
        auto view = std::make_unique<VideoPlayerView>(player, detached, toggle, nullptr, std::move(timer));
        view->resize(640, 360);
        view->show();
        return view;
    }

    static QStringList menuTexts(QMenu* menu)
    {
        QStringList texts;
        // Separators are listed too, as "-", so the list has one entry per action.
        for (QAction* action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }

    QTemporaryDir dir;
    MediaPlayer player;
    FakeInactivityTimer* inactivity = nullptr;
    int toggles = 0;
};

TEST_F(VideoPlayerViewTest, VolumeButtonMutesAndUnmutesToFull)
{
    struct Case {
        float volume;
        const char* symbol;
    };
    // The bounds belong to the upper step: 0.33 already shows two waves and 0.66 three. A volume
    // above full, such as 1.4, keeps the three-wave symbol.
    for (const Case c : {Case{0.0f, "speaker.slash.fill"}, Case{0.2f, "speaker.wave.1.fill"}, Case{0.33f, "speaker.wave.2.fill"},
             Case{0.66f, "speaker.wave.3.fill"}, Case{1.4f, "speaker.wave.3.fill"}})
        EXPECT_EQ(VideoPlayerView::volumeIcon(c.volume), QLatin1String(c.symbol)) << c.volume;

    const auto view = makeView(false);
    // Starting from 0.4 shows that unmuting goes to 1.0 and does not bring back the earlier
    // volume.
    player.setVolume(0.4f);
    view->volumeButton()->click();
    EXPECT_EQ(player.volume(), 0.0f);
    EXPECT_EQ(view->volumeButton()->property("symbol").toString(), QStringLiteral("speaker.slash.fill"));
    EXPECT_EQ(view->volumeButton()->toolTip(), QStringLiteral("Unmute"));
    view->volumeButton()->click();
    EXPECT_EQ(player.volume(), 1.0f);
}

TEST_F(VideoPlayerViewTest, ProgressBarSeeksWhereItIsPressedAndDragged)
{
    openTone();
    const auto view = makeView(false);
    // The controls start hidden, so they are shown before the bar is measured and pressed.
    view->showControlsWithTimeout();
    QWidget* bar = view->progressBar();
    ASSERT_GT(bar->width(), 100);
    const int w = bar->width();
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(0, 10));
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.0);
    QTest::mouseMove(bar, QPoint(w / 2, 10));
    // A drag that leaves the bar is held to its end: 50 pixels too far still gives 10.0, the
    // length of the tone.
    QTest::mouseMove(bar, QPoint(w + 50, 10)); // past the right edge
    EXPECT_DOUBLE_EQ(player.currentTime(), 10.0);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(w + 50, 10));

    // Hovering moves nothing.
    player.seekToTime(5);
    // Seven tenths of the bar would be 7.0 seconds, so staying at 5.0 shows that a move without a
    // press does not seek.
    QTest::mouseMove(bar, QPoint(w * 7 / 10, 10));
    EXPECT_DOUBLE_EQ(player.currentTime(), 5.0);
}

TEST_F(VideoPlayerViewTest, SpeedButtonCyclesThroughTheOfferedRates)
{
    struct Case {
        float rate;
        const char* label;
        float next;
    };
    const auto view = makeView(false);
    // 1.1 is not an offered rate: it reads as 1× and the click moves to the next one above, 1.25.
    // From 2.0 the cycle wraps to 0.5, and 0.75 is labelled 0.7×.
    for (const Case c : {Case{1.1f, "1×", 1.25f}, Case{2.0f, "2×", 0.5f}, Case{0.75f, "0.7×", 1.0f}}) {
        player.assignRate(c.rate);
        EXPECT_EQ(view->speedButton()->text(), QString::fromUtf8(c.label));
        view->speedButton()->click();
        EXPECT_FLOAT_EQ(player.rate(), c.next);
    }
    // The trailing spaces are part of the label and are compared as well.
    EXPECT_EQ(VideoPlayerView::menuLabel(VideoPlayerView::PlaybackSpeed::normal), QStringLiteral("Normal      "));
}

TEST_F(VideoPlayerViewTest, TimeLabelShowsHoursFromAnHourOn)
{
    // The duration picks the format for both halves: 3599 seconds still fits minutes and seconds,
    // while 3600 gives even position 0 an hour field. An unknown duration reads as zero.
    EXPECT_EQ(VideoPlayerView::timeLabel(3599, 3599.0), QStringLiteral("59:59 / 59:59"));
    EXPECT_EQ(VideoPlayerView::timeLabel(0, 3600.0), QStringLiteral("0:00:00 / 1:00:00"));
    EXPECT_EQ(VideoPlayerView::timeLabel(0, std::nullopt), QStringLiteral("00:00 / 00:00"));
}

TEST_F(VideoPlayerViewTest, ControlsHideThreeSecondsAfterTheLastMove)
{
    const auto view = makeView(false);
    EXPECT_FALSE(view->controlsShown());
    QTest::mouseMove(view.get(), QPoint(100, 100));
    EXPECT_TRUE(view->controlsShown());
    EXPECT_EQ(inactivity->interval, 3000);
    // The count is taken after the first move, so the second move must add exactly one start. The
    // fake keeps only the latest callback, so a single fire is enough to hide the controls.
    const int started = inactivity->starts;
    QTest::mouseMove(view.get(), QPoint(120, 100));
    EXPECT_EQ(inactivity->starts, started + 1); // restarted, not added
    inactivity->fire();
    // Lets queued events run before the state is read.
    TestSupport::processPendingEvents();
    EXPECT_FALSE(view->controlsShown());
}

TEST_F(VideoPlayerViewTest, ClicksOnThePictureToggleOnlyWhenAttached)
{
    openTone();
    for (bool detached : {false, true}) {
        const auto view = makeView(detached);
        player.play();
        view->showControlsWithTimeout();
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(320, 100));
        // Playback was just started, so an attached view must have paused it and a detached view
        // must have left it running. Comparing with detached covers both rounds.
        EXPECT_EQ(player.isPlaying(), detached) << "detached " << detached;
        player.pause();

        // The caller owns the built menu. Declared after the view, it is destroyed first.
        std::unique_ptr<QMenu> menu(view->buildContextMenu());
        const QStringList texts = menuTexts(menu.get());
        EXPECT_EQ(texts.contains(QStringLiteral("Picture-in-picture")), !detached);
        EXPECT_EQ(view->cornerButton()->property("symbol").toString(),
            detached ? QStringLiteral("xmark") : QStringLiteral("pip.enter"));
    }
    // Without a toggle the corner button stays hidden even while the controls are shown, and the
    // last menu action is disabled.
    const auto view = makeView(false, false);
    view->showControlsWithTimeout();
    EXPECT_FALSE(view->cornerButton()->isVisible());
    std::unique_ptr<QMenu> menu(view->buildContextMenu());
    EXPECT_FALSE(menu->actions().last()->isEnabled());
    EXPECT_FALSE(menu->actions()[3]->isEnabled()); // no transcript: no subtitles
}

TEST_F(VideoPlayerViewTest, SubtitlesFollowPositionAndEdits)
{
    // Segment bounds are in milliseconds, while positions are passed in seconds.
    const QList<Segment> segments{{QStringLiteral("s1"), QStringLiteral("first"), 0, 2000},
        {QStringLiteral("s2"), QStringLiteral("second"), 2000, 4000}};
    // Both ends of a segment count as inside. 2.0 seconds is 2000 ms, shared by both segments, and
    // the first wins; 2.001 falls to the second, and 4.5 lies past the last end at 4000.
    EXPECT_EQ(VideoPlayerView::subtitleAt(segments, 2.0), QStringLiteral("first"));
    EXPECT_EQ(VideoPlayerView::subtitleAt(segments, 2.001), QStringLiteral("second"));
    EXPECT_EQ(VideoPlayerView::subtitleAt(segments, 4.5), QString());

    openTone();
    const auto view = makeView(false);
    view->setTranscript(segments);
    player.setShowSubtitles(true);
    player.seekToTime(2.001);
    EXPECT_EQ(view->currentSubtitle(), QStringLiteral("second"));
    EXPECT_TRUE(view->subtitleBoxShown());

    // The position stays at 2.001, so the new text must appear from setTranscript alone, without
    // another seek.
    auto edited = segments;
    edited[1].text = QStringLiteral("<b>second</b>, edited");
    view->setTranscript(edited);
    EXPECT_EQ(view->currentSubtitle(), QStringLiteral("<b>second</b>, edited"));
    // Outside text shows as written, never as markup.
    const auto* box = view->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QStringLiteral("<b>second</b>, edited"));

    player.seekToTime(4.5);
    EXPECT_FALSE(view->subtitleBoxShown());
    player.setShowSubtitles(false);
    // 1.0 second lies inside the first segment, so only the switched-off setting can keep the box
    // hidden here.
    player.seekToTime(1.0);
    EXPECT_FALSE(view->subtitleBoxShown());
}

} // namespace
