#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <functional>

class QAbstractItemModel;

namespace Model {
class Main;
}

namespace Views {

// The application's main window: its root content hosts the main view
// (placed by the main window's own feature) over the alert and busy
// overlays, and its menu bar. Closing it hides it; the application decides
// whether that quits. Its size and place are kept in the settings and
// given back at the next start; the first start fits the screen.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(Model::Main& model, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The size a window asks for at its first start.
    static constexpr QSize preferredSize{1000, 800};
    // Room left above the window for the title bar the desktop adds.
    static constexpr int titleBarAllowance = 40;
    // The frame of a first start on a screen whose free area is
    // `available`: the preferred size, made smaller where the screen is,
    // centred in that area with the title bar's room above it, and room for
    // the `decoration` the toolkit draws around the window itself (on
    // Wayland). The result is the window's own area, without either.
    static QRect firstFrame(const QRect& available, const QMargins& decoration = {});

    // The main view; the window keeps it. It shows the alerts from then on.
    void setMainView(QWidget* view);
    QWidget* mainView() const { return m_mainView; }
    // A bar above the main view (the running recording's); the window keeps it.
    void setTopBar(QWidget* bar);

    // Lists `files` under the main view while any wait their turn.
    void setWaitingFiles(QAbstractItemModel& files);

    // Shows the window (again) and brings it to the front.
    void present();

Q_SIGNALS:
    // Each time the content comes on screen after being hidden.
    void contentShown();
    // The user closed the window; it is hidden already.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A first start's window made small enough to fit the screen with the
    // decoration the toolkit draws itself, which is known only once shown.
    void fitDecoration();
    // The kept frame, or the first start's fitted one.
    void placeOnScreen();
    void keepFrame();

    QTimer m_keepFrame;
    bool m_shownOnce = false;
    // Placed by `firstFrame`, not from a kept frame; until the first show.
    bool m_placedFirst = false;
    QWidget* m_root;
    QWidget* m_mainView = nullptr;
    QPointer<QWidget> m_alertOverlay;
    bool m_onScreen = false;
};

} // namespace Views
