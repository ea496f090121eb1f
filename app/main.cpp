#include "OrvantaApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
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
