// The built application's transcript editor as a user meets it: a done job
// written by the test through the store, opened by its link, edited with
// the keyboard and the mouse, and the job's record read back from disk.

#include "Store/Files/FilesJobStore.h"
#include "Store/Model/GenericTag.h"
#include "Store/Model/InputLangauge.h"
#include "Store/Model/InputVoiceModel.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFuture>
#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

template <typename T> T await(QFuture<T> future)
{
    EXPECT_TRUE(TestSupport::waitUntil([&] { return future.isFinished(); }, 30s));
    if constexpr (!std::is_void_v<T>)
        return future.result();
    else
        future.waitForFinished();
}

// The segments of the job's record as Debian's Python reads the property
// list: "text|speaker" per segment, in order.
QStringList storedSegments(const QString& jobDir)
{
    const QString script = QStringLiteral(R"(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    job = plistlib.load(f)
names = {str(t['id']).upper(): t['content'] for t in job.get('tags', [])}
for s in job['segments']:
    print(s['content'] + '|' + names.get(str(s.get('tag', '')).upper(), ''))
)");
    const TestSupport::ProcessResult result
        = TestSupport::runProgram(QStringLiteral("/usr/bin/python3"), {"-c", script, jobDir + "/job.plist"});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return QString::fromUtf8(result.out).split('\n', Qt::SkipEmptyParts);
}

class EditorRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server";
        ASSERT_EQ(TestSupport::RealApplication::missing(), QString()) << "scripts/install-deps installs it";

        // Twenty seconds of sound: 440 Hz, then 880 Hz from 10 s.
        const QString media = m_app.home() + "/talk.wav";
        ASSERT_TRUE(TestSupport::makeMedia(
            {"-f", "lavfi", "-i", "sine=frequency=440:duration=10", "-f", "lavfi", "-i",
                "sine=frequency=880:duration=10", "-filter_complex", "[0:a][1:a]concat=n=2:v=0:a=1", "-ar", "44100"},
            media));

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
        if (m_app.waitForWindow(QStringLiteral("Welcome \u2014 Orvanta"), 5s))
            ASSERT_TRUE(m_app.drive({"press|Done|push button", "gone|Welcome to Orvanta!"}, &error))
                << error.toStdString();
        ASSERT_TRUE(m_app.drive({"wait|Good morning everyone|list item"}, &error)) << error.toStdString();
        focusWindow();
    }

    // The window takes the keyboard (the way a window manager gives it).
    void focusWindow()
    {
        m_app.xdotool({"search", "--name", "^Editing \u2014 Orvanta$", "windowfocus", "--sync"});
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

    TestSupport::RealApplication m_app{QStringLiteral(ORVANTA_EXECUTABLE)};
    QString m_jobId;
    QString m_jobDir;
};

TEST_F(EditorRunTest, KeysEditTheFirstSegmentGiveItTheSecondSpeakerAndDeleteTheLast)
{
    openJob();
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

TEST_F(EditorRunTest, AClickedSegmentTakesTypedWordsThatTheNextStartShows)
{
    openJob();
    // A click into the second row's text, at the start of its first word.
    const auto row = m_app.extents(QStringLiteral("Here is the second part"), QStringLiteral("list item"));
    ASSERT_TRUE(row.has_value());
    const int x = row->left() + 16;
    const int y = row->bottom() - 14;
    m_app.xdotool({"mousemove", "--sync", QString::number(x), QString::number(y), "click", "1"});
    keys({"Home"});
    type(QStringLiteral("Yes "));
    keys({"ctrl+Return"});
    const QString edited = QStringLiteral("Yes Here is the second part|Ben");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return storedSegments(m_jobDir).value(1) == edited; }, 30s))
        << storedSegments(m_jobDir).join(" / ").toStdString();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
    EXPECT_EQ(storedSegments(m_jobDir).value(1), edited);

    // Opened again by its link, the row shows the edited text.
    openJob();
    QString error;
    EXPECT_TRUE(m_app.drive({"wait|Yes Here is the second part|list item"}, &error)) << error.toStdString();
    EXPECT_EQ(m_app.terminate(), 0);
}

TEST_F(EditorRunTest, ThePropertiesToggleShowsTheDurationAndTheInputsFileName)
{
    openJob();
    QString error;
    // The record's facts: twenty seconds, and the file the job was made of.
    EXPECT_TRUE(m_app.drive(
        {"click|Properties|push button", "wait|Duration|label", "wait|0:00:20|label", "wait|talk.wav|label"}, &error))
        << error.toStdString();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
}

} // namespace
