#include "OrvantaApp.h"

#include "Utilities/LogCollector/AppLog.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

// Whether Qt will find a display. Without one its window-system plug-in
// aborts with advice to reinstall the application, which helps nobody.
bool hasGraphicalSession(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0)
            return true; // chosen on the command line: Qt decides
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return true; // offscreen, VNC and the like need no display
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

} // namespace

int main(int argc, char* argv[])
{
    if (!hasGraphicalSession(argc, argv)) {
        std::fputs("Orvanta needs a graphical session: start it from your desktop, or set DISPLAY (X11) or "
                   "WAYLAND_DISPLAY (Wayland).\n",
            stderr);
        return 1;
    }

    // First, so that everything that logs from here on reaches the
    // application's own log.
    AppLog::install();

    // Qt WebEngine shares OpenGL contexts with the widgets; this must be set
    // before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvanta"));
    QApplication::setOrganizationDomain(QStringLiteral("tamsel.ltd"));
    QApplication::setDesktopFileName(QStringLiteral("ltd.tamsel.orvanta"));

    QStringList files = QApplication::arguments();
    files.removeFirst();

    OrvantaApp app(files);
    app.show();
    return QApplication::exec();
}
