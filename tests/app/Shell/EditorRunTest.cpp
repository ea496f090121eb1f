// The built application's transcript editor as a user meets it: a done job
// written by the test through the store, opened by its link, edited with
// the keyboard and the mouse, and the job's record read back from disk.

#include "Store/Files/FilesJobStore.h"
#include "Store/Model/GenericTag.h"
#include "Store/Model/InputLangauge.h"
#include "Store/Model/InputVoiceModel.h"
#include "Utilities/Extensions/Color.h"

#include "StoredJob.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include <QColor>
#include <QDir>
#include <QFuture>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// What the private sound server's null sink plays, as its monitor records
// it from the start on: mono samples, kept whole so a tone that came while
// the test read a label is still heard.
class SinkMonitor {
public:
    static constexpr int rate = 48000;

    explicit SinkMonitor(const QString& sink)
    {
        m_parec.start(QStringLiteral("parec"),
            {QStringLiteral("-d"), sink + QStringLiteral(".monitor"), QStringLiteral("--raw"),
                QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"),
                QStringLiteral("--latency-msec=50")});
    }

    ~SinkMonitor()
    {
        m_parec.kill();
        m_parec.waitForFinished(5000);
    }

    bool started() { return m_parec.waitForStarted(); }

    // How many samples have come so far: a mark for `hears` and `silent`.
    qsizetype mark()
    {
        collect();
        return static_cast<qsizetype>(m_samples.size());
    }

    // Whether, since `from`, a quarter of a second sounds as a tone of
    // `hertz` loud and well above `other`.
    bool hears(double hertz, double other, qsizetype from, std::chrono::milliseconds timeout = 20s)
    {
        return TestSupport::waitUntil(
            [&] {
                collect();
                for (qsizetype at = from; at + window <= static_cast<qsizetype>(m_samples.size()); at += window / 4) {
                    if (level(at) > 0.02 && power(hertz, at) > 20 * power(other, at))
                        return true;
                }
                return false;
            },
            timeout);
    }

    // Whether, since `from`, a quarter of a second is silent.
    bool silent(qsizetype from, std::chrono::milliseconds timeout = 20s)
    {
        return TestSupport::waitUntil(
            [&] {
                collect();
                for (qsizetype at = from; at + window <= static_cast<qsizetype>(m_samples.size()); at += window / 4) {
                    if (level(at) < 0.002)
                        return true;
                }
                return false;
            },
            timeout);
    }

private:
    static constexpr qsizetype window = rate / 4;

    void collect()
    {
        m_pending += m_parec.readAllStandardOutput();
        const qsizetype count = m_pending.size() / 2;
        const auto* bytes = reinterpret_cast<const unsigned char*>(m_pending.constData());
        for (qsizetype i = 0; i < count; ++i) {
            const auto value = static_cast<qint16>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            m_samples.push_back(value / 32768.0);
        }
        m_pending.remove(0, count * 2);
    }

    // Root mean square of the window at `at`.
    double level(qsizetype at) const
    {
        double sum = 0;
        for (qsizetype i = at; i < at + window; ++i)
            sum += m_samples[static_cast<size_t>(i)] * m_samples[static_cast<size_t>(i)];
        return std::sqrt(sum / window);
    }

    // Goertzel power of `hertz` in the window at `at`.
    double power(double hertz, qsizetype at) const
    {
        const double coefficient = 2 * std::cos(2 * M_PI * hertz / rate);
        double previous = 0;
        double beforePrevious = 0;
        for (qsizetype i = at; i < at + window; ++i) {
            const double value = m_samples[static_cast<size_t>(i)] + coefficient * previous - beforePrevious;
            beforePrevious = previous;
            previous = value;
        }
        return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    }

    QProcess m_parec;
    QByteArray m_pending;
    std::vector<double> m_samples;
};

// Seconds of a clock text "mm:ss"; -1 for anything else.
int secondsOf(const QString& clock)
{
    static const QRegularExpression form(QStringLiteral(R"(^(\d+):(\d\d)$)"));
    const auto match = form.match(clock.trimmed());
    return match.hasMatch() ? match.captured(1).toInt() * 60 + match.captured(2).toInt() : -1;
}

class EditorRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server";
        ASSERT_EQ(TestSupport::RealApplication::missing(), QString()) << "scripts/install-deps installs it";

        const QString media = m_app.home() + "/" + mediaName();
        ASSERT_TRUE(TestSupport::makeMedia(mediaArguments(), media));

        // A done job of four segments, the first by the first of two
        // speakers, as a finished transcription leaves it.
        const QString jobs = m_app.home() + "/data/jobs";
        ASSERT_TRUE(QDir().mkpath(jobs));
        auto store = Store::FilesJobStore::create(Store::JobCategory::standard, {QUrl::fromLocalFile(media)}, jobs,
            std::nullopt, Store::InputVoiceModel{QStringLiteral("tiny-ggml"), Sonari::VoiceLanguage::en},
            Store::InputLangauge{Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en}, QStringLiteral("Editing"));
        m_jobId = store->id();
        m_jobDir = store->directory();
        const auto job = await(store->job());
        ASSERT_EQ(job.originals().size(), 1);
        const auto anna
            = await(store->create(Store::GenericTag(QUuid::createUuid(), QStringLiteral("Anna"), 0x3478F6FF)));
        const auto ben
            = await(store->create(Store::GenericTag(QUuid::createUuid(), QStringLiteral("Ben"), 0xF2A33AFF)));
        const QStringList texts{
            "Good morning everyone", "Here is the second part", "Then the third part follows", "And the closing words"};
        for (int i = 0; i < texts.size(); ++i) {
            const auto segment = await(store->addSegment(i * 4000, i * 4000 + 3500, texts[i], job.originals().first()));
            await(store->updateTag(segment, i == 0 ? static_cast<const Store::Tag&>(anna) : ben));
        }
        await(store->finishTranscoding());
        await(store->finishTranscribing());
        await(store->flush());
        ASSERT_EQ(storedSegments(m_jobDir),
            QStringList({"Good morning everyone|Anna", "Here is the second part|Ben", "Then the third part follows|Ben",
                "And the closing words|Ben"}));
    }

    // Twenty seconds of sound: 440 Hz, then 880 Hz from 10 s.
    virtual QString mediaName() const { return QStringLiteral("talk.wav"); }
    virtual QStringList mediaArguments() const
    {
        return {"-f", "lavfi", "-i", "sine=frequency=440:duration=10", "-f", "lavfi", "-i",
            "sine=frequency=880:duration=10", "-filter_complex", "[0:a][1:a]concat=n=2:v=0:a=1", "-ar", "44100"};
    }

    // Starts the application with the job's link and waits for its window,
    // closing the permissions onboarding a machine without a microphone
    // shows.
    void openJob()
    {
        QString error;
        ASSERT_TRUE(m_app.start({QStringLiteral("orvanta://open?id=") + m_jobId}, &error)) << error.toStdString();
        ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("Editing \u2014 Orvanta"), 60s))
            << m_app.mappedWindowTitles().join(" | ").toStdString() << "\n"
            << m_app.output().toStdString();
        ASSERT_TRUE(m_app.passWelcome(&error)) << error.toStdString();
        ASSERT_TRUE(m_app.drive({"wait|Good morning everyone|list item"}, &error)) << error.toStdString();
        focusWindow();
    }

    // The window takes the keyboard (the way a window manager gives it).
    void focusWindow()
    {
        int exit = -1;
        m_app.xdotool({"search", "--name", "^Editing", "windowfocus", "--sync"}, &exit);
        EXPECT_EQ(exit, 0);
    }

    void keys(const QStringList& names)
    {
        int exit = -1;
        m_app.xdotool(QStringList{"key", "--delay", "250"} + names, &exit);
        EXPECT_EQ(exit, 0);
    }

    void type(const QString& text)
    {
        int exit = -1;
        m_app.xdotool({"type", "--delay", "60", text}, &exit);
        EXPECT_EQ(exit, 0);
    }

    // The time under the player bar's "Elapsed time" label; empty when it
    // cannot be read.
    QString elapsed() { return m_app.read(QStringLiteral("describe|Elapsed time")).value_or(QString()); }

    // What the X clipboard holds as text.
    static QString clipboard()
    {
        const TestSupport::ProcessResult result = TestSupport::runProgram(
            QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        return result.exitCode == 0 ? QString::fromUtf8(result.out) : QString();
    }

    TestSupport::RealApplication m_app{QStringLiteral(ORVANTA_EXECUTABLE)};
    QString m_jobId;
    QString m_jobDir;
};

TEST_F(EditorRunTest, KeysEditTheFirstSegmentGiveItTheSecondSpeakerAndDeleteTheLast)
{
    ASSERT_NO_FATAL_FAILURE(openJob());
    // The first row, its text editor, all of its text replaced and kept; the
    // second speaker for it; the last row deleted.
    keys({"Home", "Return"});
    keys({"ctrl+a"});
    type(QStringLiteral("Hello from the keyboard"));
    keys({"Return", "ctrl+2", "End", "Delete"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return storedSegments(m_jobDir).size() == 3; }, 30s))
        << storedSegments(m_jobDir).join(" / ").toStdString();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();

    EXPECT_EQ(storedSegments(m_jobDir),
        QStringList({"Hello from the keyboard|Ben", "Here is the second part|Ben", "Then the third part follows|Ben"}));
}

TEST_F(EditorRunTest, UndoTakesBackTheTextTheSpeakerAndADeletedRowInOrderAndRedoFromTheEditMenuMakesThemAgain)
{
    ASSERT_NO_FATAL_FAILURE(openJob());
    const auto first = [&] { return storedSegments(m_jobDir).value(0); };
    keys({"Home", "Return"});
    keys({"ctrl+a"});
    type(QStringLiteral("Hello from the keyboard"));
    keys({"Return"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return first() == "Hello from the keyboard|Anna"; }, 30s))
        << first().toStdString();
    keys({"ctrl+2"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return first() == "Hello from the keyboard|Ben"; }, 30s))
        << first().toStdString();

    // The speaker goes back first, then the text.
    keys({"ctrl+z"});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return first() == "Hello from the keyboard|Anna"; }, 30s))
        << first().toStdString();
    keys({"ctrl+z"});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return first() == "Good morning everyone|Anna"; }, 30s))
        << first().toStdString();

    // Edit > Redo chosen with the mouse makes the text again.
    QString error;
    ASSERT_TRUE(m_app.drive({"click|Edit|menu item", "click|Redo|menu item"}, &error)) << error.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return first() == "Hello from the keyboard|Anna"; }, 30s))
        << first().toStdString();

    // The last row deleted comes back from Edit > Undo: the record on disk
    // holds it again exactly as before (id, times, speaker, source), in its
    // place.
    const QString whole = storedSegmentRecords(m_jobDir);
    keys({"End", "Delete"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return storedSegments(m_jobDir).size() == 3; }, 30s))
        << storedSegments(m_jobDir).join(" / ").toStdString();
    ASSERT_TRUE(m_app.drive({"click|Edit|menu item", "click|Undo|menu item"}, &error)) << error.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return storedSegmentRecords(m_jobDir) == whole; }, 30s))
        << storedSegmentRecords(m_jobDir).toStdString() << "\n" << whole.toStdString();
    EXPECT_TRUE(m_app.drive({"wait|And the closing words|list item"}, &error)) << error.toStdString();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
    EXPECT_EQ(storedSegments(m_jobDir),
        QStringList({"Hello from the keyboard|Anna", "Here is the second part|Ben", "Then the third part follows|Ben",
            "And the closing words|Ben"}));
}

TEST_F(EditorRunTest, AClickedSegmentTakesTypedWordsThatTheNextStartShows)
{
    ASSERT_NO_FATAL_FAILURE(openJob());
    // A click into the second row's text, at the start of its first word.
    const auto row = m_app.extents(QStringLiteral("Here is the second part"), QStringLiteral("list item"));
    ASSERT_TRUE(row.has_value());
    const int x = row->left() + 16;
    const int y = row->bottom() - 14;
    QString error;
    ASSERT_TRUE(m_app.clickAt({x, y}, &error)) << error.toStdString();
    keys({"Home"});
    type(QStringLiteral("Yes "));
    keys({"ctrl+Return"});
    const QString edited = QStringLiteral("Yes Here is the second part|Ben");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return storedSegments(m_jobDir).value(1) == edited; }, 30s))
        << storedSegments(m_jobDir).join(" / ").toStdString();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
    EXPECT_EQ(storedSegments(m_jobDir).value(1), edited);

    // Opened again by its link, the row shows the edited text.
    ASSERT_NO_FATAL_FAILURE(openJob());
    EXPECT_TRUE(m_app.drive({"wait|Yes Here is the second part|list item"}, &error)) << error.toStdString();
    EXPECT_EQ(m_app.terminate(), 0);
}

TEST_F(EditorRunTest, ThePropertiesToggleShowsTheDurationAndTheInputsFileName)
{
    ASSERT_NO_FATAL_FAILURE(openJob());
    QString error;
    // The record's facts: twenty seconds, and the file the job was made of.
    EXPECT_TRUE(m_app.drive(
        {"click|Properties|push button", "wait|Duration|label", "wait|0:00:20|label", "wait|talk.wav|label"}, &error))
        << error.toStdString();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
}

TEST_F(EditorRunTest, SpacePlaysAClickOnTheTimelineSeeksAndSpacePausesAsHeardOnTheSink)
{
    const QString sink = qEnvironmentVariable("ORVANTA_TEST_SINK");
    std::unique_ptr<SinkMonitor> heard;
    if (!sink.isEmpty()) {
        heard = std::make_unique<SinkMonitor>(sink);
        ASSERT_TRUE(heard->started()) << "parec is in pulseaudio-utils";
    }
    ASSERT_NO_FATAL_FAILURE(openJob());
    QString error;
    ASSERT_TRUE(m_app.drive({"wait|Play|push button|Player"}, &error)) << error.toStdString();
    EXPECT_EQ(elapsed(), QStringLiteral("00:00"));

    // Space plays from the start: the clock runs and the first ten seconds'
    // 440 Hz comes out.
    const qsizetype beforePlay = heard ? heard->mark() : 0;
    keys({"space"});
    ASSERT_TRUE(m_app.drive({"wait|Pause|push button|Player"}, &error)) << error.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return secondsOf(elapsed()) >= 1; }, 30s)) << elapsed().toStdString();
    if (heard) {
        EXPECT_TRUE(heard->hears(440, 880, beforePlay));
    }

    // A click at three quarters of the timeline goes to 00:15, where the
    // second tone plays on. Space pauses at once, before the media's end:
    // the button offers to play again, the sink falls silent and the clock
    // shows where the click went, and stays there.
    const auto timeline = m_app.extents(QStringLiteral("Playback position"));
    ASSERT_TRUE(timeline.has_value());
    const qsizetype beforeSeek = heard ? heard->mark() : 0;
    ASSERT_TRUE(m_app.clickAt({timeline->left() + timeline->width() * 3 / 4, timeline->center().y()}, &error))
        << error.toStdString();
    if (heard) {
        EXPECT_TRUE(heard->hears(880, 440, beforeSeek));
    }
    keys({"space"});
    ASSERT_TRUE(m_app.drive({"wait|Play|push button|Player"}, &error)) << error.toStdString();
    if (heard) {
        EXPECT_TRUE(heard->silent(heard->mark()));
    }
    const QString stopped = elapsed();
    EXPECT_GE(secondsOf(stopped), 15) << stopped.toStdString();
    EXPECT_LT(secondsOf(stopped), 20) << stopped.toStdString();
    EXPECT_FALSE(TestSupport::waitUntil([&] { return elapsed() != stopped; }, 3s)) << elapsed().toStdString();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();

    if (!heard)
        GTEST_SKIP() << "no private sound server (ORVANTA_TEST_SINK): only the sound was not checked";
}

// The same job made of a video: twenty seconds of a test picture with the
// 440 Hz tone.
class VideoEditorRunTest : public EditorRunTest {
protected:
    QString mediaName() const override { return QStringLiteral("talk.mp4"); }
    QStringList mediaArguments() const override
    {
        return {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=20", "-f", "lavfi", "-i",
            "sine=frequency=440:duration=20", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"};
    }
};

TEST_F(VideoEditorRunTest, UnderTheVideoThePlayerBarPlaysAndSeeks)
{
    ASSERT_NO_FATAL_FAILURE(openJob());
    QString error;
    // The bar is there with the picture, not only while the pointer moves
    // over it.
    ASSERT_TRUE(m_app.drive({"wait|Play|push button|Player", "wait|Playback position"}, &error))
        << error.toStdString();
    EXPECT_EQ(elapsed(), QStringLiteral("00:00"));

    ASSERT_TRUE(m_app.drive({"press|Play|push button|Player", "wait|Pause|push button|Player"}, &error))
        << error.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return secondsOf(elapsed()) >= 1; }, 30s)) << elapsed().toStdString();
    ASSERT_TRUE(m_app.drive({"press|Pause|push button|Player", "wait|Play|push button|Player"}, &error))
        << error.toStdString();

    // A click at three quarters of the timeline goes to 00:15.
    const auto timeline = m_app.extents(QStringLiteral("Playback position"));
    ASSERT_TRUE(timeline.has_value());
    ASSERT_TRUE(m_app.clickAt({timeline->left() + timeline->width() * 3 / 4, timeline->center().y()}, &error))
        << error.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return secondsOf(elapsed()) >= 14; }, 30s)) << elapsed().toStdString();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
}

TEST_F(EditorRunTest, SearchFindsTheSecondSegmentTheReadingViewShowsTheRunningTextAndCopyTakesIt)
{
    ASSERT_NO_FATAL_FAILURE(openJob());
    QString error;

    // Ctrl+F and a word only the second segment has: one match, and Return
    // selects its row.
    keys({"ctrl+f"});
    type(QStringLiteral("second"));
    EXPECT_TRUE(m_app.drive({"wait|1 matches|label"}, &error)) << error.toStdString();
    keys({"Return"});
    EXPECT_TRUE(m_app.drive({"selected|Here is the second part|list item"}, &error)) << error.toStdString();

    // The reading view in place of the rows: the running text, each
    // speaker's turn one paragraph under the speaker's name.
    ASSERT_TRUE(m_app.drive({"click|Reading view|check box", "gone|Segments|list"}, &error)) << error.toStdString();
    const auto reading
        = m_app.read(QStringLiteral("reads|Here is the second part Then the third part follows And the closing words"));
    ASSERT_TRUE(reading.has_value());
    EXPECT_TRUE(reading->contains(QStringLiteral("Good morning everyone"))) << reading->toStdString();
    EXPECT_TRUE(reading->contains(QStringLiteral("Ben:"))) << reading->toStdString();

    // Copy leaves that text on the X clipboard, for any other program.
    ASSERT_TRUE(m_app.drive({"click|Copy|push button"}, &error)) << error.toStdString();
    const QString running = QStringLiteral(
        "Anna:\n\nGood morning everyone\n\n\nBen:\n\nHere is the second part Then the third part follows And the "
        "closing words");
    EXPECT_TRUE(TestSupport::waitUntil([&] { return clipboard() == running; }, 30s)) << clipboard().toStdString();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
}

// The job's stored speakers as Debian's Python reads the property list:
// "name|colour" (the colour as its packed 0xRRGGBBAA number), in order.
QStringList storedSpeakers(const QString& jobDir)
{
    const QString script = QStringLiteral(R"(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    job = plistlib.load(f)
for t in job.get('tags', []):
    print(t['content'] + '|' + str(t['color']))
)");
    const TestSupport::ProcessResult result
        = TestSupport::runProgram(QStringLiteral("/usr/bin/python3"), {"-c", script, jobDir + "/job.plist"});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return QString::fromUtf8(result.out).split('\n', Qt::SkipEmptyParts);
}

TEST_F(EditorRunTest, ASpeakerAddedAndNamedInTheSidebarIsStoredWithItsColourAndListedAfterARestart)
{
    openJob();
    // The toggle opens the sidebar; the new speaker follows the job's two
    // and takes the typed name.
    QString error;
    ASSERT_TRUE(m_app.drive({"click|Speakers|push button", "press|Add new speaker", "focus|Speaker 3|text"}, &error))
        << error.toStdString();
    focusWindow();
    keys({"ctrl+a"});
    type(QStringLiteral("Ana"));

    QStringList palette;
    for (const Color::SystemColor& color : Color::standard())
        palette << QString::number(Color::rgba(QColor::fromRgb(QRgb(color.rgb))));
    const auto ana = [&]() -> QString {
        for (const QString& speaker : storedSpeakers(m_jobDir)) {
            if (speaker.startsWith(QStringLiteral("Ana|")))
                return speaker.mid(4);
        }
        return {};
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !ana().isEmpty(); }, 30s))
        << storedSpeakers(m_jobDir).join(" / ").toStdString();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
    EXPECT_TRUE(palette.contains(ana())) << ana().toStdString() << " is a colour of the speaker palette";
    EXPECT_EQ(storedSpeakers(m_jobDir).size(), 3) << "Anna and Ben stay";

    // Started again with the link, the sidebar lists her.
    openJob();
    EXPECT_TRUE(m_app.drive({"click|Speakers|push button", "wait|Ana|text"}, &error)) << error.toStdString();
    EXPECT_EQ(m_app.terminate(), 0);
}

} // namespace
