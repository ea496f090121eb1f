#include "OrvantaApp.h"

#include "Features/AppIntents/CommandLine.h"
#include "Features/AppIntents/DBusActions.h"
#include "Features/Dictation/Services/BusActions.h"
#include "OrvantaApp/DesktopEntry.h"
#include "OrvantaApp/DetachedStart.h"
#include "OrvantaApp/HandOver.h"
#include "OrvantaApp/SessionPlatform.h"
#include "OrvantaApp/SingleInstance.h"
#include "OrvantaApp/TerminationSignals.h"
#include "Store/Files/FilesJobStore.h"
#include "Utilities/Extensions/WebEngineSandbox.h"
#include "Utilities/FileSystem/Directories.h"
#include "Utilities/LogCollector/AppLog.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// Picks the window-system plug-in the session offers, or says what to
// install when none can open a window; false then.
bool choosePlatform(int argc, char* argv[])
{
    const SessionPlatform::Choice choice
        = SessionPlatform::choose(SessionPlatform::ofThisProcess(argc, argv), SessionPlatform::installed());
    if (!choice.problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(choice.problem));
        return false;
    }
    if (!choice.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", choice.platform);
    return true;
}

// Has the running application carry out the action `asked` holds, first
// starting it as a process of its own (as a launcher would) when none runs
// and the answer needs it, and prints its answer. The exit status: 0 when it was carried out, 1 when
// it was refused or Orvanta could not be asked.
int carryOut(const AppIntents::CommandLine::Parsed& asked, int argc, char* argv[])
{
    QCoreApplication caller(argc, argv);
    const auto told = [](const AppIntents::CommandLine::Outcome& outcome) {
        std::fprintf(outcome.exitCode == 0 ? stdout : stderr, "%s\n", qUtf8Printable(outcome.text));
        return outcome.exitCode;
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    std::chrono::milliseconds wait = std::chrono::seconds(15);
    DetachedStart started;
    std::function<bool()> starting;
    if (!SingleInstance(Directories::applicationSupport()).heldElsewhere()) {
        // Nothing is started only to refuse.
        if (const auto known = AppIntents::CommandLine::answerWithoutApplication(*asked.request))
            return told(*known);
        if (!choosePlatform(argc, argv))
            return 1;
        // Without the bus the application could not be asked once started.
        if (!bus.isConnected())
            return told(AppIntents::CommandLine::call(bus, {}, *asked.request));
        QString error;
        if (!started.start(QCoreApplication::applicationFilePath(), asked.toolkitOptions, &error))
            return told({1, QStringLiteral("Orvanta could not be started: ") + error});
        // A first start on a busy machine takes a while to offer its actions.
        wait = std::chrono::minutes(2);
        starting = [&started] { return started.isRunning(); };
    }
    return told(
        AppIntents::CommandLine::call(bus, AppIntents::DBusActions::serviceName(), *asked.request, wait, starting));
}

// What a desktop shortcut bound to `orvanta --dictation=ACTION` runs: asks
// the running application, first starting one in the background (without a
// window, as a launcher would start it) when the action dictates and none
// runs.
int dictate(const QString& action, int argc, char* argv[])
{
    QCoreApplication caller(argc, argv);
    if (!Dictation::BusActions::dictates(action) || SingleInstance(Directories::applicationSupport()).heldElsewhere())
        return Dictation::BusActions::call(action);
    if (!choosePlatform(argc, argv))
        return 1;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Dictation::BusActions::call(action);
    DetachedStart started;
    QString error;
    if (!started.start(QCoreApplication::applicationFilePath(), {AppIntents::CommandLine::backgroundOption}, &error)) {
        std::fprintf(stderr, "Orvanta could not be started: %s\n", qUtf8Printable(error));
        return 1;
    }
    // A first start on a busy machine takes a while to offer its actions,
    // and to answer while it sets up the rest.
    const std::chrono::milliseconds wait = std::chrono::minutes(2);
    if (const auto unreachable = AppIntents::CommandLine::waitUntilOffered(
            bus, Dictation::BusActions::busName(), wait, [&started] { return started.isRunning(); })) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(unreachable->text));
        return unreachable->exitCode;
    }
    return Dictation::BusActions::call(action, wait);
}

// The application itself, with windows and services, until it quits.
int runApplication(const AppIntents::CommandLine::Parsed& asked, const QDateTime& startedAt, int argc, char* argv[])
{
    if (!choosePlatform(argc, argv))
        return 1;

    // First, so that everything that logs from here on reaches the
    // application's own log.
    AppLog::install();

    // Both must be set before the application object exists: what the web
    // engine needs for this user, and the OpenGL contexts it shares with the
    // widgets.
    WebEngineSandbox::prepare();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvanta"));
    QApplication::setOrganizationDomain(QStringLiteral("tamsel.ltd"));
    QApplication::setDesktopFileName(QStringLiteral("ltd.tamsel.orvanta"));
    // The tray icon keeps the application running; the application decides.
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList refused;
    const QList<QUrl> addresses = HandOver::addressesFromArguments(asked.rest, QDir::currentPath(), &refused);
    for (const QString& argument : refused)
        std::fprintf(stderr, "Orvanta opens files and orvanta: links only; ignored: %s\n", qUtf8Printable(argument));

    SingleInstance instance(Directories::applicationSupport());
    if (instance.claim() == SingleInstance::Role::secondary) {
        if (instance.handOver(addresses))
            return 0;
        std::fputs("Orvanta is already running but did not take the files. Try again in a moment.\n", stderr);
        return 1;
    }

    DesktopEntry::forThisApplication().install();
    // What a job creation killed half-way left behind.
    Store::FilesJobStore::removeStaleStagingFolders(Directories::jobs(), startedAt);

    int status = 0;
    {
        OrvantaApp orvanta;
        orvanta.listen(instance);
        TerminationSignals termination;
        QObject::connect(&termination, &TerminationSignals::received, &orvanta, [&orvanta] { orvanta.quit(); });
        orvanta.start(addresses, asked.background);
        status = QApplication::exec();
    }
    // A job's last edits may still be on their way to disk, also those its
    // closing views made.
    if (!Store::FilesJobStore::waitForPendingWrites(std::chrono::seconds(10)))
        std::fputs("Orvanta quit before every job was saved; the last edits may be missing.\n", stderr);
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    // Under a file-size limit (ulimit -f) the kernel would end the process at
    // the first write past it, a recording or an export mid-way included;
    // ignored, such a write is refused instead, and each writer says which
    // limit it met and keeps what it had written. The programs it starts
    // (ffmpeg) inherit this and fail with their own message.
    std::signal(SIGXFSZ, SIG_IGN);
    const QDateTime startedAt = QDateTime::currentDateTimeUtc();
    QStringList given;
    for (int i = 1; i < argc; ++i)
        given.append(QString::fromLocal8Bit(argv[i]));
    // A desktop shortcut bound to this command drives dictation where the
    // application cannot grab keys itself.
    static const QString dictationOption = QStringLiteral("--dictation=");
    if (given.size() == 1 && given.first().startsWith(dictationOption))
        return dictate(given.first().mid(dictationOption.size()), argc, argv);
    const AppIntents::CommandLine::Parsed asked = AppIntents::CommandLine::parse(given, QDir::currentPath());
    if (asked.help) {
        std::fputs(qUtf8Printable(AppIntents::CommandLine::usage()), stdout);
        return 0;
    }
    if (!asked.error.isEmpty()) {
        std::fprintf(stderr, "%s\n\n%s", qUtf8Printable(asked.error), qUtf8Printable(AppIntents::CommandLine::usage()));
        return 2;
    }
    // An action is the command of another program or a launcher: it is
    // answered and ends, while the application runs on by itself.
    if (asked.request)
        return carryOut(asked, argc, argv);

    const int status = runApplication(asked, startedAt, argc, argv);
    // Everything is saved and every window closed by now. What is left are
    // the libraries' own teardowns at exit, and Qt Multimedia's races the
    // sound server's thread: a sound still playing then crashes the process.
    std::fflush(nullptr);
    std::_Exit(status);
}
