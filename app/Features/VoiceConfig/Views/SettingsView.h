#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;
class QVBoxLayout;
class SettingsStore;

namespace VoiceConfig {

class Settings;
class VoiceModelsPage;

// The Voice Models page of the settings window: the search row, the local
// models by language group with the recommended filter, the configured
// cloud models, and the sheets that add a cloud model or import a model
// file. Everything shown is worked out from the catalogue at each redraw.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(Settings& settings, SettingsStore& store, QWidget* parent = nullptr);

    VoiceModelsPage& page() const { return *m_page; }
    QLineEdit* searchField() const { return m_search; }

    void openCloudModelSheet();
    void openCustomModelSheet();

private:
    void scheduleRebuild();
    void rebuild();
    QWidget* localSection(QWidget* parent);
    QWidget* cloudSection(QWidget* parent);

    Settings& m_settings;
    VoiceModelsPage* m_page;
    QLineEdit* m_search;
    QToolButton* m_clear;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout;
    bool m_rebuildPending = false;
};

} // namespace VoiceConfig
