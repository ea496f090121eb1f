#include "Views/MainView/MainWindow.h"

#include "Models/Main/Main.h"
#include "Views/MainView/DnDViews/AlertOverlay.h"
#include "Views/MainView/DnDViews/BusyOverlay.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QVBoxLayout>

namespace Views {

MainWindow::MainWindow(Model::Main& model, QWidget* parent)
    : QMainWindow(parent)
    , m_root(new QWidget(this))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Orvanta"));
    setMinimumSize(600, 300);
    resize(1000, 800);
    auto* layout = new QVBoxLayout(m_root);
    layout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(m_root);
    m_alertOverlay = new AlertOverlay(model.alert(), m_root);
    new BusyOverlay(model.busy(), m_root);
}

void MainWindow::setMainView(QWidget* view)
{
    if (m_mainView)
        m_mainView->deleteLater();
    m_mainView = view;
    if (view) {
        m_root->layout()->addWidget(view);
        // The main view lays the alert over its own layouts.
        delete m_alertOverlay;
    }
}

void MainWindow::present()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_onScreen && !event->spontaneous()) {
        m_onScreen = true;
        Q_EMIT contentShown();
    }
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    if (!event->spontaneous())
        m_onScreen = false;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
    Q_EMIT closed();
}

} // namespace Views
