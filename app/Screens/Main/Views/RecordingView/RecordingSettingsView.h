#pragma once

#include <QToolButton>

namespace SettingsSections {
class General;
}

// The sheet's icon-only "Settings" menu: three recording options stored at
// once, then "Show settings", which the sheet owns.
class RecordingSettingsView : public QToolButton {
    Q_OBJECT

public:
    explicit RecordingSettingsView(SettingsSections::General& settings, QWidget* parent = nullptr);

    bool showSettings() const;
    void setShowSettings(bool shown);

Q_SIGNALS:
    void showSettingsChanged(bool shown);

private:
    QAction* m_showSettings;
};
