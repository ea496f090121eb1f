// The built application under the test command's X server, with a home of
// its own and a private session bus on which a fake tray host runs.

#include "GLibSessionBus.h"
#include "PrivateKeyring.h"

#include "Store/Files/FilesJobStore.h"
#include "Store/Model/StoredJob.h"
#include "Store/Model/VoiceModelCatalogue.h"
#include "Utilities/KeyStore/KeyStore.h"

#include "Sonari/VoiceModels.h"

#include "QwenRuntimeTestSupport/ReplicaWriter.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

// The desktop's tray host, as far as Qt asks it: the watcher says a host is
// there and notes the items that register.
class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service) { m_items.append(service); }
    void RegisterStatusNotifierHost(const QString&) { }

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();

public:
    QStringList m_items;
};

namespace {

std::optional<Store::StoredJob> storedJob(const QString& jobDir);

class OrvantaRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server";
        QString error;
        ASSERT_TRUE(m_app.startBus(&error)) << error.toStdString();
        m_connection
            = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_app.busAddress(), "tray-host"));
        ASSERT_TRUE(m_connection->isConnected());
        ASSERT_TRUE(m_connection->registerObject("/StatusNotifierWatcher", &m_watcher,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
                | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(m_connection->registerService("org.kde.StatusNotifierWatcher"));
    }

    void TearDown() override
    {
        if (m_previousPulse) {
            if (m_previousPulse->isNull())
                qunsetenv("PULSE_SERVER");
            else
                qputenv("PULSE_SERVER", *m_previousPulse);
        }
        if (m_connection) {
            m_connection->unregisterService("org.kde.StatusNotifierWatcher");
            QDBusConnection::disconnectFromBus("tray-host");
        }
    }

    void startApplication(const QStringList& arguments = {})
    {
        QString error;
        ASSERT_TRUE(m_app.start(arguments, &error)) << error.toStdString();
    }

    QString gdbus(const QString& dest, const QString& path, const QStringList& method)
    {
        return m_app.run("gdbus",
            QStringList{"call", "--address", m_app.busAddress(), "--dest", dest, "--object-path", path, "--method"}
                + method);
    }

    struct TrayItem {
        QString service;
        QString path;
        QString menuPath; // empty when the item names no menu
    };

    // The tray item once it has registered with the host; nothing when it
    // does not.
    std::optional<TrayItem> trayItem()
    {
        if (!TestSupport::waitUntil([&] { return !m_watcher.m_items.isEmpty(); }, 30s))
            return std::nullopt;
        TrayItem tray{m_watcher.m_items.first(), "/StatusNotifierItem", {}};
        if (tray.service.contains('/')) {
            tray.path = tray.service.mid(tray.service.indexOf('/'));
            tray.service = tray.service.left(tray.service.indexOf('/'));
        }
        const QString menu = gdbus(
            tray.service, tray.path, {"org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu"});
        tray.menuPath = menu.section('\'', 1, 1);
        return tray;
    }

    // The id of the tray menu's item of that label once the menu offers it.
    std::optional<QString> trayMenuItem(const TrayItem& tray, const QString& label)
    {
        const QRegularExpression entry(QStringLiteral(R"(\((\d+), \{[^}]*'label': <'%1'>)").arg(label));
        QRegularExpressionMatch found;
        if (!TestSupport::waitUntil(
                [&] {
                    found = entry.match(
                        gdbus(tray.service, tray.menuPath, {"com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []"}));
                    return found.hasMatch();
                },
                30s))
            return std::nullopt;
        return found.captured(1);
    }

    bool clickTrayMenuItem(const TrayItem& tray, const QString& label)
    {
        const auto id = trayMenuItem(tray, label);
        if (id)
            gdbus(tray.service, tray.menuPath, {"com.canonical.dbusmenu.Event", *id, "clicked", "<int32 0>", "0"});
        return id.has_value();
    }

    // Waits for the one job the application made from its start file to be
    // transcribed; its folder and record go to `jobDir` and `job`.
    bool waitForTranscribedJob(
        QString& jobDir, std::optional<Store::StoredJob>& job, std::chrono::milliseconds timeout = 180s)
    {
        const QDir jobs(m_app.filePath("data/jobs"));
        return TestSupport::waitUntil(
            [&] {
                const QStringList made = jobs.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
                if (made.size() != 1)
                    return false;
                jobDir = jobs.filePath(made.first());
                job = storedJob(jobDir);
                // The record may say transcribed a moment before the
                // segments reach it.
                return job && job->isTranscribed && !job->segments.isEmpty();
            },
            timeout);
    }

    // `exitCode` is what the application's end returned.
    void expectOrderlyQuit(int exitCode)
    {
        EXPECT_EQ(exitCode, 0) << "-1: no normal exit within a minute\n" << m_app.output().toStdString();
        const QString log = m_app.output();
        qsizetype at = 0;
        for (const char* step : {"stop taking addresses", "finalise the recorder", "cancel job tasks and wait",
                 "stop services", "close windows", "flush job stores", "close the dictation store"}) {
            const qsizetype found = log.indexOf(QStringLiteral("Quit step: ") + step, at);
            EXPECT_GE(found, 0) << step << " in\n" << log.toStdString();
            at = std::max(at, found);
        }
    }

    // A private Secret Service on the test's bus, its login keyring
    // unlocked; it stops with the test.
    void startSecretService() { m_keyring.start(); }

    // A configured Groq model is the active one and goes to `server`, with
    // `key` put in through the application's own key store; `more` settings
    // join them.
    void useGroqThrough(const LoopbackHttpServer& server, const QString& key, const QJsonObject& more = {})
    {
        ASSERT_NO_FATAL_FAILURE(startSecretService());
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_app.busAddress().toUtf8());
        ASSERT_NO_THROW(SecretServiceKeyStore().write(QStringLiteral("models.groq.apiKey"), key));
        TestSupport::keepProcessWhenSessionBusCloses();
        QJsonObject settings{{"models.active", kGroqModel},
            {"models.cloud.configured", QStringLiteral("[\"%1\"]").arg(kGroqModel)},
            {"models.groq.baseURL", server.url({})}};
        for (auto it = more.begin(); it != more.end(); ++it)
            settings.insert(it.key(), it.value());
        ASSERT_TRUE(m_app.writeSettings(settings));
    }

    // The floating meeting panel's X window while it is mapped; nothing
    // when it is not.
    std::optional<QString> meetingPanelWindow()
    {
        const QString tree = m_app.run("xwininfo", {"-root", "-tree"});
        static const QRegularExpression line(R"re((0x[0-9a-f]+) "Meeting recording[^"]*": \("orvanta" "Orvanta"\))re");
        for (auto it = line.globalMatch(tree); it.hasNext();) {
            const QString id = it.next().captured(1);
            if (m_app.run("xwininfo", {"-id", id}).contains("Map State: IsViewable"))
                return id;
        }
        return std::nullopt;
    }

    // Where the X server has the window: its frame in root coordinates.
    QRect windowFrame(const QString& id)
    {
        const QString info = m_app.run("xwininfo", {"-id", id});
        const auto number = [&](const char* label) {
            const QRegularExpression field(QString::fromUtf8(label) + R"(:\s+(-?\d+))");
            return field.match(info).captured(1).toInt();
        };
        return {number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height")};
    }

    QSize screenSize()
    {
        const QString info = m_app.run("xwininfo", {"-root"});
        const auto number = [&](const char* label) {
            return QRegularExpression(QString::fromUtf8(label) + R"(:\s+(\d+))").match(info).captured(1).toInt();
        };
        return {number("Width"), number("Height")};
    }

    // Waits for the one job the application made, transcribed or not.
    bool waitForJob(QString& jobDir, std::optional<Store::StoredJob>& job, std::chrono::milliseconds timeout = 60s)
    {
        const QDir jobs(m_app.filePath("data/jobs"));
        return TestSupport::waitUntil(
            [&] {
                const QStringList made = jobs.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
                if (made.size() != 1)
                    return false;
                jobDir = jobs.filePath(made.first());
                job = storedJob(jobDir);
                return job.has_value();
            },
            timeout);
    }

    // The recording's tracks by their handler names.
    QStringList trackNames(const QString& file)
    {
        return m_app
            .run("ffprobe", {"-v", "error", "-show_entries", "stream_tags=handler_name", "-of", "csv=p=0", file})
            .split('\n', Qt::SkipEmptyParts);
    }

    // Festival's voice saying `words` as "speech.wav", the way a user's
    // recording would be; empty when it could not be made.
    QString spokenFile(const char* words)
    {
        const QString text = m_app.filePath("speech.txt");
        QFile file(text);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(QByteArray(words) + '\n');
        file.close();
        const QString speech = m_app.filePath("speech.wav");
        int spoken = -1;
        m_app.run("text2wave", {"-eval", "(voice_cmu_us_slt_arctic_hts)", text, "-o", speech}, &spoken);
        return spoken == 0 ? speech : QString();
    }

    // Festival's voice saying `words` as a 16 kHz mono WAV; `lower` makes it
    // a second speaker: the same voice a good deal lower (an octave), at the
    // same pace.
    QString spokenTurn(int index, const QString& words, bool lower)
    {
        const QString text = m_app.filePath(QStringLiteral("turn%1.txt").arg(index));
        QFile file(text);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(words.toUtf8());
        file.close();
        const QString raw = m_app.filePath(QStringLiteral("turn%1.raw.wav").arg(index));
        int status = -1;
        m_app.run("text2wave", {"-eval", "(voice_cmu_us_slt_arctic_hts)", text, "-o", raw}, &status);
        EXPECT_EQ(status, 0);
        const QString wav = m_app.filePath(QStringLiteral("turn%1.wav").arg(index));
        const QString filter
            = lower ? "aresample=16000,asetrate=8000,aresample=16000,atempo=2.0" : "aresample=16000";
        EXPECT_TRUE(TestSupport::makeMedia({"-i", raw, "-af", filter, "-ac", "1", "-c:a", "pcm_s16le"}, wav));
        return wav;
    }

    // The turns one after another, each followed by `pause` seconds of
    // silence, as "conversation.wav"; empty when it could not be made.
    QString joinedWithPauses(const QStringList& wavs, double pause)
    {
        QStringList inputs;
        QString concat;
        for (qsizetype index = 0; index < wavs.size(); ++index) {
            inputs << "-i" << wavs[index] << "-f" << "lavfi" << "-i"
                   << QStringLiteral("anullsrc=r=16000:cl=mono:d=%1").arg(pause);
            concat += QStringLiteral("[%1:a][%2:a]").arg(2 * index).arg(2 * index + 1);
        }
        const QString conversation = m_app.filePath("conversation.wav");
        const bool made = TestSupport::makeMedia(inputs << "-filter_complex"
                                                        << concat + QStringLiteral("concat=n=%1:v=0:a=1").arg(2 * wavs.size())
                                                        << "-ac" << "1" << "-ar" << "16000",
            conversation);
        return made ? conversation : QString();
    }

    // The application started next finds no sound server: no sound device,
    // no microphone.
    void withoutSoundServer()
    {
        if (!m_previousPulse)
            m_previousPulse = qEnvironmentVariableIsSet("PULSE_SERVER") ? qgetenv("PULSE_SERVER") : QByteArray();
        qputenv("PULSE_SERVER", ("unix:" + m_app.filePath("no-sound-server")).toUtf8());
    }

    static inline const QString kGroqModel = QStringLiteral("groq-api-whisper-large-v3-turbo");

    TestSupport::RealApplication m_app{QStringLiteral(ORVANTA_EXECUTABLE)};
    PrivateKeyring m_keyring{m_app};
    std::unique_ptr<QDBusConnection> m_connection;
    FakeStatusNotifierWatcher m_watcher;
    std::optional<QByteArray> m_previousPulse;
};

TEST_F(OrvantaRunTest, ARunFromStartToQuit)
{
    startApplication();
    ASSERT_TRUE(m_app.waitForWindow("Orvanta", 60s)) << m_app.output().toStdString();

    // The tray item registers with the host and offers its menu.
    const std::optional<TrayItem> tray = trayItem();
    ASSERT_TRUE(tray) << m_app.output().toStdString();
    EXPECT_TRUE(
        gdbus(tray->service, tray->path, {"org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Title"})
            .contains("'Orvanta'"));
    const QString item = tray->service;
    const QString menuPath = tray->menuPath;
    ASSERT_FALSE(menuPath.isEmpty()) << item.toStdString();
    const QString layout = gdbus(item, menuPath, {"com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []"});
    // This build has no update feed, so there is no check to offer.
    EXPECT_FALSE(layout.contains("'label': <'Check for Updates...'>")) << layout.toStdString();
    const auto quitItem = QRegularExpression(R"(\((\d+), \{[^}]*'label': <'Quit'>)").match(layout);
    ASSERT_TRUE(quitItem.hasMatch()) << layout.toStdString();

    // A second start hands its file over and ends.
    const QString media = m_app.filePath("talk.wav");
    {
        QFile file(media);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("RIFF") + QByteArray(40, '\0'));
    }
    int secondExit = -1;
    m_app.run(ORVANTA_EXECUTABLE, {media}, &secondExit);
    EXPECT_EQ(secondExit, 0);
    const QString jobs = m_app.filePath("data/jobs");
    QString jobDir;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            const QStringList made = QDir(jobs).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            if (made.isEmpty())
                return false;
            jobDir = QDir(jobs).filePath(made.first());
            return QFile::exists(jobDir + "/job.plist");
        },
        30s))
        << m_app.output().toStdString();

    // The tray's Quit ends it in order.
    gdbus(item, menuPath, {"com.canonical.dbusmenu.Event", quitItem.captured(1), "clicked", "<int32 0>", "0"});
    expectOrderlyQuit(m_app.waitForExit());
    EXPECT_NO_THROW(Store::FilesJobStore::open(jobDir)) << "the job stays readable";

    // A second run ends in order on SIGTERM.
    startApplication();
    ASSERT_TRUE(m_app.waitForWindow("Orvanta", 60s)) << m_app.output().toStdString();
    expectOrderlyQuit(m_app.terminate());
    EXPECT_NO_THROW(Store::FilesJobStore::open(jobDir));
}

// A user's file-size limit (ulimit -f) refuses the writes past it instead
// of ending the application: a recording that grows past it stops with the
// limit named, keeps what it had, and the application runs on.
TEST(OrvantaLimitsRunTest, ARecordingPastTheFileSizeLimitStopsItselfNotTheApplication)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the test command's sound server";
    if (!QFileInfo(QStringLiteral("/usr/bin/prlimit")).isExecutable())
        GTEST_SKIP() << "needs prlimit (util-linux)";
    // Above what a start writes into any one file, below a few seconds of
    // recorded noise.
    TestSupport::RealApplication app{QStringLiteral("/usr/bin/prlimit")};
    const QString noise = app.filePath(QStringLiteral("noise.wav"));
    int made = -1;
    app.run(QStringLiteral("sox"),
        {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("1"),
            noise, QStringLiteral("synth"), QStringLiteral("30"), QStringLiteral("whitenoise")},
        &made);
    ASSERT_EQ(made, 0);
    QString error;
    ASSERT_TRUE(app.start(
        {QStringLiteral("--fsize=65536"), QStringLiteral("--"), QStringLiteral(ORVANTA_EXECUTABLE)}, &error))
        << error.toStdString();
    ASSERT_TRUE(app.waitForWindow(QStringLiteral("Orvanta"), 60s)) << app.output().toStdString();

    int status = -1;
    const QString said = app.run(QStringLiteral(ORVANTA_EXECUTABLE), {QStringLiteral("--start-recording")}, &status);
    ASSERT_EQ(status, 0) << said.toStdString();
    QProcess player;
    player.setProcessEnvironment(app.environment());
    player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micsink"), noise});
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return !app.isRunning() || app.log().contains(QStringLiteral("its file size limit")); }, 60s))
        << app.log().toStdString();
    player.kill();
    player.waitForFinished();
    ASSERT_TRUE(app.isRunning()) << "ended by the limit\n" << app.output().toStdString();

    // What was recorded up to the limit is a readable file.
    const QDir folder(app.filePath(QStringLiteral("Music/Orvanta")));
    const QStringList files = folder.entryList({QStringLiteral("Recording *.mp4")}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << app.log().toStdString();
    int probed = -1;
    const QString duration = app.run(QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
            QStringLiteral("-of"), QStringLiteral("csv=p=0"), folder.filePath(files.first())},
        &probed);
    EXPECT_EQ(probed, 0) << duration.toStdString();
    EXPECT_GT(duration.trimmed().toDouble(), 0.0) << duration.toStdString();
    EXPECT_EQ(app.terminate(), 0) << app.output().toStdString();
}

TEST_F(OrvantaRunTest, TheTrayPicksAModelWhoseFileIsHere)
{
    // A model file placed where the application keeps its models.
    ASSERT_TRUE(QDir().mkpath(m_app.filePath("data/Sonari")));
    {
        QFile model(m_app.filePath("data/Sonari/base-ggml.en.bin"));
        ASSERT_TRUE(model.open(QIODevice::WriteOnly));
        model.write("weights");
    }
    startApplication();
    ASSERT_TRUE(m_app.waitForWindow("Orvanta", 60s)) << m_app.output().toStdString();
    const std::optional<TrayItem> tray = trayItem();
    ASSERT_TRUE(tray) << m_app.output().toStdString();
    const QString item = tray->service;
    const QString menuPath = tray->menuPath;
    ASSERT_FALSE(menuPath.isEmpty());

    // The "Voice model" submenu lists the model, and choosing it stores it.
    static const QRegularExpression entry(R"(\((\d+), \{[^}]*'label': <'Whisper \(Base\)'>)");
    QString layout;
    QRegularExpressionMatch base;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            layout = gdbus(item, menuPath, {"com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []"});
            base = entry.match(layout);
            return base.hasMatch();
        },
        30s))
        << layout.toStdString();
    EXPECT_TRUE(layout.contains("'label': <'Voice model'>")) << layout.toStdString();
    gdbus(item, menuPath, {"com.canonical.dbusmenu.Event", base.captured(1), "clicked", "<int32 0>", "0"});
    const QString wanted = Sonari::VoiceModels::baseEnglish().id();
    const auto stored = [&] { return m_app.settings().value("models.active").toString(); };
    EXPECT_TRUE(TestSupport::waitUntil([&] { return stored() == wanted; }, 30s)) << stored().toStdString();

    expectOrderlyQuit(m_app.terminate());
}

TEST_F(OrvantaRunTest, TheTrayRecordsTheMicrophoneAndTheSystemIntoAJob)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the test command's sound server";
    const QString speech = spokenFile("The weather is nice today. We will walk to the park and read a book.");
    ASSERT_FALSE(speech.isEmpty());
    const QString tone = m_app.filePath("tone.wav");
    ASSERT_TRUE(TestSupport::makeMedia(
        {"-f", "lavfi", "-i", "sine=frequency=880:duration=3:sample_rate=48000", "-ac", "2"}, tone));
    ASSERT_TRUE(m_app.writeSettings({{"models.active", "apple-transcription-multilingual"}}));
    startApplication();
    ASSERT_TRUE(m_app.waitForWindow("Orvanta", 60s)) << m_app.output().toStdString();
    const std::optional<TrayItem> tray = trayItem();
    ASSERT_TRUE(tray && !tray->menuPath.isEmpty()) << m_app.output().toStdString();

    const auto offered = [&](const QString& label) { return trayMenuItem(*tray, label); };
    const auto click = [&](const QString& label) { return clickTrayMenuItem(*tray, label); };

    ASSERT_TRUE(click("New Voice recording")) << m_app.output().toStdString();
    // Recording once the tray offers to stop.
    ASSERT_TRUE(offered("Stop recording")) << m_app.output().toStdString();
    const QDir folder(m_app.filePath("Music/Orvanta"));
    QProcess system;
    system.start("paplay", {tone});
    ASSERT_TRUE(system.waitForStarted());
    int played = -1;
    m_app.run("paplay", {"-d", "micsink", speech}, &played);
    EXPECT_EQ(played, 0);
    system.waitForFinished(30000);
    ASSERT_TRUE(click("Stop recording")) << m_app.output().toStdString();

    QString jobDir;
    std::optional<Store::StoredJob> job;
    ASSERT_TRUE(waitForTranscribedJob(jobDir, job)) << m_app.output().toStdString();
    const QStringList files = folder.entryList({"Recording *.mp4"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << folder.entryList(QDir::AllEntries | QDir::Hidden).join(' ').toStdString();
    const QString file = folder.filePath(files.first());
    const QString tracks = m_app.run(
        "ffprobe", {"-v", "error", "-show_entries", "stream_tags=handler_name", "-of", "csv=p=0", file});
    EXPECT_EQ(tracks.split('\n', Qt::SkipEmptyParts), QStringList({"voice", "system"})) << tracks.toStdString();
    EXPECT_EQ(job->category, Store::JobCategory::recording);
    ASSERT_EQ(job->inputs.size(), 1);
    EXPECT_EQ(QFileInfo(job->inputs.first().origin.toLocalFile()).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
    QStringList words;
    for (const auto& segment : job->segments)
        words.append(segment.content.toLower());
    const QString heard = words.join(' ');
    int found = 0;
    for (const char* word : {"weather", "nice", "today", "walk", "park", "read", "book"})
        found += heard.contains(QString::fromUtf8(word)) ? 1 : 0;
    EXPECT_GE(found, 4) << heard.toStdString();

    expectOrderlyQuit(m_app.terminate());
}

// The main window's recording sheet: system audio checked, three seconds of
// speech into the microphone and a tone on the output, then Done.
TEST_F(OrvantaRunTest, TheRecordingSheetRecordsIntoAJobThatOpens)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the test command's sound server";
    const QString speech = spokenFile("The weather is nice today. We will walk to the park and read a book.");
    ASSERT_FALSE(speech.isEmpty());
    const QString tone = m_app.filePath("tone.wav");
    ASSERT_TRUE(TestSupport::makeMedia(
        {"-f", "lavfi", "-i", "sine=frequency=880:duration=3:sample_rate=48000", "-ac", "2"}, tone));
    ASSERT_TRUE(m_app.writeSettings({{"models.active", "apple-transcription-multilingual"}}));
    startApplication();
    ASSERT_TRUE(m_app.waitForWindow("Orvanta", 60s)) << m_app.output().toStdString();

    QString error;
    ASSERT_TRUE(m_app.drive({"press|New Recording|push button", "press|Record System Audio|check box",
                                "checked|Record System Audio|check box", "press|Record|push button",
                                "wait|Pause|push button"},
        &error))
        << error.toStdString() << m_app.output().toStdString();
    QProcess system;
    system.start("paplay", {tone});
    ASSERT_TRUE(system.waitForStarted());
    int played = -1;
    m_app.run("paplay", {"-d", "micsink", speech}, &played);
    EXPECT_EQ(played, 0);
    system.waitForFinished(30000);
    ASSERT_TRUE(m_app.drive({"press|Done|push button", "gone|Record System Audio|check box"}, &error))
        << error.toStdString() << m_app.output().toStdString();

    QString jobDir;
    std::optional<Store::StoredJob> job;
    ASSERT_TRUE(waitForTranscribedJob(jobDir, job)) << m_app.output().toStdString();
    const QDir folder(m_app.filePath("Music/Orvanta"));
    const QStringList files = folder.entryList({"Recording *.mp4"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << folder.entryList(QDir::AllEntries | QDir::Hidden).join(' ').toStdString();
    const QString file = folder.filePath(files.first());
    const QString tracks = m_app.run(
        "ffprobe", {"-v", "error", "-show_entries", "stream_tags=handler_name", "-of", "csv=p=0", file});
    EXPECT_EQ(tracks.split('\n', Qt::SkipEmptyParts), QStringList({"voice", "system"})) << tracks.toStdString();
    // The system track holds the tone the default output played.
    const std::vector<float> systemTrack = TestSupport::decodeTrack(file, 1);
    const double systemSeconds = static_cast<double>(systemTrack.size()) / 48000;
    ASSERT_GE(systemSeconds, 2.5);
    const std::vector<float> middle(systemTrack.begin() + 24000, systemTrack.begin() + 24000 * 5);
    EXPECT_EQ(TestSupport::strongestTone(middle, {440, 660, 880, 1760}), 880);
    EXPECT_EQ(job->category, Store::JobCategory::recording);
    ASSERT_EQ(job->inputs.size(), 1);
    QStringList words;
    for (const auto& segment : job->segments)
        words.append(segment.content.toLower());
    const QString heard = words.join(' ');
    int found = 0;
    for (const char* word : {"weather", "nice", "today", "walk", "park", "read", "book"})
        found += heard.contains(QString::fromUtf8(word)) ? 1 : 0;
    EXPECT_GE(found, 4) << heard.toStdString();

    expectOrderlyQuit(m_app.terminate());
}

// One application chosen in the sheet: every stream it plays is in the
// system track (a call goes on while another tab plays), and no other
// program's sound.
TEST_F(OrvantaRunTest, TheSheetRecordsEveryStreamOfTheChosenApplication)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the test command's sound server";
    const QString other = m_app.filePath("other.wav");
    ASSERT_TRUE(TestSupport::makeMedia(
        {"-f", "lavfi", "-i", "sine=frequency=440:duration=60:sample_rate=48000", "-ac", "2"}, other));
    ASSERT_TRUE(m_app.writeSettings({{"models.active", "apple-transcription-multilingual"}}));
    // Two streams of one program (ffmpeg, named "Lavf…" to the server,
    // before "paplay" in the menu) and one of another.
    std::vector<std::unique_ptr<QProcess>> players;
    const auto play = [&](const QString& program, const QStringList& arguments) {
        auto player = std::make_unique<QProcess>();
        player->setProcessEnvironment(m_app.environment());
        player->start(program, arguments);
        const bool started = player->waitForStarted();
        players.push_back(std::move(player));
        return started;
    };
    const auto tone = [](int hertz) {
        return QStringList{"-v", "error", "-re", "-f", "lavfi", "-i",
            QStringLiteral("sine=frequency=%1:duration=120:sample_rate=48000").arg(hertz), "-ac", "2", "-f", "pulse",
            "-buffer_duration", "100", QStringLiteral("tone %1").arg(hertz)};
    };
    ASSERT_TRUE(play("ffmpeg", tone(880)));
    ASSERT_TRUE(play("ffmpeg", tone(660)));
    ASSERT_TRUE(play("paplay", {other}));
    const auto streams = [&] { return m_app.run("pactl", {"list", "short", "sink-inputs"}).count('\n'); };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return streams() >= 3; }, 60s));
    startApplication();
    ASSERT_TRUE(m_app.waitForWindow("Orvanta", 60s)) << m_app.output().toStdString();

    QString error;
    ASSERT_TRUE(m_app.drive({"press|New Recording|push button", "press|Record System Audio|check box",
                                "checked|Record System Audio|check box", "focus|All Apps|combo box"},
        &error))
        << error.toStdString() << m_app.output().toStdString();
    m_app.xdotool({"key", "Down"});
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return !m_app.settings().value("general.recording.system.audio.app").toString().isEmpty(); }, 60s))
        << m_app.output().toStdString();
    EXPECT_EQ(m_app.settings().value("general.recording.system.audio.app").toString(), "ffmpeg");
    ASSERT_TRUE(m_app.drive({"press|Record|push button", "wait|Pause|push button"}, &error))
        << error.toStdString() << m_app.output().toStdString();
    const QDir folder(m_app.filePath("Music/Orvanta"));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            const QStringList files = folder.entryList({"Recording *.mp4"}, QDir::Files);
            QFile file(files.isEmpty() ? QString() : folder.filePath(files.first()));
            return file.open(QIODevice::ReadOnly) && file.readAll().count("moof") >= 10;
        },
        60s));
    ASSERT_TRUE(m_app.drive({"press|Done|push button"}, &error)) << error.toStdString() << m_app.output().toStdString();
    const QDir jobs(m_app.filePath("data/jobs"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return jobs.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() == 1; }, 120s))
        << m_app.output().toStdString();
    for (auto& player : players)
        player->kill();

    const QStringList files = folder.entryList({"Recording *.mp4"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const std::vector<float> systemTrack = TestSupport::decodeTrack(folder.filePath(files.first()), 1);
    ASSERT_GE(systemTrack.size(), 48000u * 4);
    const std::vector<float> middle(systemTrack.begin() + 48000 * 2, systemTrack.begin() + 48000 * 4);
    const double high = TestSupport::tonePower(middle, 1, 880);
    const double low = TestSupport::tonePower(middle, 1, 660);
    EXPECT_GT(high, low / 4) << "both streams of the program";
    EXPECT_GT(low, high / 4) << "both streams of the program";
    EXPECT_LT(TestSupport::tonePower(middle, 1, 440), std::min(high, low) / 100) << "no other program";

    expectOrderlyQuit(m_app.terminate());
}

// A program that starts using the microphone raises the floating panel at
// the screen's top right without taking the focus; recording from it makes
// an untranscribed job of a voice and system recording.
TEST_F(OrvantaRunTest, TheMicrophoneRaisesTheMeetingPanelWhichRecordsIntoAJob)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the test command's sound server";
    const QString speech = spokenFile("The weather is nice today. We will walk to the park and read a book.");
    ASSERT_FALSE(speech.isEmpty());
    ASSERT_TRUE(m_app.writeSettings({{"general.meetings.autoRecord", true}}));
    startApplication();
    ASSERT_TRUE(m_app.waitForWindow("Orvanta", 60s)) << m_app.output().toStdString();
    QString error;
    // The focus the panel must leave where it is: the one the start settles on.
    ASSERT_TRUE(m_app.passWelcome(&error)) << error.toStdString();
    const QString focused = m_app.xdotool({"getwindowfocus"}).trimmed();

    QProcess listener;
    listener.start("parecord", {"-d", "mic1", "--raw", "/dev/null"});
    ASSERT_TRUE(listener.waitForStarted());
    std::optional<QString> panel;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (panel = meetingPanelWindow()).has_value(); }, 2s))
        << m_app.output().toStdString();
    ASSERT_TRUE(m_app.drive({"wait|Do you want to record?|label"}, &error)) << error.toStdString();
    const QSize screen = screenSize();
    QRect frame;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            frame = windowFrame(*panel);
            return frame.right() == screen.width() - 1 - 20 && frame.top() == 20;
        },
        5s))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << " on " << screen.width();
    const QString states = m_app.run("xprop", {"-id", *panel, "_NET_WM_STATE"});
    EXPECT_TRUE(states.contains("_NET_WM_STATE_STICKY")) << states.toStdString();
    EXPECT_EQ(m_app.xdotool({"getwindowfocus"}).trimmed(), focused) << "the panel took the input focus";

    ASSERT_TRUE(m_app.drive({"click|Record|push button", "wait|Done|push button"}, &error))
        << error.toStdString() << m_app.output().toStdString();
    listener.kill();
    listener.waitForFinished(5000);
    int played = -1;
    m_app.run("paplay", {"-d", "micsink", speech}, &played);
    EXPECT_EQ(played, 0);
    ASSERT_TRUE(m_app.drive({"click|Done|push button"}, &error)) << error.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !meetingPanelWindow(); }, 5s));

    QString jobDir;
    std::optional<Store::StoredJob> job;
    ASSERT_TRUE(waitForJob(jobDir, job)) << m_app.output().toStdString();
    EXPECT_EQ(job->category, Store::JobCategory::recording);
    EXPECT_FALSE(job->isTranscribed);
    ASSERT_EQ(job->inputs.size(), 1);
    const QDir folder(m_app.filePath("Music/Orvanta"));
    const QStringList files = folder.entryList({"*.mp4"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << folder.entryList(QDir::AllEntries | QDir::Hidden).join(' ').toStdString();
    EXPECT_EQ(trackNames(folder.filePath(files.first())), QStringList({"voice", "system"}));

    expectOrderlyQuit(m_app.terminate());
}

// A panel that waits for an answer goes when the microphone is free again.
TEST_F(OrvantaRunTest, TheMeetingPanelGoesWhenTheMicrophoneIsFreeAgain)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the test command's sound server";
    ASSERT_TRUE(m_app.writeSettings({{"general.meetings.autoRecord", true}}));
    startApplication();
    ASSERT_TRUE(m_app.waitForWindow("Orvanta", 60s)) << m_app.output().toStdString();
    QProcess listener;
    listener.start("parecord", {"-d", "mic1", "--raw", "/dev/null"});
    ASSERT_TRUE(listener.waitForStarted());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return meetingPanelWindow().has_value(); }, 2s))
        << m_app.output().toStdString();
    listener.terminate();
    listener.waitForFinished(5000);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !meetingPanelWindow(); }, 2s));
    expectOrderlyQuit(m_app.terminate());
}

// The sound server tells of a busy microphone's volume and mute changes as
// changes of the microphone: a prompt the user closed stays closed through
// them, until the microphone is free and taken again.
TEST_F(OrvantaRunTest, AClosedMeetingPromptStaysClosedThroughVolumeAndMuteChanges)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the test command's sound server";
    ASSERT_TRUE(m_app.writeSettings({{"general.meetings.autoRecord", true}}));
    startApplication();
    ASSERT_TRUE(m_app.waitForWindow("Orvanta", 60s)) << m_app.output().toStdString();
    QProcess listener;
    listener.start("parecord", {"-d", "mic1", "--raw", "/dev/null"});
    ASSERT_TRUE(listener.waitForStarted());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return meetingPanelWindow().has_value(); }, 30s))
        << m_app.output().toStdString();
    QString error;
    ASSERT_TRUE(m_app.drive({"click|Close|push button"}, &error)) << error.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !meetingPanelWindow(); }, 10s));

    const auto pactl = [&](const QStringList& arguments) {
        int status = -1;
        const QString said = m_app.run("pactl", arguments, &status);
        EXPECT_EQ(status, 0) << arguments.join(' ').toStdString() << ": " << said.toStdString();
    };
    pactl({"set-source-volume", "mic1", "40%"});
    pactl({"set-source-mute", "mic1", "1"});
    pactl({"set-source-volume", "mic1", "90%"});
    pactl({"set-source-mute", "mic1", "0"});
    // A microphone plugged in: once the application has discovered it, it
    // has handled every change of the sound server before.
    const auto handled = [&](const QString& barrier) {
        pactl({"load-module", "module-remap-source", "source_name=" + barrier, "master=micsink.monitor"});
        return TestSupport::waitUntil([&] { return m_app.log().contains("uid=" + barrier + " "); }, 30s);
    };
    // The second one also waits for what the application decided on them.
    ASSERT_TRUE(handled("barrier1")) << m_app.log().toStdString();
    ASSERT_TRUE(handled("barrier2")) << m_app.log().toStdString();
    EXPECT_FALSE(meetingPanelWindow()) << "the closed prompt came back";

    // Taken again after it was free, the microphone asks again.
    listener.terminate();
    listener.waitForFinished(5000);
    ASSERT_TRUE(handled("barrier3")) << m_app.log().toStdString();
    listener.start("parecord", {"-d", "mic1", "--raw", "/dev/null"});
    ASSERT_TRUE(listener.waitForStarted());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return meetingPanelWindow().has_value(); }, 30s));
    listener.terminate();
    listener.waitForFinished(5000);
    expectOrderlyQuit(m_app.terminate());
}

// A meeting in a calendar file the user added is offered by the floating
// panel as it begins, and recording it makes a job named and linked after it.
TEST_F(OrvantaRunTest, ACalendarMeetingIsOfferedAndRecordedIntoAMeetingJob)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the test command's sound server";
    const QString speech = spokenFile("The weather is nice today. We will walk to the park and read a book.");
    ASSERT_FALSE(speech.isEmpty());
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(20);
    const QDateTime end = start.addSecs(30 * 60);
    const auto icsTime = [](const QDateTime& time) { return time.toString("yyyyMMdd'T'HHmmss'Z'"); };
    const QString link = "https://meet.google.com/abc-defg-hij";
    const QString calendar = m_app.filePath("meetings.ics");
    QFile ics(calendar);
    ASSERT_TRUE(ics.open(QIODevice::WriteOnly));
    ics.write(QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//Meetings//EN\r\n"
                             "BEGIN:VEVENT\r\nUID:design-review@test\r\nDTSTAMP:%1\r\nDTSTART:%2\r\nDTEND:%3\r\n"
                             "SUMMARY:Design review\r\nLOCATION:%4\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                  .arg(icsTime(QDateTime::currentDateTimeUtc()), icsTime(start), icsTime(end), link)
                  .toUtf8());
    ics.close();
    ASSERT_TRUE(m_app.writeSettings({{"calendar.integration.enabled", true}, {"general.meetings.autoRecord", true},
        {"general.meetings.trigger.calendar", true}, {"general.meetings.trigger.microphone", false},
        {"calendar.integration.files", QJsonArray{calendar}}}));
    startApplication();

    std::optional<QString> panel;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (panel = meetingPanelWindow()).has_value(); }, 25s))
        << m_app.output().toStdString();
    const QString times = start.toLocalTime().toString("HH:mm") + " to " + end.toLocalTime().toString("HH:mm");
    QString error;
    ASSERT_TRUE(m_app.drive({"wait|Design review|label", "wait|" + times + "|label"}, &error))
        << error.toStdString() << m_app.output().toStdString();

    ASSERT_TRUE(m_app.drive({"click|Record|push button", "wait|Done|push button"}, &error))
        << error.toStdString() << m_app.output().toStdString();
    int played = -1;
    m_app.run("paplay", {"-d", "micsink", speech}, &played);
    EXPECT_EQ(played, 0);
    ASSERT_TRUE(m_app.drive({"click|Done|push button"}, &error)) << error.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !meetingPanelWindow(); }, 5s));

    QString jobDir;
    std::optional<Store::StoredJob> job;
    ASSERT_TRUE(waitForJob(jobDir, job)) << m_app.output().toStdString();
    // The meeting's link and service are stored one after the other, once
    // the job itself is.
    TestSupport::waitUntil([&] { return (job = storedJob(jobDir)) && job->meetingURL && job->meetingService; }, 30s);
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->category, Store::JobCategory::meeting);
    EXPECT_EQ(job->name, "Design review");
    EXPECT_EQ(job->meetingURL, link);
    EXPECT_EQ(job->meetingService, "googlemeet");

    expectOrderlyQuit(m_app.terminate());
}

// Quitting while a recording runs stops it and keeps its file whole.
TEST_F(OrvantaRunTest, AQuitWhileRecordingKeepsTheRecording)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the test command's sound server";
    startApplication();
    ASSERT_TRUE(m_app.waitForWindow("Orvanta", 60s)) << m_app.output().toStdString();
    const std::optional<TrayItem> tray = trayItem();
    ASSERT_TRUE(tray && !tray->menuPath.isEmpty()) << m_app.output().toStdString();
    ASSERT_TRUE(clickTrayMenuItem(*tray, "New Voice recording")) << m_app.output().toStdString();
    ASSERT_TRUE(trayMenuItem(*tray, "Stop recording")) << m_app.output().toStdString();
    const QDir folder(m_app.filePath("Music/Orvanta"));
    // Two whole seconds in the file before the quit.
    QString file;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            const QStringList files = folder.entryList({"Recording *.mp4"}, QDir::Files);
            if (files.size() != 1)
                return false;
            file = folder.filePath(files.first());
            QFile media(file);
            return media.open(QIODevice::ReadOnly) && media.readAll().count("moof") >= 2;
        },
        30s))
        << m_app.output().toStdString();

    expectOrderlyQuit(m_app.terminate());

    EXPECT_TRUE(m_app.output().contains("The recording was stopped at quit and kept: " + file))
        << m_app.output().toStdString();
    EXPECT_TRUE(folder.entryList({".*.recording"}, QDir::Files | QDir::Hidden).isEmpty()) << "the file was finished";
    int probed = -1;
    const QString duration = m_app.run(
        "ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file}, &probed);
    EXPECT_EQ(probed, 0);
    EXPECT_GE(duration.trimmed().toDouble(), 2.0) << duration.toStdString();
}

// The stored record of a job as it is on disk now; read only, so the running
// application's writes are left alone.
std::optional<Store::StoredJob> storedJob(const QString& jobDir)
{
    class Catalogue final : public Store::VoiceModelCatalogue {
    public:
        QStringList available() const override { return {}; }
        QString bundled() const override { return QStringLiteral("tiny-ggml"); }
    };
    QFile record(jobDir + "/job.plist");
    if (!record.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        return Store::StoredJob::fromData(record.readAll(), Catalogue());
    } catch (...) {
        return std::nullopt;
    }
}

TEST_F(OrvantaRunTest, SpokenFileBecomesAJobThatItsLinkOpens)
{
    // Speech made by the test, as a user's recording would be.
    const QString speech = spokenFile("The weather is nice today. We will walk to the park and read a book.");
    ASSERT_FALSE(speech.isEmpty());

    // The on-device recogniser is the chosen model, whatever other speech
    // models other programs left on this machine.
    ASSERT_TRUE(m_app.writeSettings({{"models.active", "apple-transcription-multilingual"}}));

    // Opened at start: one job, transcribed by the on-device recogniser.
    startApplication({speech});
    const QString jobs = m_app.filePath("data/jobs");
    QString jobDir;
    std::optional<Store::StoredJob> job;
    ASSERT_TRUE(waitForTranscribedJob(jobDir, job)) << m_app.output().toStdString();
    expectOrderlyQuit(m_app.terminate());

    // What the quit left on disk: one job whose segments hold most words.
    job = storedJob(jobDir);
    ASSERT_TRUE(job && job->isTranscribed);
    QStringList words;
    for (const auto& segment : job->segments)
        words.append(segment.content.toLower());
    const QString heard = words.join(' ');
    int found = 0;
    for (const char* word : {"weather", "nice", "today", "walk", "park", "read", "book"})
        found += heard.contains(QString::fromUtf8(word)) ? 1 : 0;
    EXPECT_GE(found, 4) << heard.toStdString();
    EXPECT_EQ(QDir(jobs).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);

    // Started again with the job's link: the window takes the job's title
    // (the desktop adds the application's name).
    startApplication({QStringLiteral("orvanta://open?id=") + job->id});
    ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("speech — Orvanta"), 60s))
        << m_app.mappedWindowTitles().join(" | ").toStdString() << "\n"
        << m_app.output().toStdString();
    expectOrderlyQuit(m_app.terminate());
    EXPECT_EQ(QDir(jobs).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1) << "no job was added";
}

TEST_F(OrvantaRunTest, AQwenModelInItsFolderTranscribesALongFileChunkByChunk)
{
    // A replica of the 4-bit 0.6B model where its download leaves the files,
    // chosen with English as the spoken language, and audio of three chunks.
    QwenRuntimeTestSupport::writeReplica(
        m_app.filePath("data/Sonari/mlx-community_Qwen3-ASR-0.6B-4bit").toStdString(),
        QwenRuntimeTestSupport::Layout::Mlx4Bit);
    const QString audio = m_app.filePath("long.wav");
    QwenRuntimeTestSupport::writeWav(audio.toStdString(), QwenRuntimeTestSupport::replicaSamples(200.0));
    ASSERT_TRUE(m_app.writeSettings(
        {{"models.active", "qwen-Qwen3-ASR-0.6B-4bit"}, {"general.input.language", "English"}}));

    startApplication({audio});
    QString jobDir;
    std::optional<Store::StoredJob> job;
    ASSERT_TRUE(waitForTranscribedJob(jobDir, job, 300s)) << m_app.output().toStdString();
    expectOrderlyQuit(m_app.terminate());

    // The words of every chunk reached the transcript, the last chunk's
    // from 180 s on.
    job = storedJob(jobDir);
    ASSERT_TRUE(job && job->isTranscribed);
    EXPECT_EQ(job->voiceModel.variant, "qwen-Qwen3-ASR-0.6B-4bit");
    ASSERT_FALSE(job->segments.isEmpty());
    EXPECT_FALSE(job->segments.first().content.trimmed().isEmpty());
    EXPECT_GT(job->segments.last().end, 180000);
    EXPECT_LE(job->segments.last().end, 200000);
}

// Parakeet v3 with a replica of its published files in place, as its
// download leaves them: a spoken file becomes a job that the model
// transcribes to the end, with segments inside the audio.
TEST_F(OrvantaRunTest, AParakeetJobRunsOnItsDownloadedFiles)
{
    const QString speech = spokenFile("The weather is nice today. We will walk to the park and read a book.");
    ASSERT_FALSE(speech.isEmpty());
    const QString folder = m_app.filePath("data/Sonari/parakeet-v3");
    int made = -1;
    m_app.run("/usr/bin/python3", {ORVANTA_TRANSDUCER_SCRIPT, "models", folder}, &made);
    ASSERT_EQ(made, 0);
    // The list a completed download writes beside the files.
    QJsonObject files;
    for (const char* name : {"encoder-model.int8.onnx", "decoder_joint-model.int8.onnx", "vocab.txt", "config.json"}) {
        QFile file(folder + u'/' + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        files.insert(QString::fromUtf8(name), QJsonObject{{"size", file.size()},
            {"sha256", QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex())}});
    }
    QFile list(folder + "/files.json");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(QJsonDocument(QJsonObject{{"files", files}}).toJson());
    list.close();
    ASSERT_TRUE(m_app.writeSettings({{"models.active", "parakeet-v3"}}));

    startApplication({speech});
    QString jobDir;
    std::optional<Store::StoredJob> job;
    ASSERT_TRUE(waitForTranscribedJob(jobDir, job)) << m_app.output().toStdString();
    expectOrderlyQuit(m_app.terminate());

    job = storedJob(jobDir);
    ASSERT_TRUE(job && job->isTranscribed);
    EXPECT_EQ(job->voiceModel.variant, "parakeet-v3");
    int probed = -1;
    const double seconds = m_app.run("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", speech}, &probed)
                               .trimmed()
                               .toDouble();
    ASSERT_EQ(probed, 0);
    ASSERT_FALSE(job->segments.isEmpty());
    for (const auto& segment : job->segments) {
        EXPECT_FALSE(segment.content.trimmed().isEmpty());
        EXPECT_GE(segment.start, 0);
        EXPECT_LE(segment.start, segment.end);
        EXPECT_LE(double(segment.end), seconds * 1000.0 + 80.0) << segment.end;
    }
}

TEST_F(OrvantaRunTest, ACloudModelSendsTheJobsTrackWithTheKeyFromTheSecretService)
{
    // The service, answering with the words of the sentence.
    const QString key = QStringLiteral("gsk_RealRunKey4Tq9Zx2Lm7Wc");
    LoopbackHttpServer server;
    server.route(QStringLiteral("/openai/v1/audio/transcriptions"),
        {.body = R"({"task":"transcribe","language":"english","duration":3.0,"text":"Turnips grow slowly","words":[)"
                 R"({"word":"Turnips","start":0.2,"end":0.8},{"word":"grow","start":0.9,"end":1.3},)"
                 R"({"word":"slowly.","start":1.4,"end":2.1}]})"});
    ASSERT_NO_FATAL_FAILURE(useGroqThrough(server, key));

    // A spoken sentence, as a user's recording would be, in a compressed file.
    const QString wave = spokenFile("Turnips grow slowly.");
    ASSERT_FALSE(wave.isEmpty());
    const QString speech = m_app.filePath("speech.mp3");
    int status = -1;
    m_app.run("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", wave, speech}, &status);
    ASSERT_EQ(status, 0);

    startApplication({speech});
    QString jobDir;
    std::optional<Store::StoredJob> job;
    ASSERT_TRUE(waitForTranscribedJob(jobDir, job)) << m_app.output().toStdString();
    expectOrderlyQuit(m_app.terminate());

    // One request in the service's documented form, with the key, whose file
    // part is the job's converted 16 kHz WAV track.
    ASSERT_EQ(server.requestCount(), 1);
    const LoopbackHttpServer::Capture& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + key.toUtf8());
    EXPECT_TRUE(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
    EXPECT_TRUE(request.body.contains("name=\"model\"\r\n\r\nwhisper-large-v3-turbo\r\n"));
    const qsizetype riff = request.body.indexOf("Content-Type: audio/wav\r\n\r\nRIFF");
    ASSERT_GE(riff, 0);
    const QByteArray wav = request.body.mid(riff + 27, 44);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 24), 16000u) << "sample rate";
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 22), 1u) << "channels";

    // The job on disk holds the answer's words.
    job = storedJob(jobDir);
    ASSERT_TRUE(job && job->isTranscribed);
    QStringList words;
    for (const auto& segment : job->segments)
        words.append(segment.content);
    EXPECT_EQ(words.join(' ').simplified(), QStringLiteral("Turnips grow slowly."));

    // No file of the application's home holds the key.
    QDirIterator files(m_app.home(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.startsWith(m_app.filePath("keyring")))
            continue; // the Secret Service's own, encrypted store
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(file.readAll().contains(key.toUtf8())) << path.toStdString();
        }
    }
}

enum class Recogniser { cloud, offline };

class TwoVoicesRunTest : public OrvantaRunTest, public ::testing::WithParamInterface<Recogniser> { };

// A conversation of two voices taking turns, opened with speaker detection on
// (the streaming speaker model in its folder), with a cloud model (the loopback service answers with the turns' words at
// their times, punctuated as a service writes them) or with the offline
// recogniser of a fresh install (no punctuation, no capitals): the stored
// segments carry one speaker per voice, following the turns, and no segment
// holds two turns.
TEST_P(TwoVoicesRunTest, TwoVoicesTakingTurnsBecomeTwoSpeakers)
{
    const bool offline = GetParam() == Recogniser::offline;
    struct Turn {
        const char* words;
        bool lower; // the second voice
    };
    const Turn script[] = {{"The weather is fine today and we will walk down to the river.", false},
        {"I think we should bring some water and a small lunch with us.", true},
        {"That sounds good, and we can rest under the old trees.", false},
        {"Then let us leave early in the morning before it gets hot.", true}};

    // Offline, the pauses are shorter than those the segment builder breaks
    // at, so only the speaker turns can part the voices.
    const double pause = offline ? 0.35 : 1.5;
    QStringList spoken;
    QList<QPair<double, double>> turns;
    QStringList voiceA;
    QStringList voiceB;
    QJsonArray words;
    double at = 0;
    for (int index = 0; index < int(std::size(script)); ++index) {
        const Turn& turn = script[index];
        const QString wav = spokenTurn(index, QString::fromUtf8(turn.words), turn.lower);
        spoken << wav;
        (turn.lower ? voiceB : voiceA) << wav;
        const double length = double(TestSupport::wavDataSize(wav)) / 32000.0;
        ASSERT_GT(length, 1.0) << wav.toStdString();
        turns.append({at, at + length});
        // The service's words, spread evenly over the turn.
        const QStringList said = QString::fromUtf8(turn.words).split(u' ');
        const double step = (length - 0.2) / double(said.size());
        for (qsizetype i = 0; i < said.size(); ++i) {
            const double start = at + 0.1 + double(i) * step;
            words.append(QJsonObject{{"word", said[i]}, {"start", start}, {"end", start + step * 0.8}});
        }
        at += length + pause;
    }
    const QString conversation = joinedWithPauses(spoken, pause);
    ASSERT_FALSE(conversation.isEmpty());

    // The streaming speaker model where the application keeps it, as its
    // download leaves it: a step of the published form whose frames tell the
    // two voices apart (fitted on each voice's turns in one file) and silence.
    const auto joined = [&](const QStringList& wavs, const QString& name) {
        QStringList arguments;
        QString streams;
        for (qsizetype i = 0; i < wavs.size(); ++i) {
            arguments << "-i" << wavs[i];
            streams += QStringLiteral("[%1:a]").arg(i);
        }
        const QString out = m_app.filePath(name);
        EXPECT_TRUE(TestSupport::makeMedia(arguments << "-filter_complex"
                                                     << streams + QStringLiteral("concat=n=%1:v=0:a=1").arg(wavs.size())
                                                     << "-c:a" << "pcm_s16le",
            out));
        return out;
    };
    const QString folder = m_app.filePath("data/Sonari/sortformer");
    const auto models = TestSupport::runProgram("/usr/bin/python3",
        {SORTFORMER_MODEL_SCRIPT, "voices", folder, joined(voiceA, "voiceA.wav"), joined(voiceB, "voiceB.wav")});
    ASSERT_EQ(models.exitCode, 0) << models.err.toStdString();
    const QString step = QStringLiteral("diar_streaming_sortformer_4spk-v2.onnx");
    QFile list(folder + "/files.json");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(QJsonDocument(QJsonObject{{"files", QJsonObject{{step, QJsonObject{{"size", QFileInfo(folder + u'/' + step).size()}}}}}})
                   .toJson());
    list.close();

    LoopbackHttpServer server;
    if (offline) {
        ASSERT_TRUE(m_app.writeSettings({{"diarization.enabledByDefault", true}}));
    } else {
        QStringList text;
        for (const Turn& turn : script)
            text << QString::fromUtf8(turn.words);
        server.route(QStringLiteral("/openai/v1/audio/transcriptions"),
            {.body = QJsonDocument(QJsonObject{{"task", "transcribe"}, {"language", "english"}, {"duration", at},
                                       {"text", text.join(u' ')}, {"words", words}})
                    .toJson(QJsonDocument::Compact)});
        ASSERT_NO_FATAL_FAILURE(
            useGroqThrough(server, QStringLiteral("gsk_SpeakersRunKey8Hd3Wq"), {{"diarization.enabledByDefault", true}}));
    }

    startApplication({conversation});
    QString jobDir;
    std::optional<Store::StoredJob> job;
    // Done once every segment inside a turn has its speaker.
    const auto tagged = [&] {
        if (!waitForTranscribedJob(jobDir, job, 1s))
            return false;
        for (const Store::StoredSegment& segment : job->segments) {
            const double middle = double(segment.start + segment.end) / 2000.0;
            for (const auto& [start, end] : turns) {
                if (middle >= start && middle <= end && !segment.tag)
                    return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(TestSupport::waitUntil(tagged, 240s)) << m_app.output().toStdString();
    expectOrderlyQuit(m_app.terminate());

    // Every segment inside a turn carries that turn's voice; the two voices
    // are two speakers.
    job = storedJob(jobDir);
    ASSERT_TRUE(job);
    QHash<QUuid, QString> names;
    for (const Store::StoredTag& tag : job->tags)
        names.insert(tag.id, tag.content);
    QSet<QUuid> speakersOfA;
    QSet<QUuid> speakersOfB;
    QString layout;
    int placed = 0;
    int overlong = 0; // segments reaching into two turns
    for (const Store::StoredSegment& segment : job->segments) {
        layout += QStringLiteral("[%1-%2 %3: %4] ")
                      .arg(segment.start)
                      .arg(segment.end)
                      .arg(segment.tag ? names.value(*segment.tag) : QStringLiteral("-"), segment.content);
        const double middle = double(segment.start + segment.end) / 2000.0;
        int reached = 0;
        for (qsizetype i = 0; i < turns.size(); ++i) {
            if (double(segment.start) / 1000.0 < turns[i].second && double(segment.end) / 1000.0 > turns[i].first)
                ++reached;
            if (middle < turns[i].first || middle > turns[i].second || !segment.tag)
                continue;
            (script[i].lower ? speakersOfB : speakersOfA).insert(*segment.tag);
            ++placed;
        }
        overlong += reached > 1 ? 1 : 0;
    }
    EXPECT_GE(placed, int(std::size(script))) << layout.toStdString();
    EXPECT_EQ(overlong, 0) << layout.toStdString();
    ASSERT_EQ(speakersOfA.size(), 1) << layout.toStdString();
    ASSERT_EQ(speakersOfB.size(), 1) << layout.toStdString();
    EXPECT_NE(*speakersOfA.begin(), *speakersOfB.begin()) << layout.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Recognisers, TwoVoicesRunTest, ::testing::Values(Recogniser::cloud, Recogniser::offline),
    [](const auto& info) { return info.param == Recogniser::cloud ? std::string("Cloud") : std::string("Offline"); });

// The same kind of conversation with short pauses, as people leave them,
// transcribed by the on-device recogniser, which writes no punctuation: the
// job reads as sentences, one segment or more per turn, each beginning with a
// capital, with the pauses between them.
TEST_F(OrvantaRunTest, AnOfflineDialogueBreaksAtItsPauses)
{
    const char* const script[] = {"The weather is fine today and we will walk down to the river.",
        "I think we should bring some water and a small lunch with us.",
        "That sounds good and we can rest under the old trees.",
        "Then let us leave early in the morning before it gets hot."};
    QStringList spoken;
    for (int index = 0; index < int(std::size(script)); ++index)
        spoken << spokenTurn(index, QString::fromUtf8(script[index]), index % 2 == 1);
    const QString conversation = joinedWithPauses(spoken, 0.6);
    ASSERT_FALSE(conversation.isEmpty());
    ASSERT_TRUE(m_app.writeSettings({{"models.active", "apple-transcription-multilingual"}}));

    startApplication({conversation});
    QString jobDir;
    std::optional<Store::StoredJob> job;
    ASSERT_TRUE(waitForTranscribedJob(jobDir, job)) << m_app.output().toStdString();
    expectOrderlyQuit(m_app.terminate());

    job = storedJob(jobDir);
    ASSERT_TRUE(job && job->isTranscribed);
    QString layout;
    for (const Store::StoredSegment& segment : job->segments)
        layout += QStringLiteral("[%1-%2 %3] ").arg(segment.start).arg(segment.end).arg(segment.content);
    ASSERT_GE(job->segments.size(), qsizetype(std::size(script))) << layout.toStdString();
    qsizetype pauses = 0;
    for (qsizetype i = 0; i < job->segments.size(); ++i) {
        const QString text = job->segments[i].content.trimmed();
        ASSERT_FALSE(text.isEmpty()) << layout.toStdString();
        EXPECT_TRUE(text.front().isUpper()) << layout.toStdString();
        EXPECT_LE(text.size(), 120) << layout.toStdString();
        if (i > 0 && job->segments[i].start - job->segments[i - 1].end >= 300)
            ++pauses;
    }
    EXPECT_GE(pauses, qsizetype(std::size(script)) - 1) << layout.toStdString();
}

// A machine without a microphone, as a fresh install meets it (dictation is
// on by default): the start asks once, in Linux words, about the microphone
// dictation lacks, and about nothing asking cannot change; the next start
// asks nothing.
TEST_F(OrvantaRunTest, TheStartAsksOnceAboutWhatTurnedOnFeaturesLack)
{
    // The sound server offers no microphone source here: none at all.
    withoutSoundServer();

    startApplication();
    ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("Welcome \u2014 Orvanta"), 60s))
        << m_app.mappedWindowTitles().join(" | ").toStdString() << "\n"
        << m_app.output().toStdString();
    QString error;
    // The sheet says what it is: dictation, on by default, lacks a
    // microphone; nobody turned anything on.
    EXPECT_TRUE(
        m_app.read(QStringLiteral("reads|Dictation is on by default and needs a microphone source")).has_value());
    EXPECT_TRUE(m_app.drive({"gone|Some features you turned on need more from this desktop",
                                "wait|Dictation and recordings need a microphone source on the sound server|label",
                                "gone|Accessibility", "gone|Input Monitoring", "gone|Shortcuts in other applications",
                                "gone|System audio"},
        &error))
        << error.toStdString();
    ASSERT_TRUE(m_app.drive({"press|Done|push button", "gone|Welcome to Orvanta!"}, &error)) << error.toStdString();
    expectOrderlyQuit(m_app.terminate());

    startApplication();
    ASSERT_TRUE(m_app.waitForWindow(QStringLiteral("Orvanta"), 60s)) << m_app.output().toStdString();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return m_app.output().contains(QStringLiteral("Permissions: nothing to ask at start")); }, 60s))
        << m_app.output().toStdString();
    EXPECT_FALSE(m_app.mappedWindowTitles().contains(QStringLiteral("Welcome \u2014 Orvanta")));
    expectOrderlyQuit(m_app.terminate());
}

// Played without a sound device, the job's player says so; the desktop's
// media controls bring its window to the front.
TEST_F(OrvantaRunTest, WithoutASoundDeviceThePlayerSaysSoAndTheMediaControlsRaiseIt)
{
    const QString speech = spokenFile("Turnips grow slowly in the cold garden.");
    ASSERT_FALSE(speech.isEmpty());
    ASSERT_TRUE(m_app.writeSettings({{"models.active", "apple-transcription-multilingual"}}));
    withoutSoundServer();

    startApplication({speech});
    QString jobDir;
    std::optional<Store::StoredJob> job;
    ASSERT_TRUE(waitForTranscribedJob(jobDir, job)) << m_app.output().toStdString();
    QString error;
    ASSERT_TRUE(m_app.passWelcome(&error)) << error.toStdString();

    ASSERT_TRUE(m_app.drive({"press|Play|push button|Player"}, &error)) << error.toStdString();
    EXPECT_TRUE(m_app.drive({"wait|No audio output device: playing without sound|label"}, &error))
        << error.toStdString() << "\n"
        << m_app.output().toStdString();

    // Another window in front: the settings, from the tray.
    const std::optional<TrayItem> tray = trayItem();
    ASSERT_TRUE(tray);
    const QString layout
        = gdbus(tray->service, tray->menuPath, {"com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []"});
    const auto settingsItem = QRegularExpression(R"(\((\d+), \{[^}]*'label': <'Settings'>)").match(layout);
    ASSERT_TRUE(settingsItem.hasMatch()) << layout.toStdString();
    gdbus(tray->service, tray->menuPath,
        {"com.canonical.dbusmenu.Event", settingsItem.captured(1), "clicked", "<int32 0>", "0"});
    const auto focused = [&] { return m_app.xdotool({"getwindowfocus", "getwindowname"}).trimmed(); };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return focused() == QStringLiteral("General \u2014 Orvanta"); }, 30s))
        << focused().toStdString();

    // The media applet's "show application".
    int raised = -1;
    m_app.run("gdbus",
        {"call", "--address", m_app.busAddress(), "--dest", "org.mpris.MediaPlayer2.orvanta", "--object-path",
            "/org/mpris/MediaPlayer2", "--method", "org.mpris.MediaPlayer2.Raise"},
        &raised);
    ASSERT_EQ(raised, 0);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return focused() == QStringLiteral("speech \u2014 Orvanta"); }, 30s))
        << focused().toStdString();
    expectOrderlyQuit(m_app.terminate());
}

// Dictation from the tray and the Dictation page: the tray's prompt menu
// chooses the clean-up prompt, a prompt added on the page shows up in the
// tray, and the activation key recorded on the page starts a dictation at
// once while the old chord does nothing.
TEST_F(OrvantaRunTest, TheDictationPageAndTheTrayChooseThePromptAndTheKeyThatStartsDictating)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the test command's sound server";
    ASSERT_EQ(TestSupport::RealApplication::missing(), QString());
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QJsonObject configuration{{"id", id}, {"provider", "ollama"}, {"modelId", "llama3"},
        {"displayName", "Llama 3"}, {"baseURL", "http://127.0.0.1:9"}, {"dateCreated", 787000000.0}};
    ASSERT_TRUE(m_app.writeSettings({{"models.active", "apple-transcription-multilingual"},
        {"summarization.configurations", QJsonArray{configuration}}, {"summarization.active_configuration_id", id}}));
    startApplication();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_app.log().contains("Dictation is ready on Meta+Alt+D"); }, 60s))
        << m_app.output().toStdString();
    const std::optional<TrayItem> tray = trayItem();
    ASSERT_TRUE(tray);
    const auto opened = [&] {
        gdbus(tray->service, tray->menuPath, {"com.canonical.dbusmenu.AboutToShow", "0"});
    };
    opened();
    for (const char* label : {"Dictation history", "Dictation mode", "None", "Email", "Chat", "Manage Prompts"})
        EXPECT_TRUE(trayMenuItem(*tray, label)) << label;
    ASSERT_TRUE(clickTrayMenuItem(*tray, "Chat"));
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return m_app.settings().value("dictation.selected_prompt_id").toString()
            == QStringLiteral("7C092F4E-6669-4E16-9CA2-DD7D56E61CB7");
    })) << QJsonDocument(m_app.settings()).toJson().toStdString();

    // "Manage Prompts" opens the settings on the Dictation page.
    ASSERT_TRUE(clickTrayMenuItem(*tray, "Manage Prompts"));
    ASSERT_TRUE(m_app.waitForWindow("Dictation \u2014 Orvanta")) << m_app.mappedWindowTitles().join(", ").toStdString();
    QString error;
    ASSERT_TRUE(m_app.drive({"press|Add prompt", "focus|Title|text"}, &error)) << error.toStdString();
    m_app.xdotool({"type", "Standup"});
    ASSERT_TRUE(m_app.drive({"focus|Prompt|text"}, &error)) << error.toStdString();
    m_app.xdotool({"type", "Write it as a standup note."});
    m_app.xdotool({"key", "ctrl+Return"});
    const QString script = QStringLiteral(
        "import sqlite3, sys\n"
        "for (title,) in sqlite3.connect(sys.argv[1]).execute('SELECT title FROM StoredPrompt'):\n"
        "    print(title)\n");
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return m_app.run("/usr/bin/python3", {"-c", script, m_app.filePath("data/Prompts/PromptsStore.sqlite")})
            .split('\n')
            .contains("Standup");
    })) << m_app.log().toStdString();
    opened();
    EXPECT_TRUE(trayMenuItem(*tray, "Standup"));

    // The recorder takes the chord while the grabs wait, and the chord
    // works as soon as it is recorded. Without a window manager the closed
    // editor leaves the keyboard to nobody: the user clicks the settings.
    const QString settingsWindow
        = m_app.xdotool({"search", "--name", "^Dictation \u2014 Orvanta$"}).trimmed().split('\n').first();
    m_app.xdotool({"windowfocus", "--sync", settingsWindow});
    ASSERT_TRUE(m_app.drive({"click|Activation key|push button"}, &error)) << error.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_app.log().contains("Recording a chord for triggerDictation"); }))
        << m_app.xdotool({"getwindowfocus", "getwindowname"}).toStdString();
    m_app.xdotool({"key", "ctrl+alt+k"});
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return m_app.settings().value("shortcuts.triggerDictation").toString() == QStringLiteral("Ctrl+Alt+K");
    })) << QJsonDocument(m_app.settings()).toJson().toStdString();
    // Other programs of the test machine may record meanwhile: a dictation
    // is one recording stream more than before.
    const auto streams = [&] {
        return m_app.run("pactl", {"list", "short", "source-outputs"}).split('\n', Qt::SkipEmptyParts).size();
    };
    const qsizetype before = streams();
    const auto capturing = [&] { return streams() > before; };
    const auto dictations = [&] { return m_app.log().count("Using device: TestMic for dictation"); };
    // Meta+Alt+D is an ordinary key now. Keys reach the grabs in order, so
    // a dictation Meta+Alt+D started would be under way before the new
    // chord's.
    m_app.xdotool({"key", "super+alt+d"});
    m_app.xdotool({"keydown", "ctrl+alt+k"});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return capturing(); }, 20s)) << m_app.log().toStdString();
    m_app.xdotool({"keyup", "ctrl+alt+k"});
    EXPECT_EQ(dictations(), 1);
    expectOrderlyQuit(m_app.terminate());
}

} // namespace

#include "OrvantaRunTest.moc"
