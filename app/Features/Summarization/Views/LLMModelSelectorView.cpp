#include "Features/Summarization/Views/LLMModelSelectorView.h"

#include "Features/Summarization/Views/ModelConfigurationRow.h"
#include "Models/TranscriptView/MenuEntry.h"
#include "Views/Components/SettingsButton.h"
#include "Views/Styles/Symbols.h"

#include <QActionGroup>
#include <QMenu>

namespace Summarization {

LLMModelSelectorView::LLMModelSelectorView(::Settings& settings, QWidget* parent)
    : Styles::StyledMenuButton(QString(), Styles::CustomToolbarMenuStyle2{}, parent)
    , m_selectors(settings)
    , m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("LLMModelSelector"));
    m_menu->setObjectName(QStringLiteral("LLMModelSelectorMenu"));
    setMenu(m_menu);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize({16, 16});
    connect(m_menu, &QMenu::aboutToShow, this, &LLMModelSelectorView::rebuildMenu);
    SummarySelectors::followSettings(settings, this, [this] { updateFace(); });
    updateFace();
    rebuildMenu();
}

void LLMModelSelectorView::updateFace()
{
    const SummarySelectors::ModelLabel label = m_selectors.modelLabel();
    setIcon(label.provider ? providerMark(*label.provider) : Styles::symbolIcon(QStringLiteral("sparkles"), style()));
    // The face paints its text as it is; only menu entries double "&".
    setText(label.title);
    setToolTip(label.title);
    setAccessibleName(QStringLiteral("Summary model"));
    setAccessibleDescription(label.title);
    updateGeometry();
}

void LLMModelSelectorView::rebuildMenu()
{
    m_menu->clear();
    const QIcon gear = Styles::symbolIcon(QStringLiteral("gearshape"), style());
    SummarySelectors* selectors = &m_selectors;
    if (!m_selectors.hasConfigurations()) {
        QAction* add = SettingsButton::makeAction(
            tr("Add Intelligence Model"), gear, [selectors] { selectors->openModelSettings(); }, m_menu);
        add->setObjectName(QStringLiteral("AddIntelligenceModel"));
        m_menu->addAction(add);
        return;
    }
    auto* group = new QActionGroup(m_menu);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (const QList<ModelSection>& kind : {m_selectors.cloudModelSections(), m_selectors.localModelSections()}) {
        for (const ModelSection& section : kind) {
            // The header's marks are our themed icons: no font draws the
            // private-use characters the headers once carried.
            m_menu->addSection(QIcon::fromTheme(section.isLocal ? QStringLiteral("computer")
                                                                : QStringLiteral("network-server")),
                section.title);
            for (const ModelConfiguration& configuration : section.configs) {
                QAction* action = m_menu->addAction(TranscriptView::menuText(configuration.shownName()));
                action->setCheckable(true);
                action->setChecked(m_selectors.isActive(configuration));
                action->setActionGroup(group);
                connect(action, &QAction::triggered, this, [selectors, configuration](bool on) {
                    // The active model stays chosen; it is only ever replaced.
                    if (on)
                        selectors->selectConfiguration(configuration);
                });
            }
        }
    }
    m_menu->addSeparator();
    QAction* manage = SettingsButton::makeAction(
        tr("Manage Models"), gear, [selectors] { selectors->openModelSettings(); }, m_menu);
    manage->setObjectName(QStringLiteral("ManageModels"));
    m_menu->addAction(manage);
}

} // namespace Summarization
