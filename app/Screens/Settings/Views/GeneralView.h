#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;
class RecordingsFolderSize;
class Settings;
class Sheet;
class UpdateManager;

namespace SettingsSections {
class General;
}

namespace SettingsRows {
class Switch;
}

// The General page: application, behaviour, recording, onboarding and
// usage-data preferences. Every control edits the General section of the
// root settings in place; the page is rebuilt when the root replaces that
// section.
class GeneralView : public QWidget {
    Q_OBJECT

public:
    // `restart` quits in order and starts the application again (the
    // onboarding's "Restart Orvanta").
    GeneralView(Settings& settings, UpdateManager& updates, std::function<void()> restart, QWidget* parent = nullptr);

private:
    void build();

    Settings& m_settings;
    UpdateManager& m_updates;
    std::function<void()> m_restart;
    QWidget* m_content = nullptr;
};

namespace GeneralSections {

// "Application": update check, launch on login, always on top, tray icon.
class ApplicationSection : public QWidget {
    Q_OBJECT

public:
    ApplicationSection(SettingsSections::General& general, UpdateManager& updates, QWidget* parent = nullptr);

private:
    // After the stored choice changed: a registration that did not take is
    // asked for once more.
    void reconcileLoginItem();

    SettingsSections::General& m_general;
    bool m_launchAtLogin;
};

// "Behavior": default transcript view, notifications, sounds, save dialogs.
class BehaviourSection : public QWidget {
    Q_OBJECT

public:
    explicit BehaviourSection(SettingsSections::General& general, QWidget* parent = nullptr);
};

// "Recording": where recordings go, how much room they take, opening the
// folder and choosing another.
class RecordingSection : public QWidget {
    Q_OBJECT

public:
    explicit RecordingSection(SettingsSections::General& general, QWidget* parent = nullptr);

    QLabel* folderLabel() const { return m_folder; }
    RecordingsFolderSize& size() { return *m_size; }

    // Runs the folder chooser and stores the folder chosen.
    void pickFolder();

private:
    void showFolder();

    SettingsSections::General& m_general;
    RecordingsFolderSize* m_size;
    QLabel* m_folder;
};

// "Onboarding": shows the permissions onboarding in a sheet.
class PermissionsSection : public QWidget {
    Q_OBJECT

public:
    explicit PermissionsSection(std::function<void()> restart, QWidget* parent = nullptr);

    // The sheet while it is up.
    Sheet* sheet() const;
    void showPermissions();

private:
    std::function<void()> m_restart;
    QPointer<Sheet> m_sheet;
};

// "Analytics": the anonymous usage-data switch.
class AnalyticsSection : public QWidget {
    Q_OBJECT

public:
    explicit AnalyticsSection(SettingsSections::General& general, QWidget* parent = nullptr);
};

} // namespace GeneralSections
