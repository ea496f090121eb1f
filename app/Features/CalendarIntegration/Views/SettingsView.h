#pragma once

#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace SettingsRows {
class Section;
class Switch;
} // namespace SettingsRows

namespace CalendarIntegration {

class PermissionService;
class Settings;

// The calendar section of the Record Meetings page: the way to calendar
// access while there is none, then the integration switch with its two
// filters, and the calendar files and folders the user added. It keeps no
// state of its own and follows both objects as they change.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    SettingsView(Settings& settings, PermissionService& permissionService, QWidget* parent = nullptr);

    QWidget* accessRow() const { return m_accessRow; }
    QPushButton* accessButton() const { return m_accessButton; }
    QWidget* integrationRow() const { return m_integrationRow; }
    // The two filter rows with the dividers above them.
    QWidget* filterRows() const { return m_filterRows; }
    QWidget* fileList() const;
    QPushButton* addFileButton() const { return m_addFile; }

private:
    QWidget* makeAccessRow();
    QWidget* makeSwitches();
    void showFace();
    void rebuildFiles();
    void addFile();
    void removeFile(const QString& path);

    Settings& m_settings;
    PermissionService& m_permissions;
    QWidget* m_accessRow = nullptr;
    QPushButton* m_accessButton = nullptr;
    QWidget* m_integrationRow = nullptr;
    QWidget* m_filterRows = nullptr;
    QVBoxLayout* m_filesHolder = nullptr;
    SettingsRows::Section* m_files = nullptr;
    QPushButton* m_addFile = nullptr;
};

} // namespace CalendarIntegration
