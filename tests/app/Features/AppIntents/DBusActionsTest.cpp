// The actions on the session bus of the test command, called as other
// programs call them: with dbus-send.

#include "Features/AppIntents/Actions.h"
#include "Features/AppIntents/CommandLine.h"
#include "Features/AppIntents/DBusActions.h"
#include "Features/Dictation/Services/BusActions.h"
#include "Utilities/FileSystem/Directories.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/QtPrinters.h"
#include "TestSupport/WaitUntil.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

using AppIntents::Action;
using AppIntents::DBusActions;
using AppIntents::Outcome;

// dbus-send's answer (standard output and error) and whether it succeeded;
// the event loop runs meanwhile, so the methods of this process answer.
// `meanwhile` runs once while the call waits for its answer.
std::pair<bool, QString> dbusSend(const QString& service, const QString& member, const QStringList& arguments = {},
    const std::function<void(const QProcess& caller)>& meanwhile = {})
{
    QProcess process;
    process.start(QStringLiteral("dbus-send"),
        QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=") + service,
            DBusActions::objectPath, member}
            + arguments);
    if (meanwhile)
        meanwhile(process);
    const bool ended = TestSupport::waitUntil([&] { return process.state() == QProcess::NotRunning; });
    return {ended && process.exitCode() == 0,
        QString::fromUtf8(process.readAllStandardOutput()) + QString::fromUtf8(process.readAllStandardError())};
}

class DBusActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs the session bus of the test command";
        ASSERT_TRUE(m_actions.publish(QDBusConnection::sessionBus(), DBusActions::serviceName()));
        // The service's part: what became of the request, at once or later.
        m_hub.setPerformer([this](Action action, const QUrl& file) -> QFuture<Outcome> {
            m_performed.append(action);
            if (m_later) {
                m_held = std::make_shared<QPromise<Outcome>>();
                m_held->start();
                return m_held->future();
            }
            if (m_outcome)
                return QtFuture::makeReadyFuture(*m_outcome);
            return QtFuture::makeReadyFuture(
                Outcome{Outcome::Kind::done, AppIntents::Actions::dialog(action, QFileInfo(file.path()).fileName())});
        });
    }

    QString method(const char* name) const { return DBusActions::interfaceName + u'.' + QString::fromLatin1(name); }

    QTemporaryDir m_files;
    AppIntents::Hub m_hub;
    bool m_canRecord = true;
    DBusActions m_actions{m_hub, [this] { return m_canRecord; }};
    QList<Action> m_performed;
    // What the service answers; none: that it did as asked.
    std::optional<Outcome> m_outcome;
    // The service answers only once the test settles `m_held`.
    bool m_later = false;
    std::shared_ptr<QPromise<Outcome>> m_held;
};

TEST_F(DBusActionsTest, IntrospectionShowsTheThreeMethods)
{
    const auto [ok, text] = dbusSend(DBusActions::serviceName(), QStringLiteral("org.freedesktop.DBus.Introspectable.Introspect"));
    ASSERT_TRUE(ok) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<interface name=\"ltd.tamsel.orvanta.Actions\">"))) << text.toStdString();
    for (const char* name : {"StartRecording", "StopRecording", "TranscribeFile"})
        EXPECT_TRUE(text.contains(QStringLiteral("<method name=\"%1\">").arg(QString::fromLatin1(name)))) << name;
    EXPECT_TRUE(text.contains(QStringLiteral("<arg name=\"path\" type=\"s\" direction=\"in\"/>"))) << text.toStdString();
}

// What became of a request reaches its caller: the answer of one carried
// out, the reason of one refused as the error its kind names.
TEST_F(DBusActionsTest, TheCallerIsAnsweredWhatBecameOfTheRequest)
{
    struct Case {
        const char* member;
        std::optional<Outcome> outcome;
        bool ok;
        const char* said;
    };
    const Case cases[] = {{"StartRecording", std::nullopt, true, "string \"Orvanta recording started\""},
        {"StopRecording", std::nullopt, true, "string \"Orvanta recording stopped\""},
        {"StopRecording", Outcome{Outcome::Kind::invalidState, QStringLiteral("No recording is running")}, false,
            "ltd.tamsel.orvanta.Error.InvalidState: No recording is running"},
        {"StartRecording", Outcome{Outcome::Kind::invalidState, QStringLiteral("A recording is already running")},
            false, "ltd.tamsel.orvanta.Error.InvalidState: A recording is already running"},
        {"StartRecording", Outcome{Outcome::Kind::failed, QStringLiteral("Orvanta could not start the recording")},
            false, "ltd.tamsel.orvanta.Error.Failed: Orvanta could not start the recording"}};
    for (const Case& c : cases) {
        m_outcome = c.outcome;
        const auto [ok, text] = dbusSend(DBusActions::serviceName(), method(c.member));
        EXPECT_EQ(ok, c.ok) << c.member << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.said))) << c.member << text.toStdString();
    }
}

TEST_F(DBusActionsTest, TheCallerWaitsForTheOutcomeOfWorkStillUnderWay)
{
    m_later = true;
    const auto [ok, text]
        = dbusSend(DBusActions::serviceName(), method("StopRecording"), {}, [&](const QProcess& caller) {
              ASSERT_TRUE(TestSupport::waitUntil([&] { return m_held != nullptr; }));
              // The work goes on while the caller waits for its outcome.
              for (int i = 0; i < 20; ++i)
                  QCoreApplication::processEvents();
              EXPECT_NE(caller.state(), QProcess::NotRunning) << "answered before the work was done";
              m_held->addResult(Outcome{Outcome::Kind::invalidState, QStringLiteral("No recording is running")});
              m_held->finish();
          });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(text.contains(QStringLiteral("ltd.tamsel.orvanta.Error.InvalidState: No recording is running")))
        << text.toStdString();

    // Work that never ends (the application quits under it) still answers.
    const auto [quitOk, quitText]
        = dbusSend(DBusActions::serviceName(), method("StartRecording"), {}, [&](const QProcess&) {
              ASSERT_TRUE(TestSupport::waitUntil([&] { return m_performed.size() == 2; }));
              m_held.reset();
          });
    EXPECT_FALSE(quitOk);
    EXPECT_TRUE(quitText.contains(QStringLiteral("ltd.tamsel.orvanta.Error.Failed: Orvanta quit")))
        << quitText.toStdString();
}

TEST_F(DBusActionsTest, WithoutARecorderRecordingIsRefusedBeforeTheService)
{
    m_canRecord = false;
    QSignalSpy starts(&m_hub, &AppIntents::Hub::startRecording);
    for (const char* member : {"StartRecording", "StopRecording"}) {
        const auto [ok, text] = dbusSend(DBusActions::serviceName(), method(member));
        EXPECT_FALSE(ok) << member;
        EXPECT_TRUE(
            text.contains(QStringLiteral("ltd.tamsel.orvanta.Error.NotAvailable: Recording is not available yet")))
            << member << text.toStdString();
    }
    EXPECT_EQ(starts.count(), 0);
    EXPECT_TRUE(m_performed.isEmpty());
}

TEST_F(DBusActionsTest, OnlyAnExistingFileOrPackageByItsAbsolutePathIsTaken)
{
    const QString file = m_files.filePath(QStringLiteral("talk.wav"));
    QFile(file).open(QIODevice::WriteOnly);
    const QString link = m_files.filePath(QStringLiteral("link.wav"));
    ASSERT_TRUE(QFile::link(file, link));
    const QString package = m_files.filePath(QStringLiteral("notes.ov"));
    ASSERT_TRUE(QDir().mkpath(package));
    const QString folder = m_files.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString canonicalFile = QFileInfo(file).canonicalFilePath();

    struct Case {
        QString path;
        // Expected: the answer, and the address handed on (empty: refused).
        QString said;
        QString handed;
    };
    const QString invalid = QStringLiteral("ltd.tamsel.orvanta.Error.InvalidArgument: No such file: ");
    const QList<Case> cases{{file, QStringLiteral("Starting transcription of talk.wav"), canonicalFile},
        // A link is answered by the file it leads to, which is what is transcribed.
        {link, QStringLiteral("Starting transcription of talk.wav"), canonicalFile},
        {package, QStringLiteral("Starting transcription of notes.ov"), QFileInfo(package).canonicalFilePath()},
        {QStringLiteral("x.wav"), invalid + QStringLiteral("x.wav"), {}},
        {m_files.filePath(QStringLiteral("missing.wav")), invalid + QStringLiteral("missing.wav"), {}},
        {folder, QStringLiteral("ltd.tamsel.orvanta.Error.InvalidArgument: Is a folder, not a file: folder"), {}},
        {m_files.path() + QStringLiteral("/../") + QFileInfo(m_files.path()).fileName() + QStringLiteral("/nope.mp3"),
            invalid + QStringLiteral("nope.mp3"), {}},
        {QString(), invalid, {}}};
    for (const Case& c : cases) {
        QSignalSpy handed(&m_hub, &AppIntents::Hub::transcribeFile);
        const auto [ok, text] = dbusSend(
            DBusActions::serviceName(), method("TranscribeFile"), {QStringLiteral("string:") + c.path});
        EXPECT_EQ(ok, !c.handed.isEmpty()) << c.path.toStdString() << text.toStdString();
        EXPECT_TRUE(text.contains(c.said)) << c.path.toStdString() << text.toStdString();
        if (c.handed.isEmpty()) {
            EXPECT_EQ(handed.count(), 0) << c.path.toStdString();
        } else {
            ASSERT_EQ(handed.count(), 1) << c.path.toStdString();
            EXPECT_EQ(handed.first().first().toUrl(), QUrl::fromLocalFile(c.handed));
        }
    }
}

// The command line reaches dictation under the name the actions hold.
TEST(DBusActionsName, DictationIsOfferedUnderTheActionsName)
{
    EXPECT_EQ(Dictation::BusActions::busName(), DBusActions::serviceName());
}

TEST_F(DBusActionsTest, EachHomeOwnsItsOwnName)
{
    QTemporaryDir other;
    const QString first = DBusActions::serviceName(Directories::applicationSupport(), true);
    const QString second = DBusActions::serviceName(other.filePath(QStringLiteral("data")), true);
    EXPECT_EQ(first, DBusActions::serviceName());
    EXPECT_NE(first, second);
    EXPECT_TRUE(second.startsWith(QStringLiteral("ltd.tamsel.orvanta.home_"))) << second.toStdString();
    EXPECT_EQ(second.size(), QStringLiteral("ltd.tamsel.orvanta.home_").size() + 8);
    EXPECT_EQ(DBusActions::serviceName(other.path(), false), QStringLiteral("ltd.tamsel.orvanta"));

    const QString connection = QStringLiteral("second-home");
    {
        AppIntents::Hub hub;
        hub.setPerformer([](Action, const QUrl&) {
            return QtFuture::makeReadyFuture(Outcome{Outcome::Kind::done, QStringLiteral("Orvanta recording started")});
        });
        DBusActions actions(hub, [] { return true; });
        ASSERT_TRUE(actions.publish(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection), second));
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        EXPECT_TRUE(bus->isServiceRegistered(first));
        EXPECT_TRUE(bus->isServiceRegistered(second));
        const auto [ok, text] = dbusSend(second, method("StartRecording"));
        EXPECT_TRUE(ok) << text.toStdString();

        // A third start of the same home finds the name taken and says so.
        TestSupport::LogCapture log("orvanta.AppIntents");
        DBusActions third(hub, [] { return true; });
        EXPECT_FALSE(third.publish(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection + u'3'), second));
        EXPECT_EQ(log.messages().size(), 1);
        QDBusConnection::disconnectFromBus(connection + u'3');
    }
    EXPECT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(second)) << "given up with its object";
    QDBusConnection::disconnectFromBus(connection);
}

TEST(DBusActionsWithoutBus, OneLogLineAndNoActions)
{
    TestSupport::LogCapture log("orvanta.AppIntents");
    AppIntents::Hub hub;
    DBusActions actions(hub, [] { return true; });
    EXPECT_FALSE(actions.publish(QDBusConnection(QStringLiteral("never-connected")), DBusActions::serviceName()));
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().first().startsWith(QStringLiteral("No session bus"))) << log.messages().first().toStdString();
}

TEST(AppIntentsCommandLine, ReadsOneActionAndLeavesFilesAndLinksToOpen)
{
    using AppIntents::CommandLine::parse;
    const QString here = QStringLiteral("/home/ana/talks");
    struct Case {
        const char* name;
        QStringList arguments;
        std::optional<Action> action;
        QString path;
        QString error;
        QStringList rest;
        bool help = false;
        QStringList toolkit = {};
        bool background = false;
    };
    const QList<Case> cases{
        {"start", {"--start-recording"}, Action::startRecording, {}, {}, {}},
        {"stop", {"--stop-recording"}, Action::stopRecording, {}, {}, {}},
        {"relative file", {"--transcribe", "speech.wav"}, Action::transcribeFile, "/home/ana/talks/speech.wav", {}, {}},
        {"joined, dotted", {"--transcribe=../a b.wav"}, Action::transcribeFile, "/home/ana/a b.wav", {}, {}},
        {"absolute", {"--transcribe", "/tmp/x.mp3"}, Action::transcribeFile, "/tmp/x.mp3", {}, {}},
        {"file address", {"--transcribe", "file:///tmp/y%20z.mp3"}, Action::transcribeFile, "/tmp/y z.mp3", {}, {}},
        {"no file", {"--transcribe"}, std::nullopt, {}, "--transcribe needs the file to transcribe.", {}},
        {"two actions", {"--start-recording", "--stop-recording"}, Action::stopRecording, {},
            "Give one action at a time.", {}},
        {"files only", {"a.wav", "orvanta://open?id=1"}, std::nullopt, {}, {}, {"a.wav", "orvanta://open?id=1"}},
        {"help", {"--help"}, std::nullopt, {}, {}, {}, true},
        {"unknown option", {"--bogus", "a.wav"}, std::nullopt, {}, "Unknown option: --bogus", {"a.wav"}},
        {"unknown short option", {"-x"}, std::nullopt, {}, "Unknown option: -x", {}},
        {"files beside an action", {"--start-recording", "a.wav"}, Action::startRecording, {},
            "An action takes no files or links beside it: a.wav", {"a.wav"}},
        {"the toolkit's options", {"-platform", "xcb", "--style=fusion", "-reverse", "a.wav", "--display", ":1"},
            std::nullopt, {}, {}, {"a.wav"}, false,
            {"-platform", "xcb", "--style=fusion", "-reverse", "--display", ":1"}},
        {"the toolkit's options beside an action", {"--stop-recording", "-platform", "offscreen"},
            Action::stopRecording, {}, {}, {}, false, {"-platform", "offscreen"}},
        {"files after --", {"--", "-a.wav", "--start-recording"}, std::nullopt, {}, {},
            {"-a.wav", "--start-recording"}},
        {"the web engine's own", {"b.wav", "--webEngineArgs", "--no-sandbox", "--bogus"}, std::nullopt, {}, {},
            {"b.wav"}, false, {"--webEngineArgs", "--no-sandbox", "--bogus"}},
        {"started for dictation only", {"--background"}, std::nullopt, {}, {}, {}, false, {}, true},
    };
    for (const Case& c : cases) {
        const auto parsed = parse(c.arguments, here);
        EXPECT_EQ(parsed.request.has_value(), c.action.has_value()) << c.name;
        if (parsed.request && c.action) {
            EXPECT_EQ(parsed.request->action, *c.action) << c.name;
            EXPECT_EQ(parsed.request->path, c.path) << c.name;
        }
        EXPECT_EQ(parsed.error, c.error) << c.name;
        EXPECT_EQ(parsed.rest, c.rest) << c.name;
        EXPECT_EQ(parsed.help, c.help) << c.name;
        EXPECT_EQ(parsed.toolkitOptions, c.toolkit) << c.name;
        EXPECT_EQ(parsed.background, c.background) << c.name;
    }
    const QString usage = AppIntents::CommandLine::usage();
    for (const Action action : {Action::startRecording, Action::stopRecording, Action::transcribeFile})
        EXPECT_TRUE(usage.contains(AppIntents::Actions::title(action))) << usage.toStdString();
    // The commands a desktop's own shortcuts run.
    for (const char* option : {"--dictation=toggle", "--dictation=start", "--dictation=finish", "--dictation=history"})
        EXPECT_TRUE(usage.contains(QLatin1String(option))) << usage.toStdString();
}

} // namespace
