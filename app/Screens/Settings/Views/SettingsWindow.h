#pragma once

#include "Screens/Settings/Views/SettingsPageRegistry.h"

#include <QMainWindow>

#include <functional>

class AboutTab;
class QButtonGroup;
class QToolBar;
class Settings;
class SettingsView;
class UpdateManager;

// The application's one settings window: opened at 800 by 700 and no
// smaller than half a laptop's screen that a tiling desktop gives it, titled
// with the page shown. On the About page a bar above the page holds the "Info" control
// that switches between "About" and "Acknowledgments"; the choice is kept as
// long as the window lives.
class SettingsWindow : public QMainWindow {
    Q_OBJECT

public:
    SettingsWindow(Settings& settings, UpdateManager& updates, SettingsPageRegistry pages,
        std::function<void()> restart, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    static constexpr QSize preferredFrame{800, 700};
    static constexpr QSize minimumFrame{560, 420};

    SettingsView& view() const { return *m_view; }
    AboutTab& aboutTab() const { return *m_aboutTab; }
    QToolBar* infoBar() const { return m_infoBar; }
    QButtonGroup* infoPicker() const { return m_infoPicker; }

    // Shows the window, brings it to the front and gives it the focus.
    void present();

private:
    void followSection();

    Settings& m_settings;
    AboutTab* m_aboutTab;
    SettingsView* m_view;
    QToolBar* m_infoBar;
    QButtonGroup* m_infoPicker;
};
