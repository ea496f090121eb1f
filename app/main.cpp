#include "OrvantaApp.h"

#include "Utilities/LogCollector/AppLog.h"

#include <QApplication>

int main(int argc, char* argv[])
{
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
