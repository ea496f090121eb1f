#include "Screens/Settings/Views/AboutWindow.h"

#include "Utilities/Extensions/AppInfo.h"
#include "Screens/Settings/Views/AboutView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

AboutWindow::AboutWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("aboutWindow"));
    setWindowTitle(QStringLiteral("About ") + AppInfo::main().displayName());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(new AboutView);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // A window with nothing to confirm closes on Escape, as a dialog does.
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
}

void AboutWindow::present()
{
    if (!isVisible()) {
        adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    show();
    raise();
    activateWindow();
}
