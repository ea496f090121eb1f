#include "Features/Dictation/Views/TrayItems.h"

#include "Features/Dictation/Models/PromptMenuModel.h"
#include "Models/Settings/Dictation/Settings.h"
#include "Features/Dictation/Views/HistoryPanel.h"
#include "Features/Dictation/Views/PromptMenu.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Analytics/UsageSignal.h"

#include <QAction>
#include <QPointer>
#include <QTimer>

namespace Dictation::Views {

TrayItems::TrayItems(::Settings& settings, std::unique_ptr<PromptMenu> prompts, MakePanel makePanel, QObject* parent)
    : Menus::TraySection(parent)
    , m_settings(settings)
    , m_prompts(std::move(prompts))
    , m_makePanel(std::move(makePanel))
    , m_enable(new QAction(tr("Enable Dictation"), this))
    , m_history(new QAction(tr("Dictation history"), this))
{
    // The setter sends the usage signal; the page is chosen, the settings
    // window is not opened.
    connect(m_enable, &QAction::triggered, this, [this] {
        m_settings.dictation()->setIsEnabled(true);
        m_settings.setSection(SettingsSection::dictation);
    });
    connect(m_history, &QAction::triggered, this, &TrayItems::showHistory);
    connect(&m_settings, &::Settings::dictationChanged, this, [this] {
        followDictationSettings();
        Q_EMIT changed();
    });
    followDictationSettings();
}

TrayItems::~TrayItems() = default;

void TrayItems::followDictationSettings()
{
    disconnect(m_enabledWatch);
    if (Models::Settings* dictation = m_settings.dictation())
        m_enabledWatch = connect(dictation, &Models::Settings::isEnabledChanged, this, &TrayItems::changed);
}

QList<QAction*> TrayItems::actions() const
{
    if (!m_settings.dictation()->isEnabled())
        return {m_enable};
    return {m_history, m_prompts->menuAction()};
}

void TrayItems::aboutToShow()
{
    m_prompts->model()->load();
}

void TrayItems::showHistory()
{
    if (!m_panel)
        m_panel = m_makePanel();
    if (!m_panel)
        return;
    m_panel->present();
    QTimer::singleShot(raiseAgainMs, m_panel.get(), [panel = QPointer<HistoryPanel>(m_panel.get())] {
        if (panel && panel->isVisible())
            panel->raise();
    });
    UsageSignal::send("App_MenuBar_DictationHistory_clicked");
}

} // namespace Dictation::Views
