#include "Screens/Main/Views/MainWindow.h"

#include "Screens/Main/Models/Main.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Utilities/Persistence/StoredValue.h"
#include "Screens/Main/Views/DnDViews/AlertOverlay.h"
#include "Screens/Main/Views/DnDViews/BusyOverlay.h"
#include "Views/Components/QueueStrip.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

Q_LOGGING_CATEGORY(lcMainWindow, "orvanta.MainWindow")

namespace Views {

namespace {

// Where the window was, as Qt describes a window's frame and state.
StoredValue<QByteArray> keptFrame()
{
    return StoredValue<QByteArray>(SettingsStore::shared(), QStringLiteral("window.main.frame"), {});
}

} // namespace

MainWindow::MainWindow(Model::Main& model, QWidget* parent)
    : QMainWindow(parent)
    , m_root(new QWidget(this))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Orvanta"));
    setMinimumSize(600, 300);
    placeOnScreen();
    // A drag or a resize sends many events: the frame is kept once it rests.
    m_keepFrame.setSingleShot(true);
    m_keepFrame.setInterval(500);
    connect(&m_keepFrame, &QTimer::timeout, this, &MainWindow::keepFrame);
    auto* layout = new QVBoxLayout(m_root);
    layout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(m_root);
    m_alertOverlay = new AlertOverlay(model.alert(), m_root);
    new BusyOverlay(model.busy(), m_root);
}

MainWindow::~MainWindow()
{
    if (m_keepFrame.isActive())
        keepFrame();
}

QRect MainWindow::firstFrame(const QRect& available, const QMargins& decoration)
{
    const QRect room = available.adjusted(decoration.left(), titleBarAllowance + decoration.top(),
        -decoration.right(), -decoration.bottom());
    const int width = std::min(preferredSize.width(), room.width());
    const int height = std::min(preferredSize.height(), room.height());
    const int left = room.left() + (room.width() - width) / 2;
    const int top = room.top() + (room.height() - height) / 2;
    return QRect(left, top, width, std::max(height, 0));
}

void MainWindow::placeOnScreen()
{
    const QByteArray kept = QByteArray::fromBase64(keptFrame().get());
    // Qt moves a kept frame back onto the screen when the screen shrank.
    if (!kept.isEmpty() && restoreGeometry(kept))
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        resize(preferredSize);
        return;
    }
    const QRect frame = firstFrame(screen->availableGeometry());
    resize(frame.size().expandedTo(minimumSize()).boundedTo(screen->availableGeometry().size()));
    move(frame.left(), frame.top() - titleBarAllowance);
    m_placedFirst = true;
}

void MainWindow::fitDecoration()
{
    if (!std::exchange(m_placedFirst, false) || !windowHandle() || !screen())
        return;
    // Only where the toolkit draws the title bar and borders itself: a
    // window manager's lie outside the window and in the title bar's room.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    const QMargins decoration = windowHandle()->frameMargins();
    if (decoration.isNull())
        return;
    const QRect available = screen()->availableGeometry();
    const QSize fitting = firstFrame(available, decoration).size().expandedTo(minimumSize());
    if (fitting != size())
        resize(fitting);
    qCInfo(lcMainWindow, "First window: %dx%d with the decoration the toolkit draws, on a free area of %dx%d",
        fitting.width() + decoration.left() + decoration.right(),
        fitting.height() + decoration.top() + decoration.bottom(), available.width(), available.height());
}

void MainWindow::keepFrame()
{
    m_keepFrame.stop();
    if (m_shownOnce)
        keptFrame().set(saveGeometry().toBase64());
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    if (m_shownOnce)
        m_keepFrame.start();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (m_shownOnce)
        m_keepFrame.start();
}

void MainWindow::setMainView(QWidget* view)
{
    if (m_mainView)
        m_mainView->deleteLater();
    m_mainView = view;
    if (view) {
        // Above the list of waiting files.
        static_cast<QVBoxLayout*>(m_root->layout())->insertWidget(0, view, 1);
        // The main view lays the alert over its own layouts.
        delete m_alertOverlay;
    }
}

void MainWindow::setWaitingFiles(QAbstractItemModel& files)
{
    m_root->layout()->addWidget(new QueueStrip(files, tr("Waiting for transcription"), m_root));
}

void MainWindow::setTopBar(QWidget* bar)
{
    static_cast<QVBoxLayout*>(m_root->layout())->insertWidget(0, bar);
}

void MainWindow::present()
{
    if (isMinimized())
        showNormal();
    show();
    // Before the first frame is drawn, so the window is never seen larger.
    fitDecoration();
    raise();
    activateWindow();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    m_shownOnce = true;
    if (!m_onScreen && !event->spontaneous()) {
        m_onScreen = true;
        Q_EMIT contentShown();
    }
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    if (m_keepFrame.isActive())
        keepFrame();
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
