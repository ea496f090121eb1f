#pragma once

#include "Models/VoiceConfig/ModelSettings.h"

#include <QToolButton>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;

namespace VoiceConfig {

class Settings;

// The mark of a speech provider: our own artwork, named after the provider.
QIcon providerIcon(Sonari::VoiceProvider provider);

// A borderless icon button whose tooltip is also its accessible name.
class IconButton : public QToolButton {
    Q_OBJECT
public:
    IconButton(const QString& symbol, const QString& tooltip, QWidget* parent = nullptr);
    void setTip(const QString& tooltip);
};

// Shows whether the entry is the active model; a click activates it (again).
class ActiveIndicator : public IconButton {
    Q_OBJECT
public:
    ActiveIndicator(bool isActive, std::function<void()> onTap, QWidget* parent = nullptr);
    bool isActive() const { return m_active; }

private:
    bool m_active;
};

// The row shared by local and cloud models: provider mark, name, language
// flag, "Imported" badge, the description line, then the row's controls.
class ModelRowView : public QWidget {
    Q_OBJECT
public:
    ModelRowView(const ModelSettings& entry, QWidget* parent = nullptr);
    // The trailing controls; replaced whenever the row redraws them.
    QWidget* actions() const { return m_actions; }
    void setActions(QWidget* actions);

private:
    QHBoxLayout* m_layout;
    QWidget* m_actions = nullptr;
};

// A local model's row; its controls follow the entry's flags and download.
class LocalModelRow : public QWidget {
    Q_OBJECT
public:
    LocalModelRow(ModelSettingsPtr entry, Settings& settings, QWidget* parent = nullptr);
    const ModelSettingsPtr& entry() const { return m_entry; }

private:
    void refresh();
    void refreshProgress();

    ModelSettingsPtr m_entry;
    Settings& m_settings;
    ModelRowView* m_row;
    QLabel* m_error;
    int m_shownState = -1;
};

// A configured cloud model's row: set active, edit, remove.
class CloudModelRow : public QWidget {
    Q_OBJECT
public:
    CloudModelRow(ModelSettingsPtr entry, Settings& settings, std::function<void()> onEdit, QWidget* parent = nullptr);

private:
    void refresh();

    ModelSettingsPtr m_entry;
    Settings& m_settings;
    std::function<void()> m_onEdit;
    ModelRowView* m_row;
};

} // namespace VoiceConfig
