#pragma once

#include "Features/Integrations/Models/ConfigurationController.h"
#include "Features/Integrations/Models/NotionPagePicker.h"
#include "Features/Integrations/Views/ProviderForms.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class Sheet;

namespace Integrations {

class Settings;

// What a configuration sheet talks to; the shared ones when left empty.
struct SheetServices {
    Service* service = nullptr;
    ConfigurationController::Scheduler scheduler;
    NotionPagePicker::Fetch fetchPages;
    // Web pages open in the browser (http and https only).
    UrlOpener openUrl;
};

// The sheet's content that adds or edits one provider: its form, then Test,
// Cancel and Done and the test's result line. A thin view over
// `ConfigurationController`.
class IntegrationConfigurationDialog : public QWidget {
    Q_OBJECT
public:
    using Services = SheetServices;

    // Takes `sheet` as a child.
    IntegrationConfigurationDialog(ConfigurationController* sheet, const Services& services, QWidget* parent = nullptr);

    ConfigurationController& controller() const { return *m_sheet; }
    ProviderForm& form() const { return *m_form; }

    // The sheet of `provider`, 450 wide, loaded and deleted when it closes;
    // open it with `open()`.
    static Sheet* makeSheet(Provider provider, Settings& settings, QWidget* parent, const Services& services = {});

private:
    void refresh();

    ConfigurationController* m_sheet;
    ProviderForm* m_form;
    QPushButton* m_test;
    QProgressBar* m_testing;
    QPushButton* m_done;
    QLabel* m_result;
    QLabel* m_saveError;
};

} // namespace Integrations
