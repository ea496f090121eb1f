#pragma once

#include "Features/Integrations/Models/PagePresenter.h"
#include "Features/Integrations/Views/IntegrationConfigurationDialog.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace Integrations {

class Settings;

// The settings window's "Integrations" page: automatic sending, the title
// format and payload, then the configured providers (or a placeholder) with
// the menus that add one; the sheets that add and edit them. A thin view
// over `PagePresenter`.
class IntegrationsSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit IntegrationsSettingsView(
        Settings& settings, QWidget* parent = nullptr, IntegrationConfigurationDialog::Services services = {});

    PagePresenter& presenter() const { return *m_presenter; }

private:
    void scheduleRebuild();
    void rebuild();
    void refreshChoices();
    // A menu of `providers` whose items open their add sheets.
    QMenu* addMenu(const QList<Provider>& providers, QWidget* parent);
    QWidget* placeholder(const QList<Provider>& offered, QWidget* parent);
    void open(Provider provider);

    PagePresenter* m_presenter;
    IntegrationConfigurationDialog::Services m_services;
    QComboBox* m_titleFormat;
    QLabel* m_example;
    QComboBox* m_payload;
    QToolButton* m_add;
    QVBoxLayout* m_listLayout;
    QWidget* m_list = nullptr;
    bool m_rebuildPending = false;
};

} // namespace Integrations
