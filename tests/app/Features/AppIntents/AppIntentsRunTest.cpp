// The built application asked from outside, as the desktop's launchers and a
// user's terminal ask it: `orvanta --transcribe`, `--start-recording` and
// `--stop-recording`, answered over the session bus by the running instance.

#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

// What a job's record says, read as another program reads it.
const char* const kReadJob = R"(
import json, plistlib, sys
with open(sys.argv[1], 'rb') as f:
    job = plistlib.load(f)
print(json.dumps({
    'category': job.get('category'),
    'transcribed': job.get('isTranscribed', False),
    'inputs': [i.get('origin') for i in job.get('inputs', [])],
    'words': ' '.join(s.get('content', '') for s in job.get('segments', [])).lower(),
}, default=str))
)";

const char* const kReadDesktopEntry = R"(
import configparser, json, sys
entry = configparser.ConfigParser(interpolation=None, strict=False)
entry.optionxform = str
entry.read(sys.argv[1])
print(json.dumps({
    'actions': entry['Desktop Entry'].get('Actions', ''),
    'start': dict(entry['Desktop Action start-recording']) if entry.has_section('Desktop Action start-recording') else {},
    'stop': dict(entry['Desktop Action stop-recording']) if entry.has_section('Desktop Action stop-recording') else {},
}))
)";

class AppIntentsRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString missing = TestSupport::RealApplication::missing();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(QDir().mkpath(callerFolder()));
        ASSERT_TRUE(m_app.writeSettings({{QStringLiteral("models.active"), QStringLiteral("apple-transcription-multilingual")}}));
    }

    // Where the user who runs the command line is; the instance runs elsewhere.
    QString callerFolder() const { return m_app.filePath(QStringLiteral("caller")); }

    bool speak(const char* words, const QString& wav)
    {
        const QString text = m_app.filePath(QStringLiteral("speech.txt"));
        QFile file(text);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QByteArray(words) + '\n');
        file.close();
        int spoken = -1;
        m_app.run(QStringLiteral("text2wave"),
            {QStringLiteral("-eval"), QStringLiteral("(voice_cmu_us_slt_arctic_hts)"), text, QStringLiteral("-o"), wav},
            &spoken);
        return spoken == 0;
    }

    QString orvanta(const QStringList& arguments, int* exitCode)
    {
        m_app.setWorkingDirectory(callerFolder());
        const QString said = m_app.run(QStringLiteral(ORVANTA_EXECUTABLE), arguments, exitCode);
        m_app.setWorkingDirectory({});
        return said;
    }

    QStringList jobs() const
    {
        return QDir(m_app.filePath(QStringLiteral("data/jobs"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QJsonObject readJob(const QString& id)
    {
        const QString record = m_app.filePath(QStringLiteral("data/jobs/") + id + QStringLiteral("/job.plist"));
        return QJsonDocument::fromJson(m_app.run(kPython, {QStringLiteral("-c"), QString::fromUtf8(kReadJob), record}).toUtf8())
            .object();
    }

    static int wordsHeard(const QString& heard)
    {
        int found = 0;
        for (const char* word : {"weather", "nice", "today", "walk", "park", "read", "book"})
            found += heard.contains(QString::fromUtf8(word)) ? 1 : 0;
        return found;
    }

    // The one job of the home once its words are in; empty when none came.
    QString waitForTranscribedJob(QJsonObject& job)
    {
        QString id;
        TestSupport::waitUntil(
            [&] {
                const QStringList ids = jobs();
                if (ids.size() != 1)
                    return false;
                id = ids.first();
                job = readJob(id);
                return job.value(QStringLiteral("transcribed")).toBool();
            },
            180s);
        return job.value(QStringLiteral("transcribed")).toBool() ? id : QString();
    }

    TestSupport::RealApplication m_app{QStringLiteral(ORVANTA_EXECUTABLE)};
};

constexpr const char* kSentence = "The weather is nice today. We will walk to the park and read a book.";

TEST_F(AppIntentsRunTest, TheCommandLineAsksTheRunningApplication)
{
    ASSERT_TRUE(speak(kSentence, QDir(callerFolder()).filePath(QStringLiteral("speech.wav"))));
    QString error;
    ASSERT_TRUE(m_app.start({}, &error)) << error.toStdString();
    ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("Orvanta"), 60s)) << m_app.output().toStdString();

    int status = -1;
    QString said = orvanta({QStringLiteral("--transcribe"), QStringLiteral("speech.wav")}, &status);
    EXPECT_EQ(status, 0) << said.toStdString();
    EXPECT_EQ(said.trimmed(), QStringLiteral("Starting transcription of speech.wav"));
    QJsonObject job;
    const QString id = waitForTranscribedJob(job);
    ASSERT_FALSE(id.isEmpty()) << jobs().join(u' ').toStdString() << m_app.output().toStdString();
    const QString heard = job.value(QStringLiteral("words")).toString();
    EXPECT_GE(wordsHeard(heard), 4) << heard.toStdString();

    // Refusals come back as the caller's error, and nothing is opened.
    said = orvanta({QStringLiteral("--transcribe"), QStringLiteral("missing.wav")}, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(said.trimmed(), QStringLiteral("No such file: missing.wav"));
    EXPECT_EQ(jobs(), QStringList{id});

    // Launchers list both recording actions, which run the command line.
    const QJsonObject entry = QJsonDocument::fromJson(
        m_app.run(kPython, {QStringLiteral("-c"), QString::fromUtf8(kReadDesktopEntry),
                               m_app.filePath(QStringLiteral("applications/ltd.tamsel.orvanta.desktop"))})
            .toUtf8())
                                  .object();
    EXPECT_EQ(entry.value(QStringLiteral("actions")).toString(), QStringLiteral("start-recording;stop-recording;"));
    const QJsonObject start = entry.value(QStringLiteral("start")).toObject();
    const QJsonObject stop = entry.value(QStringLiteral("stop")).toObject();
    EXPECT_EQ(start.value(QStringLiteral("Name")).toString(), QStringLiteral("Start Orvanta Recording"));
    EXPECT_TRUE(start.value(QStringLiteral("Exec")).toString().endsWith(QStringLiteral(" --start-recording")));
    EXPECT_EQ(stop.value(QStringLiteral("Name")).toString(), QStringLiteral("Stop Orvanta Recording"));
    EXPECT_TRUE(stop.value(QStringLiteral("Exec")).toString().endsWith(QStringLiteral(" --stop-recording")));

    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
}

// A recording started and stopped from outside is kept as a job of its own,
// listed but not transcribed.
TEST_F(AppIntentsRunTest, ARecordingStartedAndStoppedFromOutsideIsKeptAsAJob)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the test command's sound server";
    const QString speech = m_app.filePath(QStringLiteral("spoken.wav"));
    ASSERT_TRUE(speak(kSentence, speech));
    QString error;
    ASSERT_TRUE(m_app.start({}, &error)) << error.toStdString();
    ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("Orvanta"), 60s)) << m_app.output().toStdString();

    int status = -1;
    QString said = orvanta({QStringLiteral("--start-recording")}, &status);
    EXPECT_EQ(status, 0) << said.toStdString();
    EXPECT_EQ(said.trimmed(), QStringLiteral("Orvanta recording started"));
    const QDir folder(m_app.filePath(QStringLiteral("Music/Orvanta")));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return !folder.entryList({QStringLiteral("Recording *.mp4")}, QDir::Files).isEmpty(); }, 30s))
        << m_app.output().toStdString();
    int played = -1;
    m_app.run(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micsink"), speech}, &played);
    EXPECT_EQ(played, 0);
    // A second start while recording changes nothing.
    said = orvanta({QStringLiteral("--start-recording")}, &status);
    EXPECT_EQ(status, 0) << said.toStdString();

    said = orvanta({QStringLiteral("--stop-recording")}, &status);
    EXPECT_EQ(status, 0) << said.toStdString();
    EXPECT_EQ(said.trimmed(), QStringLiteral("Orvanta recording stopped"));

    QJsonObject job;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            if (jobs().size() != 1)
                return false;
            job = readJob(jobs().first());
            return !job.isEmpty();
        },
        60s))
        << jobs().join(u' ').toStdString() << m_app.output().toStdString();
    const QStringList files = folder.entryList({QStringLiteral("Recording *.mp4")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QJsonDocument(QJsonArray{job.value(QStringLiteral("category"))}).toJson().contains("recording"))
        << QJsonDocument(job).toJson().toStdString();
    const QJsonArray inputs = job.value(QStringLiteral("inputs")).toArray();
    ASSERT_EQ(inputs.size(), 1);
    const QString recording = folder.filePath(files.first());
    const QByteArray origin = QJsonDocument(inputs).toJson();
    EXPECT_TRUE(origin.contains(QUrl::fromLocalFile(recording).toEncoded()) || origin.contains(recording.toUtf8()))
        << origin.toStdString();
    EXPECT_FALSE(job.value(QStringLiteral("transcribed")).toBool()) << "kept, not transcribed";
    int probed = -1;
    const QString duration = m_app.run(QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
            QStringLiteral("-of"), QStringLiteral("csv=p=0"), folder.filePath(files.first())},
        &probed);
    EXPECT_EQ(probed, 0);
    EXPECT_GE(duration.trimmed().toDouble(), 2.0) << duration.toStdString();

    // Stopping again finds nothing to stop and makes no job.
    said = orvanta({QStringLiteral("--stop-recording")}, &status);
    EXPECT_EQ(status, 0) << said.toStdString();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
    EXPECT_EQ(jobs().size(), 1);
}

TEST_F(AppIntentsRunTest, WithNoInstanceTheTranscribeActionStartsTheApplication)
{
    ASSERT_TRUE(speak(kSentence, QDir(callerFolder()).filePath(QStringLiteral("speech.wav"))));
    m_app.setWorkingDirectory(callerFolder());
    QString error;
    ASSERT_TRUE(m_app.start({QStringLiteral("--transcribe"), QStringLiteral("speech.wav")}, &error)) << error.toStdString();
    m_app.setWorkingDirectory({});
    ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("speech \u2014 Orvanta"), 60s))
        << m_app.mappedWindowTitles().join(u'|').toStdString() << m_app.output().toStdString();
    QJsonObject job;
    ASSERT_FALSE(waitForTranscribedJob(job).isEmpty()) << m_app.output().toStdString();
    EXPECT_GE(wordsHeard(job.value(QStringLiteral("words")).toString()), 4);
    EXPECT_TRUE(m_app.output().contains(QStringLiteral("Starting transcription of speech.wav"))) << m_app.output().toStdString();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
}

} // namespace
