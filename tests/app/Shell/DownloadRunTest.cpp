// The built application fetching media from a web address as a user meets
// it: an address typed into the landing page's field and Return, Debian's
// download program fetching it through the test's loopback server (the web
// proxy for media.example.com, so nothing leaves the machine), then the
// download job opened, named and transcribed, and the user told.

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/NotificationServer.h"
#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include <QDBusConnection>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QSet<QString> wordsOf(const QString& text)
{
    QSet<QString> words;
    for (const QString& word : text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts))
        words.insert(word);
    return words;
}

const QString spokenSentence = QStringLiteral("The quick brown fox jumps over the lazy dog near the river bank.");

class DownloadRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString missing = TestSupport::RealApplication::missing();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/yt-dlp")))
            GTEST_SKIP() << "yt-dlp is not installed (scripts/install-deps installs it)";
        if (QStandardPaths::findExecutable(QStringLiteral("text2wave")).isEmpty())
            GTEST_SKIP() << "festival is not installed";
        m_previousProxy = qgetenv("http_proxy");
    }

    void TearDown() override
    {
        if (m_previousProxy.isEmpty())
            qunsetenv("http_proxy");
        else
            qputenv("http_proxy", m_previousProxy);
    }

    QString jobs() const { return m_app.filePath(QStringLiteral("data/jobs")); }

    // The application on its own bus with the desktop's notification
    // server, past its welcome, on the landing page.
    void startApplication()
    {
        QString error;
        ASSERT_TRUE(m_app.startBus(&error)) << error.toStdString();
        ASSERT_TRUE(m_notifications.serve(m_app.busAddress()));

        ASSERT_TRUE(m_app.start({}, &error)) << error.toStdString();
        ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("Orvanta"), 60s)) << m_app.output().toStdString();
        ASSERT_TRUE(m_app.passWelcome(&error)) << error.toStdString();
    }

    // Types `address` into the landing page's field and presses Return.
    void submit(const QString& address)
    {
        QString error;
        ASSERT_TRUE(m_app.drive({"focus|Web address"}, &error)) << error.toStdString();
        m_app.xdotool({"key", "ctrl+a", "BackSpace"});
        m_app.xdotool({"type", "--delay", "10", address});
        m_app.xdotool({"key", "Return"});
    }

    // What the line under the address bar says once it holds `words`.
    std::optional<QString> messageHolding(const QString& words, std::chrono::seconds patience)
    {
        std::optional<QString> said;
        TestSupport::waitUntil(
            [&] {
                said = m_app.read(QStringLiteral("describe|Download message"));
                return said && said->contains(words);
            },
            patience);
        if (said && said->contains(words))
            return said;
        return std::nullopt;
    }

    // The files below the jobs folder of at least `bytes`: copies of what
    // was downloaded.
    QStringList mediaInJobs(qint64 bytes) const
    {
        QStringList found;
        QDirIterator files(jobs(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (files.fileInfo().size() >= bytes)
                found.append(path);
        }
        return found;
    }

    // A route that serves `spokenSentence` as a plain media file.
    LoopbackHttpServer::Route speechRoute()
    {
        LoopbackHttpServer::Route route;
        route.body = spokenMedia(spokenSentence);
        route.extraHeaders = "Content-Type: audio/mp4\r\n";
        return route;
    }

    // A spoken sentence as AAC in MPEG-4.
    QByteArray spokenMedia(const QString& sentence)
    {
        const QString text = m_dir.filePath(QStringLiteral("speech.txt"));
        {
            QFile file(text);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(sentence.toUtf8());
        }
        const QString wav = m_dir.filePath(QStringLiteral("speech.wav"));
        const TestSupport::ProcessResult spoken = TestSupport::runProgram(QStringLiteral("text2wave"),
            {QStringLiteral("-eval"), QStringLiteral("(voice_cmu_us_slt_arctic_hts)"), text, QStringLiteral("-o"), wav});
        EXPECT_EQ(spoken.exitCode, 0) << spoken.err.toStdString();
        const QString m4a = m_dir.filePath(QStringLiteral("speech.m4a"));
        EXPECT_TRUE(
            TestSupport::makeMedia({QStringLiteral("-i"), wav, QStringLiteral("-c:a"), QStringLiteral("aac")}, m4a));
        QFile media(m4a);
        EXPECT_TRUE(media.open(QIODevice::ReadOnly));
        return media.readAll();
    }

    // The first job record that holds a transcript.
    std::optional<QJsonObject> transcribedJob(std::chrono::seconds patience)
    {
        std::optional<QJsonObject> job;
        TestSupport::waitUntil(
            [&] {
                for (const QJsonObject& record : jobRecords()) {
                    if (record.value("transcribed").toBool() && !record.value("text").toString().isEmpty()) {
                        job = record;
                        return true;
                    }
                }
                return false;
            },
            patience);
        return job;
    }

    // The job records of the jobs folder, read with Python's own reader.
    QList<QJsonObject> jobRecords()
    {
        QList<QJsonObject> records;
        QDirIterator files(jobs(), {QStringLiteral("job.plist")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const TestSupport::ProcessResult read = TestSupport::runProgram(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                    QStringLiteral("import json, plistlib, sys\n"
                                   "r = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                   "print(json.dumps({'category': r.get('category'), 'name': r.get('name'),\n"
                                   "  'url': (r.get('downloadedURL') or {}).get('relative'),\n"
                                   "  'transcribed': r.get('isTranscribed', False),\n"
                                   "  'text': ' '.join(s.get('content', '') for s in r.get('segments', []))}))\n"),
                    files.next()});
            if (read.exitCode == 0)
                records.append(QJsonDocument::fromJson(read.out).object());
        }
        return records;
    }

    TestSupport::RealApplication m_app{QStringLiteral(ORVANTA_EXECUTABLE)};
    TestSupport::NotificationServer m_notifications;
    QByteArray m_previousProxy;
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(DownloadRunTest, AnAddressTypedIntoTheFieldBecomesATranscribedJob)
{
    LoopbackHttpServer server;
    const QString address = QStringLiteral("http://media.example.com/talk/speech.m4a");
    server.route(address, speechRoute());
    // The application and the program it runs reach the web through the
    // loopback server only.
    qputenv("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(server.port()).toUtf8());

    startApplication();
    if (HasFatalFailure())
        return;
    submit(address);

    ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("speech \u2014 Orvanta"), 120s))
        << m_app.mappedWindowTitles().join(" | ").toStdString() << "\n"
        << m_app.log().toStdString();
    const std::optional<QJsonObject> job = transcribedJob(300s);
    ASSERT_TRUE(job) << m_app.log().toStdString();
    EXPECT_EQ(job->value("category").toString(), "download");
    EXPECT_EQ(job->value("name").toString(), "speech");
    EXPECT_EQ(job->value("url").toString(), address);
    const QSet<QString> expected = wordsOf(spokenSentence);
    const QSet<QString> heard = wordsOf(job->value("text").toString()) & expected;
    EXPECT_GE(double(heard.size()), 0.6 * double(expected.size())) << job->value("text").toString().toStdString();

    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return m_notifications.summaries().contains(QStringLiteral("Download finished")); }, 30s))
        << m_notifications.summaries().join(" | ").toStdString();
    const QString downloads = m_app.filePath(QStringLiteral("cache/Downloads"));
    EXPECT_EQ(QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
        << "the download folder keeps nothing once the job holds the media";

    EXPECT_EQ(m_app.terminate(), 0);
}

// A server on this machine, by its IP address and port, as a NAS or a local
// server is reached: the address is taken, and a plain media file is no
// fault in the log.
TEST_F(DownloadRunTest, AnAddressOnThisMachineIsFetchedLikeAnyOther)
{
    LoopbackHttpServer server;
    server.route(QStringLiteral("/talk/speech.m4a"), speechRoute());
    qunsetenv("http_proxy");
    startApplication();
    if (HasFatalFailure())
        return;
    submit(server.url(QStringLiteral("/talk/speech.m4a")));

    const std::optional<QJsonObject> job = transcribedJob(300s);
    ASSERT_TRUE(job) << m_app.log().toStdString();
    EXPECT_EQ(job->value("category").toString(), "download");
    EXPECT_EQ(job->value("url").toString(), server.url(QStringLiteral("/talk/speech.m4a")));
    EXPECT_FALSE(m_app.log().contains(QStringLiteral("Language-aware audio selection failed"))) << m_app.log().toStdString();
    EXPECT_EQ(m_app.terminate(), 0);
}

// An address the download tool cannot fetch is refused with a reason under
// the field, and nothing starts.
TEST_F(DownloadRunTest, AnAddressThatCannotBeFetchedIsRefusedWithAReason)
{
    qunsetenv("http_proxy");
    startApplication();
    if (HasFatalFailure())
        return;
    submit(QStringLiteral("ftp://192.168.1.20/talk.mp3"));
    const std::optional<QString> said = messageHolding(QStringLiteral("http://"), 60s);
    EXPECT_TRUE(said) << m_app.log().toStdString();
    EXPECT_TRUE(QDir(m_app.filePath(QStringLiteral("cache/Downloads")))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty())
        << "nothing was fetched";
    EXPECT_EQ(m_app.terminate(), 0);
}

// A server that never answers and a missing page each say why in words,
// with Retry, and ask nothing about the video plug-in, which could mend
// neither; Retry fetches the address again once it serves.
TEST_F(DownloadRunTest, AFailedDownloadSaysWhyAndRetryFetchesItAgain)
{
    const LoopbackHttpServer::Route speech = speechRoute();
    LoopbackHttpServer server;
    LoopbackHttpServer::Route silent;
    silent.held = true; // takes the request and never answers while the test waits
    server.route(QStringLiteral("/silent/speech.m4a"), silent);
    qunsetenv("http_proxy");
    startApplication();
    if (HasFatalFailure())
        return;

    submit(server.url(QStringLiteral("/silent/speech.m4a")));
    const std::optional<QString> silence = messageHolding(QStringLiteral("timed out"), 180s);
    EXPECT_TRUE(silence) << m_app.log().toStdString();
    QString error;
    EXPECT_TRUE(m_app.drive({"wait|Retry|push button", "gone|Check for update|push button"}, &error))
        << error.toStdString();

    submit(server.url(QStringLiteral("/talk/speech.m4a")));
    const std::optional<QString> missing = messageHolding(QStringLiteral("404"), 120s);
    ASSERT_TRUE(missing) << m_app.log().toStdString();
    EXPECT_TRUE(m_app.drive({"gone|Check for update|push button"}, &error)) << error.toStdString();
    EXPECT_FALSE(missing->contains(QStringLiteral("caused by"))) << missing->toStdString();
    EXPECT_FALSE(missing->contains(QStringLiteral("ERROR:"))) << missing->toStdString();

    server.route(QStringLiteral("/talk/speech.m4a"), speech);
    ASSERT_TRUE(m_app.drive({"press|Retry|push button"}, &error)) << error.toStdString();
    const std::optional<QJsonObject> job = transcribedJob(300s);
    ASSERT_TRUE(job) << m_app.log().toStdString();
    EXPECT_EQ(job->value("url").toString(), server.url(QStringLiteral("/talk/speech.m4a")));
    EXPECT_EQ(m_app.terminate(), 0);
}

// An answer without end shows how much has come, and what a failed job from
// a web address brought (here a page that is no media) is not kept.
TEST_F(DownloadRunTest, AnEndlessAnswerShowsItsBytesAndAFailedJobKeepsNoMedia)
{
    QByteArray block(64 * 1024, '\0');
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char(i * 7);
    LoopbackHttpServer server;
    // No length and far more than the test waits for, at a pace that
    // fills no disk.
    LoopbackHttpServer::Route endless;
    endless.body = block.repeated(1024);
    endless.announceLength = false;
    endless.dripBytes = 32 * 1024;
    endless.dripInterval = std::chrono::milliseconds(20);
    endless.extraHeaders = "Content-Type: audio/mp4\r\n";
    server.route(QStringLiteral("/live/stream.m4a"), endless);
    LoopbackHttpServer::Route junk;
    junk.body = block.repeated(8);
    junk.extraHeaders = "Content-Type: audio/mp4\r\n";
    server.route(QStringLiteral("/junk/noise.m4a"), junk);
    qunsetenv("http_proxy");
    startApplication();
    if (HasFatalFailure())
        return;

    submit(server.url(QStringLiteral("/live/stream.m4a")));
    std::optional<QString> counted;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            counted = m_app.read(QStringLiteral("describe|Downloaded so far"));
            return counted && counted->contains(QStringLiteral("MB"));
        },
        120s))
        << counted.value_or("(not shown)").toStdString() << "\n"
        << m_app.log().toStdString();
    QString error;
    ASSERT_TRUE(m_app.drive({"press|Cancel|push button", "gone|Downloaded so far"}, &error)) << error.toStdString();

    submit(server.url(QStringLiteral("/junk/noise.m4a")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !jobRecords().isEmpty(); }, 180s)) << m_app.log().toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return mediaInJobs(junk.body.size()).isEmpty(); }, 180s))
        << mediaInJobs(junk.body.size()).join(" | ").toStdString() << "\n"
        << m_app.log().toStdString();
    const QString downloads = m_app.filePath(QStringLiteral("cache/Downloads"));
    EXPECT_EQ(QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(m_app.terminate(), 0);
}

