// The built application asked from outside, as the desktop's launchers, a
// user's terminal and scripts ask it: `orvanta --transcribe`,
// `--start-recording` and `--stop-recording`, answered over the session bus
// by the running instance, or by the one the action starts on its own when
// none runs; refused actions say why and fail.

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/NotificationServer.h"
#include "TestSupport/QtPrinters.h"
#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"
#include "TestSupport/WaylandCompositor.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace std::chrono_literals;

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");
constexpr const char* kSentence = "The weather is nice today. We will walk to the park and read a book.";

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

    // Plays `wav` into the test microphone to its end.
    bool playIntoMicrophone(const QString& wav)
    {
        int played = -1;
        m_app.run(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micsink"), wav}, &played);
        return played == 0;
    }

    // Long enough to be transcribed still when the next request comes.
    bool speakAtLength(const QString& wav)
    {
        const QString once = m_app.filePath(QStringLiteral("once.wav"));
        return speak(kSentence, once)
            && TestSupport::makeMedia(
                {QStringLiteral("-stream_loop"), QStringLiteral("5"), QStringLiteral("-i"), once}, wav);
    }

    // What the action printed, as its caller reads it; waits for its end
    // (a start of the application takes a while on a busy machine).
    QString orvanta(const QStringList& arguments, int* exitCode)
    {
        m_app.setWorkingDirectory(callerFolder());
        const QString said = m_app.run(QStringLiteral(ORVANTA_EXECUTABLE), arguments, exitCode, 180s);
        m_app.setWorkingDirectory({});
        return said;
    }

    // The action run as a script runs it, its answer taken with "$(...)",
    // which waits until every process holding its output has let go:
    // "status|answer".
    QString orvantaInScript(const QString& arguments)
    {
        m_app.setWorkingDirectory(callerFolder());
        const QString script = QStringLiteral("said=$(\"$0\" %1 2>&1); printf '%s|%s' \"$?\" \"$said\"").arg(arguments);
        const QString said = m_app.run(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), script, QStringLiteral(ORVANTA_EXECUTABLE)}, nullptr, 180s);
        m_app.setWorkingDirectory({});
        return said;
    }

    // The application's name on the private bus.
    QString busName()
    {
        int status = -1;
        const QString names = m_app.run(QStringLiteral("dbus-send"),
            {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus.ListNames")},
            &status);
        static const QRegularExpression name(QStringLiteral(R"re("(ltd\.tamsel\.orvanta\.[^"]+)")re"));
        return name.match(names).captured(1);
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

    // Whether the home holds one job whose record, read into `job`, is
    // `ready`, within `timeout`.
    bool waitForOneJob(QJsonObject& job, const std::function<bool(const QJsonObject&)>& ready,
        std::chrono::seconds timeout, QString* id = nullptr)
    {
        return TestSupport::waitUntil(
            [&] {
                const QStringList ids = jobs();
                if (ids.size() != 1)
                    return false;
                if (id)
                    *id = ids.first();
                job = readJob(ids.first());
                return ready(job);
            },
            timeout);
    }

    static bool isRead(const QJsonObject& job) { return !job.isEmpty(); }

    // The one job of the home once its words are in; empty when none came.
    QString waitForTranscribedJob(QJsonObject& job)
    {
        QString id;
        const bool transcribed = waitForOneJob(
            job, [](const QJsonObject& record) { return record.value(QStringLiteral("transcribed")).toBool(); }, 180s,
            &id);
        return transcribed ? id : QString();
    }

    // What a failed wait for a job leaves to go on: the jobs on disk, the
    // last one read, and the end of the application's log, where the cause
    // is (a failure report shows only its first lines).
    std::string whatHappened(const QJsonObject& job) const
    {
        QStringList lines = m_app.log().split(u'\n', Qt::SkipEmptyParts);
        if (lines.size() > 40)
            lines = lines.mid(lines.size() - 40);
        return QStringLiteral("jobs: [%1]\nlast job read: %2\nthe log's end:\n%3")
            .arg(jobs().join(u' '), QString::fromUtf8(QJsonDocument(job).toJson(QJsonDocument::Compact)),
                lines.join(u'\n'))
            .toStdString();
    }

    // The application started, "long.wav" sent to it and "short.wav" sent
    // while the first is still transcribed, each answered as it should.
    void queueShortBehindLong()
    {
        ASSERT_TRUE(speakAtLength(QDir(callerFolder()).filePath(QStringLiteral("long.wav"))));
        ASSERT_TRUE(speak(kSentence, QDir(callerFolder()).filePath(QStringLiteral("short.wav"))));
        QString error;
        ASSERT_TRUE(m_app.start({}, &error)) << error.toStdString();
        ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("Orvanta"), 60s)) << m_app.output().toStdString();
        int status = -1;
        QString said = orvanta({QStringLiteral("--transcribe"), QStringLiteral("long.wav")}, &status);
        EXPECT_EQ(status, 0) << said.toStdString();
        ASSERT_EQ(said.trimmed(), QStringLiteral("Starting transcription of long.wav"));
        said = orvanta({QStringLiteral("--transcribe"), QStringLiteral("short.wav")}, &status);
        EXPECT_EQ(status, 0) << said.toStdString();
        ASSERT_EQ(said.trimmed(), QStringLiteral("Queued for transcription after the running job: short.wav"));
    }

    // `--start-recording` starts the application, which records from the
    // microphone until `--stop-recording`, and keeps the recording as a job.
    void recordFromOutside()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            GTEST_SKIP() << "needs the test command's sound server";
        const QString speech = m_app.filePath(QStringLiteral("spoken.wav"));
        ASSERT_TRUE(speak(kSentence, speech));
        QString error;
        ASSERT_TRUE(m_app.startBus(&error)) << error.toStdString();

        // The action starts the application and ends once it has its answer.
        int status = -1;
        QString said = orvanta({QStringLiteral("--start-recording")}, &status);
        EXPECT_EQ(status, 0) << said.toStdString();
        EXPECT_EQ(said.trimmed(), QStringLiteral("Orvanta recording started"));
        ASSERT_TRUE(m_app.followDetached()) << m_app.log().toStdString();
        ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("Orvanta"), 60s))
            << m_app.mappedWindowTitles().join(u'|').toStdString();
        const QDir folder(m_app.filePath(QStringLiteral("Music/Orvanta")));
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return !folder.entryList({QStringLiteral("Recording *.mp4")}, QDir::Files).isEmpty(); }, 30s))
            << m_app.output().toStdString();
        EXPECT_TRUE(playIntoMicrophone(speech));
        // A second start while recording changes nothing, and says so.
        said = orvanta({QStringLiteral("--start-recording")}, &status);
        EXPECT_EQ(status, 1) << said.toStdString();
        EXPECT_EQ(said.trimmed(), QStringLiteral("A recording is already running"));

        said = orvanta({QStringLiteral("--stop-recording")}, &status);
        EXPECT_EQ(status, 0) << said.toStdString();
        EXPECT_EQ(said.trimmed(), QStringLiteral("Orvanta recording stopped"));

        QJsonObject job;
        ASSERT_TRUE(waitForOneJob(job, isRead, 60s))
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

        // Stopping again finds nothing to stop, says so and makes no job.
        said = orvanta({QStringLiteral("--stop-recording")}, &status);
        EXPECT_EQ(status, 1) << said.toStdString();
        EXPECT_EQ(said.trimmed(), QStringLiteral("No recording is running"));
        EXPECT_EQ(m_app.terminate(), 0) << m_app.log().toStdString();
        EXPECT_EQ(jobs().size(), 1);
    }

    TestSupport::RealApplication m_app{QStringLiteral(ORVANTA_EXECUTABLE)};
};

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
    ASSERT_FALSE(id.isEmpty()) << whatHappened(job) << m_app.output().toStdString();
    const QString heard = job.value(QStringLiteral("words")).toString();
    EXPECT_GE(wordsHeard(heard), 4) << heard.toStdString();

    // Refusals come back as the caller's error with the reason, and nothing
    // is opened.
    QFile notes(QDir(callerFolder()).filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("Agenda: the park, the book.\n");
    notes.close();
    // Forty seconds of nothing, as a recorder with its microphone off writes.
    m_app.run(QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-y"),
            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("anullsrc=r=16000:cl=mono"), QStringLiteral("-t"), QStringLiteral("40"),
            QDir(callerFolder()).filePath(QStringLiteral("silent.wav"))},
        &status);
    ASSERT_EQ(status, 0);
    struct Refusal {
        QStringList arguments;
        int status;
        QString said;
    };
    const QList<Refusal> refusals{
        {{QStringLiteral("--transcribe"), QStringLiteral("missing.wav")}, 1,
            QStringLiteral("No such file: missing.wav")},
        {{QStringLiteral("--transcribe"), QStringLiteral(".")}, 1, QStringLiteral("Is a folder, not a file: caller")},
        {{QStringLiteral("--transcribe"), QStringLiteral("notes.txt")}, 1,
            QStringLiteral("Not a media file: notes.txt")},
        {{QStringLiteral("--transcribe"), QStringLiteral("silent.wav")}, 1,
            QStringLiteral("No sound to transcribe in silent.wav")},
        {{QStringLiteral("--stop-recording")}, 1, QStringLiteral("No recording is running")},
        {{QStringLiteral("--bogus")}, 2, QStringLiteral("Unknown option: --bogus")},
        {{QStringLiteral("--transcribe"), QStringLiteral("speech.wav"), QStringLiteral("notes.txt")}, 2,
            QStringLiteral("An action takes no files or links beside it: notes.txt")},
    };
    for (const Refusal& refusal : refusals) {
        said = orvanta(refusal.arguments, &status);
        EXPECT_EQ(status, refusal.status) << refusal.arguments.join(u' ').toStdString() << said.toStdString();
        EXPECT_EQ(said.section(u'\n', 0, 0), refusal.said) << said.toStdString();
        // A command nobody can follow is told how to write one.
        EXPECT_EQ(said.contains(QStringLiteral("Usage: orvanta")), refusal.status == 2) << said.toStdString();
    }
    EXPECT_EQ(jobs(), QStringList{id});
    // Other programs get the same refusal as a D-Bus error.
    const QString dbus = m_app.run(QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=") + busName(),
            QStringLiteral("/ltd/tamsel/orvanta/Actions"), QStringLiteral("ltd.tamsel.orvanta.Actions.StopRecording")},
        &status);
    EXPECT_NE(status, 0);
    EXPECT_TRUE(dbus.contains(QStringLiteral("ltd.tamsel.orvanta.Error.InvalidState: No recording is running")))
        << dbus.toStdString();
    const QString silence = m_app.run(QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=") + busName(),
            QStringLiteral("/ltd/tamsel/orvanta/Actions"), QStringLiteral("ltd.tamsel.orvanta.Actions.TranscribeFile"),
            QStringLiteral("string:") + QDir(callerFolder()).filePath(QStringLiteral("silent.wav"))},
        &status);
    EXPECT_NE(status, 0);
    EXPECT_TRUE(silence.contains(
        QStringLiteral("ltd.tamsel.orvanta.Error.InvalidArgument: No sound to transcribe in silent.wav")))
        << silence.toStdString();
    EXPECT_EQ(jobs(), QStringList{id});

    // Launchers list both recording actions, which run the command line.
    const QJsonObject entry = QJsonDocument::fromJson(
        m_app
            .run(kPython,
                {QStringLiteral("-c"), QString::fromUtf8(kReadDesktopEntry),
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

// A recording started from outside, with Orvanta not running, and stopped
// from outside is kept as a job of its own, listed but not transcribed; a
// start while it records and a stop after it are refused.
TEST_F(AppIntentsRunTest, ARecordingStartedAndStoppedFromOutsideIsKeptAsAJob)
{
    recordFromOutside();
}

// A recording the application was killed in is offered at the next start,
// and again after a crash while the offer waits; Open makes it the one job
// it becomes, and a later start offers it no more.
TEST_F(AppIntentsRunTest, ARecordingKeptAfterACrashIsOfferedUntilItIsOpened)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the test command's sound server";
    const QString speech = m_app.filePath(QStringLiteral("spoken.wav"));
    ASSERT_TRUE(speak(kSentence, speech));
    QString error;
    ASSERT_TRUE(m_app.startBus(&error)) << error.toStdString();
    int status = -1;
    const QString said = orvanta({QStringLiteral("--start-recording")}, &status);
    ASSERT_EQ(status, 0) << said.toStdString();
    ASSERT_TRUE(m_app.followDetached()) << m_app.log().toStdString();
    const QDir folder(m_app.filePath(QStringLiteral("Music/Orvanta")));
    const auto recordings = [&] { return folder.entryList({QStringLiteral("Recording *.mp4")}, QDir::Files); };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !recordings().isEmpty(); }, 60s)) << m_app.log().toStdString();
    int played = -1;
    m_app.run(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micsink"), speech}, &played);
    EXPECT_EQ(played, 0);
    ASSERT_TRUE(m_app.kill());
    ASSERT_EQ(recordings().size(), 1);
    const QString recording = folder.filePath(recordings().first());

    // Message boxes carry the application's name as their title; the offer
    // is known by its accessible name.
    const QString offerTitle = QStringLiteral("Recording Saved");
    const auto offered = [&] { return m_app.drive({QStringLiteral("wait|") + offerTitle}); };
    const auto startAndPassWelcome = [&] {
        QString why;
        return m_app.start({}, &why) && m_app.passWelcome(&why) ? QString() : why;
    };
    // Killed again while it asks: still offered, and nothing made of it.
    error = startAndPassWelcome();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString() << m_app.log().toStdString();
    ASSERT_TRUE(TestSupport::waitUntil(offered, 120s)) << m_app.log().toStdString();
    ASSERT_TRUE(m_app.kill());
    EXPECT_TRUE(jobs().isEmpty()) << jobs().join(u' ').toStdString();

    error = startAndPassWelcome();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString() << m_app.log().toStdString();
    ASSERT_TRUE(TestSupport::waitUntil(offered, 120s)) << m_app.log().toStdString();
    ASSERT_TRUE(m_app.drive({QStringLiteral("press|Open|push button|") + offerTitle}, &error))
        << error.toStdString() << m_app.log().toStdString();
    QJsonObject job;
    ASSERT_TRUE(waitForOneJob(job, isRead, 120s))
        << jobs().join(u' ').toStdString() << m_app.log().toStdString();
    EXPECT_TRUE(QJsonDocument(QJsonArray{job.value(QStringLiteral("category"))}).toJson().contains("recording"))
        << QJsonDocument(job).toJson().toStdString();
    const QByteArray origin = QJsonDocument(job.value(QStringLiteral("inputs")).toArray()).toJson();
    EXPECT_TRUE(origin.contains(QUrl::fromLocalFile(recording).toEncoded()) || origin.contains(recording.toUtf8()))
        << origin.toStdString();
    EXPECT_TRUE(m_app.drive({QStringLiteral("gone|") + offerTitle}));
    EXPECT_EQ(m_app.terminate(), 0) << m_app.log().toStdString();

    // Once opened, it is neither offered nor listed a second time.
    error = startAndPassWelcome();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString() << m_app.log().toStdString();
    EXPECT_TRUE(m_app.drive({QStringLiteral("gone|") + offerTitle}));
    EXPECT_EQ(m_app.log().count(QStringLiteral("Offering the recording")), 2) << m_app.log().toStdString();
    EXPECT_EQ(jobs().size(), 1) << jobs().join(u' ').toStdString();
    EXPECT_EQ(recordings().size(), 1);
    EXPECT_EQ(m_app.terminate(), 0) << m_app.log().toStdString();
}

// A recording from the command line takes all applications' sound, also
// when one application was chosen in the sheet before (nothing there says
// so), and its system track holds what played up to the stop.
TEST_F(AppIntentsRunTest, ACommandLineRecordingHoldsEverythingPlayedUpToTheStop)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the test command's sound server";
    const QString tone = m_app.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(TestSupport::makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                           QStringLiteral("aevalsrc=0.5*sin(2*PI*660*t)|0.5*sin(2*PI*660*t):s=48000:d=120")},
        tone));
    ASSERT_TRUE(m_app.writeSettings({{QStringLiteral("models.active"), QStringLiteral("apple-transcription-multilingual")},
        {QStringLiteral("general.recording.system.audio.app"), QStringLiteral("firefox")}}));
    QString error;
    ASSERT_TRUE(m_app.startBus(&error)) << error.toStdString();
    // Played to the default output for the whole recording, by a player of
    // the test's own that it ends afterwards.
    QProcess player;
    player.setProcessEnvironment(m_app.environment());
    player.start(QStringLiteral("paplay"), {tone});
    ASSERT_TRUE(player.waitForStarted());

    int status = -1;
    QString said = orvanta({QStringLiteral("--start-recording")}, &status);
    EXPECT_EQ(status, 0) << said.toStdString();
    ASSERT_TRUE(m_app.followDetached()) << m_app.log().toStdString();
    const QDir folder(m_app.filePath(QStringLiteral("Music/Orvanta")));
    QString recording;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            const QStringList files = folder.entryList({QStringLiteral("Recording *.mp4")}, QDir::Files);
            if (files.isEmpty())
                return false;
            recording = folder.filePath(files.first());
            // Four whole fragments of a second written.
            QFile file(recording);
            return file.open(QIODevice::ReadOnly) && file.readAll().count("moof") >= 8;
        },
        60s))
        << m_app.output().toStdString();
    said = orvanta({QStringLiteral("--stop-recording")}, &status);
    EXPECT_EQ(status, 0) << said.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return jobs().size() == 1; }, 60s)) << m_app.output().toStdString();
    player.kill();
    player.waitForFinished();

    // The system track: the second of the file's two.
    const std::vector<float> system = TestSupport::decodeTrack(recording, 1);
    const double seconds = static_cast<double>(system.size()) / 48000;
    ASSERT_GE(seconds, 3.0) << recording.toStdString();
    // Every tenth of a second from the second second on holds the tone, to
    // the end. What this asks is the track's end; how soon the server's
    // monitor delivers after the start varies with the machine (up to about
    // 1.2 s here) and is the capture tests' to check.
    int silent = 0;
    QStringList where;
    for (std::size_t at = 2 * 48000; at + 4800 <= system.size() - 2400; at += 4800) {
        double sum = 0;
        for (std::size_t i = at; i < at + 4800; ++i)
            sum += static_cast<double>(system[i]) * system[i];
        if (sum / 4800 < 0.01) {
            ++silent;
            where.append(QString::number(static_cast<double>(at) / 48000, 'f', 1));
        }
    }
    EXPECT_EQ(silent, 0) << "silent at " << where.join(u' ').toStdString() << " s of " << seconds;
    EXPECT_EQ(m_app.settings().value(QStringLiteral("general.recording.system.audio.app")).toString(), QString());
    EXPECT_EQ(m_app.terminate(), 0) << m_app.log().toStdString();
}

// With Orvanta not running, the transcribe action starts it as a process of
// its own and ends with its answer, as a script that waits for it needs;
// the application transcribes the file and runs on.
TEST_F(AppIntentsRunTest, WithNoInstanceTheTranscribeActionStartsTheApplicationAndEnds)
{
    ASSERT_TRUE(speak(kSentence, QDir(callerFolder()).filePath(QStringLiteral("speech.wav"))));
    QString error;
    ASSERT_TRUE(m_app.startBus(&error)) << error.toStdString();
    EXPECT_EQ(orvantaInScript(QStringLiteral("--transcribe speech.wav")),
        QStringLiteral("0|Starting transcription of speech.wav"));
    ASSERT_TRUE(m_app.followDetached()) << m_app.log().toStdString();
    ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("speech \u2014 Orvanta"), 60s))
        << m_app.mappedWindowTitles().join(u'|').toStdString() << m_app.log().toStdString();
    QJsonObject job;
    ASSERT_FALSE(waitForTranscribedJob(job).isEmpty()) << whatHappened(job);
    EXPECT_GE(wordsHeard(job.value(QStringLiteral("words")).toString()), 4);
    EXPECT_EQ(m_app.terminate(), 0) << m_app.log().toStdString();
}

// With Orvanta not running, what is refused without it is answered at once
// by the command itself, and nothing is started only to refuse.
TEST_F(AppIntentsRunTest, WithNoInstanceARefusalKnownBeforehandStartsNothing)
{
    QString error;
    ASSERT_TRUE(m_app.startBus(&error)) << error.toStdString();
    ASSERT_TRUE(QDir().mkpath(QDir(callerFolder()).filePath(QStringLiteral("talks"))));
    const QMap<QString, QString> refusals{
        {QStringLiteral("--stop-recording"), QStringLiteral("1|Orvanta is not running")},
        {QStringLiteral("--transcribe missing.wav"), QStringLiteral("1|No such file: missing.wav")},
        {QStringLiteral("--transcribe talks"), QStringLiteral("1|Is a folder, not a file: talks")},
    };
    for (auto refusal = refusals.cbegin(); refusal != refusals.cend(); ++refusal)
        EXPECT_EQ(orvantaInScript(refusal.key()), refusal.value()) << refusal.key().toStdString();
    EXPECT_TRUE(busName().isEmpty()) << busName().toStdString();
    EXPECT_FALSE(QFile::exists(m_app.filePath(QStringLiteral("cache/logs/orvanta.log")))) << m_app.log().toStdString();
}

// A file to transcribe that comes while a job transcribes on screen becomes
// a job of its own once that one is done; nobody is asked to leave the
// running one.
TEST_F(AppIntentsRunTest, AFileSentWhileAJobTranscribesIsTranscribedAfterIt)
{
    queueShortBehindLong();
    if (HasFatalFailure())
        return;

    // Each file becomes a job, and both are transcribed.
    QStringList asked;
    QMap<QString, QJsonObject> made;
    const bool both = TestSupport::waitUntil(
        [&] {
            for (const QString& title : m_app.mappedWindowTitles()) {
                if (title.startsWith(QStringLiteral("Do you want to leave?")) && !asked.contains(title))
                    asked.append(title);
            }
            made.clear();
            for (const QString& id : jobs()) {
                const QJsonObject job = readJob(id);
                const QByteArray inputs = QJsonDocument(job.value(QStringLiteral("inputs")).toArray()).toJson();
                for (const char* name : {"long.wav", "short.wav"}) {
                    if (inputs.contains(name))
                        made.insert(QString::fromLatin1(name), job);
                }
            }
            return made.size() == 2 && made.first().value(QStringLiteral("transcribed")).toBool()
                && made.last().value(QStringLiteral("transcribed")).toBool();
        },
        300s);
    ASSERT_TRUE(both) << QStringList(made.keys()).join(u' ').toStdString() << m_app.log().toStdString();
    EXPECT_EQ(QStringList(made.keys()), (QStringList{QStringLiteral("long.wav"), QStringLiteral("short.wav")}));
    EXPECT_GE(wordsHeard(made.value(QStringLiteral("short.wav")).value(QStringLiteral("words")).toString()), 4);
    EXPECT_TRUE(asked.isEmpty()) << asked.join(u'|').toStdString();
    EXPECT_TRUE(m_app.waitForWindow(QStringLiteral("short \u2014 Orvanta"), 30s))
        << m_app.mappedWindowTitles().join(u'|').toStdString();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
}

// A file queued behind a running job when the application quits is not
// opened during the quit: it waits, shown in the window, until the next
// start, which transcribes it.
TEST_F(AppIntentsRunTest, AFileQueuedAtAQuitIsTranscribedAtTheNextStart)
{
    queueShortBehindLong();
    if (HasFatalFailure())
        return;
    QString error;
    EXPECT_TRUE(m_app.drive({QStringLiteral("wait|short.wav|list item")}, &error))
        << error.toStdString();

    const auto jobsOf = [&](const char* name) {
        QList<QJsonObject> found;
        for (const QString& id : jobs()) {
            const QJsonObject job = readJob(id);
            if (QJsonDocument(job.value(QStringLiteral("inputs")).toArray()).toJson().contains(name))
                found.append(job);
        }
        return found;
    };
    EXPECT_EQ(m_app.terminate(), 0) << m_app.log().toStdString();
    EXPECT_TRUE(jobsOf("short.wav").isEmpty()) << "nothing is opened during the quit";

    ASSERT_TRUE(m_app.start({}, &error)) << error.toStdString();
    QList<QJsonObject> made;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            made = jobsOf("short.wav");
            return made.size() == 1 && made.first().value(QStringLiteral("transcribed")).toBool();
        },
        180s))
        << made.size() << m_app.log().toStdString();
    EXPECT_GE(wordsHeard(made.first().value(QStringLiteral("words")).toString()), 4);
    EXPECT_TRUE(m_app.drive({QStringLiteral("gone|short.wav|list item")}, &error)) << error.toStdString();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.log().toStdString();
    EXPECT_EQ(jobsOf("short.wav").size(), 1) << "opened once";
}

// Recordings kept after crashes, opened one after another from their
// offers while the first is still transcribed, each become a job that is
// transcribed in turn; none is left interrupted.
TEST_F(AppIntentsRunTest, RecoveredRecordingsOpenedOneAfterAnotherAreEachTranscribed)
{
    const QString speech = m_app.filePath(QStringLiteral("long.wav"));
    ASSERT_TRUE(speakAtLength(speech));
    const QDir folder(m_app.filePath(QStringLiteral("Music/Orvanta")));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    constexpr int kept = 3;
    for (int index = 0; index < kept; ++index) {
        const QString name = QStringLiteral("Recording 2026-12-19 at 10.00.0%1 AM.mp4").arg(index);
        ASSERT_TRUE(TestSupport::makeMedia({QStringLiteral("-i"), speech, QStringLiteral("-c:a"), QStringLiteral("aac")},
            folder.filePath(name)));
        QFile marker(folder.filePath(u'.' + name + QStringLiteral(".recovered")));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }
    QString error;
    ASSERT_TRUE(m_app.start({}, &error) && m_app.passWelcome(&error)) << error.toStdString() << m_app.log().toStdString();
    const QString offerTitle = QStringLiteral("Recording Saved");
    for (int index = 0; index < kept; ++index) {
        ASSERT_TRUE(m_app.drive({QStringLiteral("press|Open|push button|") + offerTitle}, &error))
            << index << error.toStdString() << m_app.log().toStdString();
        // The next offer comes once this one is answered.
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return m_app.log().count(QStringLiteral("The recovered recording")) >= index + 1; }, 30s));
    }
    QList<QJsonObject> made;
    const bool all = TestSupport::waitUntil(
        [&] {
            made.clear();
            for (const QString& id : jobs())
                made.append(readJob(id));
            return made.size() == kept
                && std::all_of(made.cbegin(), made.cend(),
                    [](const QJsonObject& job) { return job.value(QStringLiteral("transcribed")).toBool(); });
        },
        240s);
    ASSERT_TRUE(all) << made.size() << " jobs\n" << m_app.log().toStdString();
    for (const QJsonObject& job : std::as_const(made))
        EXPECT_GE(wordsHeard(job.value(QStringLiteral("words")).toString()), 4);
    EXPECT_EQ(m_app.terminate(), 0) << m_app.log().toStdString();
}

// A pure Wayland session (no X server) as most desktops start now: the
// application opens its window through Qt's Wayland plug-in, and the
// command line reaches it as on X11.
class AppIntentsWaylandRunTest : public AppIntentsRunTest {
protected:
    void SetUp() override
    {
        AppIntentsRunTest::SetUp();
        if (IsSkipped())
            return;
        const QString missing = TestSupport::WaylandCompositor::missing();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        QString error;
        ASSERT_TRUE(m_app.startWaylandSession(&error)) << error.toStdString();
    }
};

TEST_F(AppIntentsWaylandRunTest, TheWindowOpensAndTheCommandLineReachesTheApplication)
{
    ASSERT_TRUE(speak(kSentence, QDir(callerFolder()).filePath(QStringLiteral("speech.wav"))));
    QString error;
    ASSERT_TRUE(m_app.start({}, &error)) << error.toStdString();
    ASSERT_TRUE(m_app.drive({QStringLiteral("wait|Orvanta|frame")}, &error))
        << error.toStdString() << m_app.output().toStdString();
    EXPECT_TRUE(m_app.isRunning()) << m_app.output().toStdString();
    // Sized with the title bar Qt draws here, it leaves the compositor room
    // for its panel on the small screen.
    static const QRegularExpression firstWindow(QStringLiteral(R"(First window: (\d+)x(\d+) with the decoration)"));
    QRegularExpressionMatch sized;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (sized = firstWindow.match(m_app.log())).hasMatch(); }, 60s))
        << m_app.log().toStdString();
    EXPECT_LE(sized.captured(1).toInt(), TestSupport::WaylandCompositor::width);
    EXPECT_LE(sized.captured(2).toInt(), TestSupport::WaylandCompositor::height - 40) << sized.captured(0).toStdString();

    int status = -1;
    const QString said = orvanta({QStringLiteral("--transcribe"), QStringLiteral("speech.wav")}, &status);
    EXPECT_EQ(status, 0) << said.toStdString();
    EXPECT_EQ(said.trimmed(), QStringLiteral("Starting transcription of speech.wav"));
    QJsonObject job;
    const QString id = waitForTranscribedJob(job);
    ASSERT_FALSE(id.isEmpty()) << jobs().join(u' ').toStdString() << m_app.output().toStdString();
    EXPECT_GE(wordsHeard(job.value(QStringLiteral("words")).toString()), 4);
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
}

// A DISPLAY left from another session names no X server: the application
// starts on Wayland all the same, says so at its start and on its About
// page, and tells rightly what closing its window does without a tray.
TEST_F(AppIntentsWaylandRunTest, ADisplayWithoutAnXServerFallsBackToWaylandAndTheWindowSystemIsSaid)
{
    m_app.setVariable(QStringLiteral("DISPLAY"), QStringLiteral(":4711"));
    QString error;
    ASSERT_TRUE(m_app.start({}, &error)) << error.toStdString();
    const QString said = QStringLiteral("Window system: Wayland (%1)").arg(m_app.compositor()->socketName());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_app.log().contains(said) || !m_app.isRunning(); }, 120s))
        << m_app.output().toStdString();
    EXPECT_TRUE(m_app.isRunning()) << m_app.output().toStdString();
    ASSERT_TRUE(m_app.drive({QStringLiteral("wait|Orvanta|frame")}, &error))
        << error.toStdString() << m_app.output().toStdString();
    EXPECT_TRUE(m_app.log().contains(
        QStringLiteral("closing the main window quits unless dictation or watched folders keep Orvanta running")))
        << m_app.log().toStdString();

    ASSERT_TRUE(m_app.drive({QStringLiteral("press|Dictate|push button"), QStringLiteral("press|About|list item")},
        &error))
        << error.toStdString();
    const std::optional<QString> about = m_app.read(QStringLiteral("reads|Window system"));
    ASSERT_TRUE(about.has_value()) << m_app.log().toStdString();
    EXPECT_EQ(about->trimmed(), said);
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
}

// A first start in a Wayland session whose desktop gives applications no
// global shortcut: the welcome sheet says once which command to bind and
// where, and asks nothing about typing into other applications (there
// dictation only copies).
TEST_F(AppIntentsWaylandRunTest, TheFirstStartSaysOnceWhichCommandToBind)
{
    const auto decision = [&] {
        for (const QString& line : m_app.log().split(u'\n')) {
            static const QRegularExpression message(QStringLiteral(R"re("message":"(Permissions: [^"]*)")re"));
            const auto match = message.match(line);
            if (match.hasMatch() && line.contains(QStringLiteral("\"pid\":")))
                return match.captured(1);
        }
        return QString();
    };
    QString error;
    ASSERT_TRUE(m_app.start({}, &error)) << error.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !decision().isEmpty(); }, 120s)) << m_app.log().toStdString();
    EXPECT_EQ(decision(), QStringLiteral("Permissions: asking once about inputMonitoring"));
    const std::optional<QString> told = m_app.read(QStringLiteral("reads|orvanta --dictation=toggle"));
    ASSERT_TRUE(told.has_value()) << m_app.log().toStdString();
    EXPECT_TRUE(told->contains(QStringLiteral("This desktop gives applications no global shortcut"))) << told->toStdString();
    EXPECT_TRUE(told->contains(QStringLiteral("orvanta --dictation=history"))) << told->toStdString();
    EXPECT_FALSE(m_app.log().contains(QStringLiteral("XTEST"))) << m_app.log().toStdString();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();

    // Told once: the next start asks nothing.
    ASSERT_TRUE(QFile::remove(m_app.filePath(QStringLiteral("cache/logs/orvanta.log"))));
    ASSERT_TRUE(m_app.start({}, &error)) << error.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !decision().isEmpty(); }, 120s)) << m_app.log().toStdString();
    EXPECT_EQ(decision(), QStringLiteral("Permissions: nothing to ask at start"));
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
}

// Dictation from the bound command in a Wayland session: no indicator
// window, which the compositor would place and focus as an ordinary one,
// and no opacity animation the platform cannot show. The desktop's
// notifications stand in for it, one notification whose text follows the
// dictation.
TEST_F(AppIntentsWaylandRunTest, DictationShowsNoWindowOfItsOwnButTellsItsStatesInOneNotification)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the test command's sound server";
    const QString wav = m_app.filePath(QStringLiteral("sentence.wav"));
    ASSERT_TRUE(speak(kSentence, wav));
    QString error;
    ASSERT_TRUE(m_app.startBus(&error)) << error.toStdString();
    TestSupport::NotificationServer notifications;
    ASSERT_TRUE(notifications.serve(m_app.busAddress()));
    ASSERT_TRUE(m_app.start({}, &error)) << error.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_app.log().contains(QStringLiteral("Dictation is ready")); }, 120s))
        << m_app.log().toStdString();
    int status = -1;
    QString said = orvanta({QStringLiteral("--dictation=toggle")}, &status);
    ASSERT_EQ(status, 0) << said.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return m_app.log().contains(QStringLiteral("Capturing a dictation from")); }, 60s))
        << m_app.log().toStdString();
    const QString listening = QStringLiteral("Listening\u2026");
    EXPECT_TRUE(TestSupport::waitUntil([&] { return notifications.summaries().contains(listening); }, 30s))
        << notifications.summaries().join(u'|').toStdString();
    EXPECT_TRUE(playIntoMicrophone(wav));
    said = orvanta({QStringLiteral("--dictation=toggle")}, &status);
    ASSERT_EQ(status, 0) << said.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return m_app.log().contains(QStringLiteral("Saved a dictation of")); }, 120s))
        << m_app.log().toStdString();
    // The headless compositor has no seat, so no client can set its
    // clipboard: the notification says so, as the log does.
    const QString copied = QStringLiteral("Copied: press Ctrl+V");
    const QString notCopied = QStringLiteral("Not copied");
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return notifications.summaries().contains(copied) || notifications.summaries().contains(notCopied); },
        30s))
        << notifications.summaries().join(u'|').toStdString();
    const bool taken = !m_app.log().contains(QStringLiteral("The clipboard did not take the text"));
    const QString outcome = taken ? copied : notCopied;
    const QList<TestSupport::NotificationServer::Posted> posted = notifications.posted();
    ASSERT_GE(posted.size(), 3);
    EXPECT_EQ(posted.first().summary, listening);
    EXPECT_EQ(posted.first().replaces, 0u);
    EXPECT_EQ(posted.last().summary, outcome);
    if (!taken)
        EXPECT_TRUE(posted.last().body.contains(QStringLiteral("dictation history"))) << posted.last().body.toStdString();
    // Each later state takes the place of the first notification.
    for (qsizetype i = 1; i < posted.size(); ++i) {
        EXPECT_EQ(posted.at(i).replaces, posted.first().id) << posted.at(i).summary.toStdString();
        EXPECT_EQ(posted.at(i).id, posted.first().id);
    }
    EXPECT_TRUE(notifications.summaries().contains(QStringLiteral("Transcribing\u2026")))
        << notifications.summaries().join(u'|').toStdString();
    EXPECT_TRUE(m_app.log().contains(QStringLiteral("Wayland: no dictation indicator is shown")));
    for (const QString& written : {m_app.output(), m_app.log()})
        EXPECT_FALSE(written.contains(QStringLiteral("does not support setting window opacity")))
            << written.toStdString();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
}

TEST_F(AppIntentsWaylandRunTest, ARecordingStartedAndStoppedFromOutsideIsKeptAsAJob)
{
    recordFromOutside();
    // No floating panel, which would be an ordinary window here that takes
    // the focus.
    EXPECT_TRUE(m_app.log().contains(QStringLiteral("Wayland: the meeting panel is not shown")))
        << m_app.log().toStdString();
}

// Without the floating panel, the main window holds the running
// recording's controls: its time, Pause and Resume, and Stop, which keeps it
// as a job.
TEST_F(AppIntentsWaylandRunTest, ARecordingStartedFromOutsideIsControlledFromTheMainWindow)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the test command's sound server";
    const QString speech = m_app.filePath(QStringLiteral("spoken.wav"));
    ASSERT_TRUE(speak(kSentence, speech));
    QString error;
    ASSERT_TRUE(m_app.start({}, &error)) << error.toStdString();
    ASSERT_TRUE(m_app.drive({QStringLiteral("wait|Orvanta|frame")}, &error))
        << error.toStdString() << m_app.output().toStdString();
    int status = -1;
    const QString said = orvanta({QStringLiteral("--start-recording")}, &status);
    ASSERT_EQ(status, 0) << said.toStdString();
    ASSERT_TRUE(m_app.drive({QStringLiteral("wait|Stop Recording|push button")}, &error))
        << error.toStdString() << m_app.log().toStdString();
    EXPECT_TRUE(playIntoMicrophone(speech));
    static const QRegularExpression clock(QStringLiteral(R"(^\d?\d:\d\d(:\d\d)?$)"));
    const std::optional<QString> time = m_app.read(QStringLiteral("describe|Recording time"));
    ASSERT_TRUE(time.has_value()) << m_app.log().toStdString();
    EXPECT_TRUE(clock.match(*time).hasMatch()) << time->toStdString();
    EXPECT_NE(*time, QStringLiteral("00:00"));

    ASSERT_TRUE(m_app.drive({QStringLiteral("press|Pause|push button"), QStringLiteral("wait|Resume|push button"),
                                QStringLiteral("press|Resume|push button"), QStringLiteral("wait|Pause|push button"),
                                QStringLiteral("press|Stop Recording|push button"),
                                QStringLiteral("gone|Stop Recording|push button")},
        &error))
        << error.toStdString() << m_app.log().toStdString();
    QJsonObject job;
    ASSERT_TRUE(waitForOneJob(job, isRead, 60s)) << whatHappened(job);
    EXPECT_TRUE(QJsonDocument(QJsonArray{job.value(QStringLiteral("category"))}).toJson().contains("recording"))
        << QJsonDocument(job).toJson().toStdString();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
}

// A Wayland session on sway, which gives the clipboard only to a client with
// a recent input event: Orvanta dictating in the background has none.
class AppIntentsSwayRunTest : public AppIntentsRunTest {
protected:
    void SetUp() override
    {
        AppIntentsRunTest::SetUp();
        if (IsSkipped())
            return;
        for (const QString& missing :
            {TestSupport::WaylandCompositor::missing(TestSupport::WaylandCompositor::Kind::sway),
                QStandardPaths::findExecutable(QStringLiteral("wl-paste")).isEmpty() ? QStringLiteral("wl-clipboard")
                                                                                      : QString()}) {
            if (!missing.isEmpty())
                GTEST_SKIP() << missing.toStdString();
        }
        QString error;
        ASSERT_TRUE(m_app.startSwaySession(&error)) << error.toStdString();
    }
};

// A dictation counts as copied only when another application finds it on
// the clipboard; otherwise the notification says why, and the dictation
// history opens with the reason.
TEST_F(AppIntentsSwayRunTest, ADictationCountsAsCopiedOnlyWhenAnotherApplicationReadsIt)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the test command's sound server";
    const QString wav = m_app.filePath(QStringLiteral("sentence.wav"));
    ASSERT_TRUE(speak(kSentence, wav));
    QString error;
    ASSERT_TRUE(m_app.startBus(&error)) << error.toStdString();
    TestSupport::NotificationServer notifications;
    ASSERT_TRUE(notifications.serve(m_app.busAddress()));
    ASSERT_TRUE(m_app.start({}, &error)) << error.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_app.log().contains(QStringLiteral("Dictation is ready")); }, 120s))
        << m_app.log().toStdString();
    EXPECT_TRUE(m_app.log().contains(QStringLiteral("The clipboard is checked as other applications read it")))
        << m_app.log().toStdString();
    int status = -1;
    QString said = orvanta({QStringLiteral("--dictation=toggle")}, &status);
    ASSERT_EQ(status, 0) << said.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return m_app.log().contains(QStringLiteral("Capturing a dictation from")); }, 60s))
        << m_app.log().toStdString();
    EXPECT_TRUE(playIntoMicrophone(wav));
    said = orvanta({QStringLiteral("--dictation=toggle")}, &status);
    ASSERT_EQ(status, 0) << said.toStdString();
    const QString copied = QStringLiteral("Copied: press Ctrl+V");
    const QString notCopied = QStringLiteral("Not copied");
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return notifications.summaries().contains(copied) || notifications.summaries().contains(notCopied); },
        120s))
        << notifications.summaries().join(u'|').toStdString() << m_app.log().toStdString();

    const QString pasted = m_app.run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}, &status);
    const bool seen = status == 0 && wordsHeard(pasted.toLower()) >= 3;
    const TestSupport::NotificationServer::Posted told = notifications.posted().last();
    if (seen) {
        EXPECT_EQ(told.summary, copied);
    } else {
        EXPECT_EQ(told.summary, notCopied) << pasted.toStdString();
        EXPECT_TRUE(told.body.startsWith(QStringLiteral("Not copied: the desktop did not let Orvanta")))
            << told.body.toStdString();
        EXPECT_TRUE(m_app.log().contains(QStringLiteral("other applications do not see it there")))
            << m_app.log().toStdString();
        const std::optional<QString> notice = m_app.read(QStringLiteral("reads|Not copied: the desktop"));
        ASSERT_TRUE(notice.has_value()) << m_app.log().toStdString();
        EXPECT_EQ(*notice, told.body);
    }
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
}

// Sway tiles the settings window beside the main window, each half of the
// screen: the window takes that width, and its page lies inside it. (A
// Wayland window's title is the page's name alone.)
TEST_F(AppIntentsSwayRunTest, TheSettingsWindowTakesHalfTheScreenBesideTheMainWindow)
{
    // Past the welcome, which would sit over the main window.
    ASSERT_TRUE(m_app.writeSettings({{QStringLiteral("models.active"), QStringLiteral("apple-transcription-multilingual")},
        {QStringLiteral("permissions.askedAtStart"), QStringLiteral("inputMonitoring")}}));
    QString error;
    ASSERT_TRUE(m_app.start({}, &error)) << error.toStdString();
    ASSERT_TRUE(m_app.drive({QStringLiteral("wait|Orvanta|frame"), QStringLiteral("press|Dictate|push button"),
                                QStringLiteral("wait|Dictation|frame")},
        &error))
        << error.toStdString() << m_app.log().toStdString();
    const int half = TestSupport::WaylandCompositor::width / 2;
    std::optional<QRect> frame;
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            frame = m_app.extents(QStringLiteral("Dictation"), QStringLiteral("frame"));
            return frame && frame->width() <= half;
        },
        30s))
        << (frame ? frame->width() : -1);
    ASSERT_TRUE(m_app.drive({QStringLiteral("press|General|list item"),
                                QStringLiteral("wait|General|frame")},
        &error))
        << error.toStdString();
    frame = m_app.extents(QStringLiteral("General"), QStringLiteral("frame"));
    // The page's scroll area, named after it, which Qt tells as a filler.
    const std::optional<QRect> page = m_app.extents(QStringLiteral("General"), QStringLiteral("filler"));
    ASSERT_TRUE(frame && page) << m_app.log().toStdString();
    EXPECT_LE(frame->width(), half);
    EXPECT_TRUE(frame->contains(*page)) << page->x() << "," << page->width() << " in " << frame->x() << ","
                                         << frame->width();
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
}

} // namespace
