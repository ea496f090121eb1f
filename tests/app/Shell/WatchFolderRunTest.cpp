// The built application watching a folder as a user sets it up: files that
// arrive in it, slowly, in a burst or renamed in from elsewhere, each get
// their subtitles beside them, transcribed once, with no job left behind.

#include "Models/Settings/WatchFolders/WatchedFolder.h"
#include "Utilities/FileSystem/Files.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

class WatchFolderRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString missing = TestSupport::RealApplication::missing();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(QDir().mkpath(watched()));
        ASSERT_TRUE(QDir().mkpath(staging()));

        const QUrl folder = QUrl::fromLocalFile(QDir(watched()).canonicalPath());
        const auto bookmark = Files::bookmarkData(folder);
        ASSERT_TRUE(bookmark);
        // The on-device recogniser is the chosen model, whatever other speech
        // models other programs left on this machine.
        ASSERT_TRUE(m_app.writeSettings({{"models.active", "apple-transcription-multilingual"},
            {"watchFolders.folders", QJsonArray{WatchFolders::WatchedFolder::make(folder, *bookmark).toJson()}},
            {"watchFolders.exportFormat", "srt"}, {"watchFolders.debounceDelay", 1.0}}));
    }

    QString watched() const { return m_app.filePath(QStringLiteral("Incoming")); }
    // Beside the watched folder on the same file system, so a rename from
    // here moves the file in at once.
    QString staging() const { return m_app.filePath(QStringLiteral("staging")); }
    QString jobs() const { return m_app.filePath(QStringLiteral("data/jobs")); }

    void start()
    {
        QString error;
        ASSERT_TRUE(m_app.start({}, &error)) << error.toStdString();
        ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("Orvanta"), 60s)) << m_app.output().toStdString();
    }

    // Festival's voice saying a sentence, as an AAC file "talk.m4a" in the
    // staging folder.
    QString spokenM4a()
    {
        const QString text = QDir(staging()).filePath(QStringLiteral("talk.txt"));
        QFile file(text);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("The weather is nice today. We will walk to the park and read a book.\n");
        file.close();
        const QString wav = QDir(staging()).filePath(QStringLiteral("talk.wav"));
        int spoken = -1;
        m_app.run("text2wave", {"-eval", "(voice_cmu_us_slt_arctic_hts)", text, "-o", wav}, &spoken);
        EXPECT_EQ(spoken, 0);
        const QString m4a = QDir(staging()).filePath(QStringLiteral("talk.m4a"));
        EXPECT_TRUE(TestSupport::makeMedia({"-i", wav, "-c:a", "aac", "-b:a", "96k"}, m4a));
        return m4a;
    }

    // Waits for the subtitles of `name` beside it; their text, or nothing.
    QString subtitlesOf(const QString& name)
    {
        const QString srt = QDir(watched()).filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".srt"));
        if (!TestSupport::waitUntil([&] { return QFileInfo(srt).size() > 0; }, 180s))
            return {};
        // The file is replaced whole, so once there it is complete.
        QFile file(srt);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).toLower() : QString();
    }

    static int wordsHeard(const QString& subtitles)
    {
        int found = 0;
        for (const char* word : {"weather", "nice", "today", "walk", "park", "read", "book"})
            found += subtitles.contains(QString::fromUtf8(word)) ? 1 : 0;
        return found;
    }

    bool noJobLeft() const
    {
        return QDir(jobs()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
    }

    // The subtitles in the watched folder, by name.
    QStringList exports() const
    {
        return QDir(watched()).entryList({QStringLiteral("*.srt")}, QDir::Files, QDir::Name);
    }

    // How often the application's log says it transcribed `name`.
    int transcriptionsOf(const QString& name) const
    {
        // The log holds one JSON record per line.
        return int(
            m_app.log().count(QStringLiteral("\"message\":\"Successfully transcribed and exported: %1\"").arg(name)));
    }

    TestSupport::RealApplication m_app{QStringLiteral(ORVANTA_EXECUTABLE)};
};

TEST_F(WatchFolderRunTest, FilesArrivingInTheFolderGetTheirSubtitlesBesideThem)
{
    const QString talk = spokenM4a();
    ASSERT_FALSE(talk.isEmpty());
    QFile source(talk);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    ASSERT_GT(bytes.size(), 8);
    start();

    // A slow copy: eight pieces 0.7 s apart, longer than the debounce
    // between any two, so only the closed file may be taken.
    {
        QFile slow(QDir(watched()).filePath(QStringLiteral("talk.m4a")));
        ASSERT_TRUE(slow.open(QIODevice::WriteOnly));
        const qsizetype piece = (bytes.size() + 7) / 8;
        for (qsizetype offset = 0; offset < bytes.size(); offset += piece) {
            if (offset > 0)
                std::this_thread::sleep_for(700ms); // the writer's own pace, not a wait for the application
            ASSERT_EQ(slow.write(bytes.mid(offset, piece)), qMin(piece, bytes.size() - offset));
            ASSERT_TRUE(slow.flush());
        }
    }
    const QString first = subtitlesOf(QStringLiteral("talk.m4a"));
    ASSERT_FALSE(first.isEmpty()) << m_app.log().toStdString();
    EXPECT_GE(wordsHeard(first), 4) << first.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return noJobLeft(); }, 30s))
        << QDir(jobs()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).join(", ").toStdString();
    EXPECT_EQ(transcriptionsOf(QStringLiteral("talk.m4a")), 1);

    // Five copies in one burst: each transcribed once.
    QStringList copies;
    for (int index = 1; index <= 5; ++index) {
        copies.append(QStringLiteral("copy%1.m4a").arg(index));
        ASSERT_TRUE(QFile::copy(talk, QDir(watched()).filePath(copies.last())));
    }
    for (const QString& copy : copies)
        EXPECT_GE(wordsHeard(subtitlesOf(copy)), 4) << copy.toStdString() << "\n" << m_app.log().toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return noJobLeft(); }, 30s));
    for (const QString& copy : copies)
        EXPECT_EQ(transcriptionsOf(copy), 1) << copy.toStdString();

    // Renamed in from outside: the file appears whole at once.
    const QString outside = QDir(staging()).filePath(QStringLiteral("moved.m4a"));
    ASSERT_TRUE(QFile::copy(talk, outside));
    ASSERT_TRUE(QFile::rename(outside, QDir(watched()).filePath(QStringLiteral("moved.m4a"))));
    EXPECT_GE(wordsHeard(subtitlesOf(QStringLiteral("moved.m4a"))), 4) << m_app.log().toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return noJobLeft(); }, 30s));

    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
    EXPECT_TRUE(noJobLeft());
    EXPECT_EQ(transcriptionsOf(QStringLiteral("talk.m4a")), 1) << "nothing was transcribed twice";
}

TEST_F(WatchFolderRunTest, FilesWaitingAtACrashOrAQuitAreEachTranscribedOnceAfterTheNextStart)
{
    const QString talk = spokenM4a();
    ASSERT_FALSE(talk.isEmpty());
    QStringList names;
    for (int index = 1; index <= 12; ++index) {
        names.append(QStringLiteral("take%1.m4a").arg(index, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(QFile::copy(talk, QDir(staging()).filePath(names.last())));
    }
    start();
    // Files there before the folder is watched are not new.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return m_app.log().contains(QStringLiteral("\"message\":\"Started monitoring 1 folders\"")); }, 60s));
    for (const QString& name : std::as_const(names))
        ASSERT_TRUE(QFile::rename(QDir(staging()).filePath(name), QDir(watched()).filePath(name)));

    // Killed, as a crash would end it, with most of the files still to do.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return exports().size() >= 2; }, 180s)) << m_app.log().toStdString();
    ASSERT_TRUE(m_app.kill());
    ASSERT_LT(exports().size(), names.size());

    // The next start takes up the rest, and quits in the middle of them.
    start();
    const qsizetype before = exports().size();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return exports().size() >= before + 2; }, 180s))
        << m_app.log().toStdString();
    ASSERT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
    EXPECT_TRUE(noJobLeft()) << "the quit leaves no half-made job: "
                             << QDir(jobs()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(", ").toStdString();
    ASSERT_LT(exports().size(), names.size());

    start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return exports().size() >= names.size(); }, 300s))
        << m_app.log().toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return noJobLeft(); }, 30s));
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();

    QStringList expected;
    for (const QString& name : std::as_const(names))
        expected.append(QFileInfo(name).completeBaseName() + QStringLiteral(".srt"));
    EXPECT_EQ(exports(), expected) << "each file transcribed once, under its own name";
    for (const QString& name : std::as_const(names)) {
        QFile file(QDir(watched()).filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".srt")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_GE(wordsHeard(QString::fromUtf8(file.readAll()).toLower()), 4) << name.toStdString();
    }
}

} // namespace
