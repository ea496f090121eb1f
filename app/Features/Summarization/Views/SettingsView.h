#pragma once

#include "Features/Summarization/Models/ModelConfigDialogState.h"
#include "Features/Summarization/Models/ModelsPagePresenter.h"

#include <QWidget>

class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace Dictation::Models {
class Settings;
}

namespace Summarization {

class Settings;

// The settings window's "Intelligence Models" page: the filter row, then the
// local and cloud sections of configured language models, and the sheets
// that add and edit them. A thin view over `ModelsPagePresenter`.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(Settings& settings, Dictation::Models::Settings& dictation, QWidget* parent = nullptr,
        ModelConfigDialogState::Services services = {});

    ModelsPagePresenter& presenter() const { return *m_presenter; }

private:
    void scheduleRebuild();
    void rebuild();
    QWidget* section(const ModelsPagePresenter::Section& shown, QWidget* parent);
    void openAdd(ModelConfigDialogState::ConfigurationType type);
    void openEdit(const QUuid& id);
    // Removes the configuration once the user says so: it cannot be undone.
    void confirmRemove(const QUuid& id, const QString& title);

    ModelsPagePresenter* m_presenter;
    ModelConfigDialogState::Services m_services;
    QLineEdit* m_filter;
    QToolButton* m_clear;
    QVBoxLayout* m_contentLayout = nullptr;
    QWidget* m_content = nullptr;
    bool m_rebuildPending = false;
};

} // namespace Summarization
