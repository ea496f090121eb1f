#include "OrvantaApp.h"

#include "OrvantaApp/DesktopEntry.h"
#include "OrvantaApp/HandOver.h"
#include "OrvantaApp/SingleInstance.h"
#include "OrvantaApp/TerminationSignals.h"
#include "Store/Files/FilesJobStore.h"
#include "Utilities/FileSystem/Directories.h"
#include "Utilities/LogCollector/AppLog.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

bool platformOnCommandLine(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0)
            return true;
    }
    return false;
}

// Whether Qt will find a display. Without one its window-system plug-in
// aborts with advice to reinstall the application, which helps nobody.
bool hasGraphicalSession(int argc, char* argv[])
{
    if (platformOnCommandLine(argc, argv))
        return true; // chosen on the command line: Qt decides
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return true; // offscreen, VNC and the like need no display
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

} // namespace

int main(int argc, char* argv[])
{
    const QDateTime startedAt = QDateTime::currentDateTimeUtc();
    if (!hasGraphicalSession(argc, argv)) {
        std::fputs("Orvanta needs a graphical session: start it from your desktop, or set DISPLAY (X11) or "
                   "WAYLAND_DISPLAY (Wayland).\n",
            stderr);
        return 1;
    }

    // First, so that everything that logs from here on reaches the
    // application's own log.
    AppLog::install();

    // The tray icon, the window positions and the global shortcuts need X11;
    // on Wayland that is XWayland.
    if (!platformOnCommandLine(argc, argv) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    // Qt WebEngine shares OpenGL contexts with the widgets; this must be set
    // before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvanta"));
    QApplication::setOrganizationDomain(QStringLiteral("tamsel.ltd"));
    QApplication::setDesktopFileName(QStringLiteral("ltd.tamsel.orvanta"));
    // The tray icon keeps the application running; the application decides.
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    QStringList refused;
    const QList<QUrl> addresses = HandOver::addressesFromArguments(arguments, QDir::currentPath(), &refused);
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
        orvanta.start(addresses);
        status = QApplication::exec();
    }
    // A job's last edits may still be on their way to disk, also those its
    // closing views made.
    if (!Store::FilesJobStore::waitForPendingWrites(std::chrono::seconds(10)))
        std::fputs("Orvanta quit before every job was saved; the last edits may be missing.\n", stderr);
    return status;
}
