#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace SettingsRows {
class Section;
}

namespace WatchFolders {

class Settings;

// The "Watch Folders" settings page: what the service works on (with a
// button that stops it), the format of the transcripts written beside the
// sources, whether processed files stay in the history, and the watched
// folders. Keeps no state of its own and follows the section as it changes.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(Settings& settings, QWidget* parent = nullptr);

private:
    QWidget* makeIndicator();
    QWidget* makeExportSection();
    void updateIndicator();
    void updateEnabledParts();
    void updateFormatLabel();
    void rebuildFolders();

    Settings& m_settings;
    QWidget* m_indicator = nullptr;
    QLabel* m_statusTitle = nullptr;
    QLabel* m_statusDetail = nullptr;
    QWidget* m_enabledParts = nullptr;
    QPushButton* m_formatButton = nullptr;
    QVBoxLayout* m_foldersHolder = nullptr;
    SettingsRows::Section* m_folders = nullptr;
};

} // namespace WatchFolders
