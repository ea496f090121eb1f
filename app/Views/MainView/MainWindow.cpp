#include "Views/MainView/MainWindow.h"

namespace Views {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Orvanta"));
    resize(960, 640);
}

} // namespace Views
