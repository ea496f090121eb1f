#pragma once

#include <QMainWindow>
#include <QPointer>

#include <functional>

namespace Model {
class Main;
}

namespace Views {

// The application's main window: its root content hosts the main view
// (placed by the main window's own feature) over the alert and busy
// overlays, and its menu bar. Closing it hides it; the application decides
// whether that quits.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(Model::Main& model, QWidget* parent = nullptr);

    // The main view; the window keeps it. It shows the alerts from then on.
    void setMainView(QWidget* view);
    QWidget* mainView() const { return m_mainView; }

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

private:
    QWidget* m_root;
    QWidget* m_mainView = nullptr;
    QPointer<QWidget> m_alertOverlay;
    bool m_onScreen = false;
};

} // namespace Views
