/*
 * Draws the model button's face and fills its menu, both read from the shared m_selectors.
 * Choosing an entry hands the configuration back to m_selectors instead of changing the button
 * here. With no configuration the menu shrinks to one entry that opens the model settings;
 * otherwise it lists cloud and then local sections, followed by the entry for managing them.
 */
#include "Features/Summarization/Views/LLMModelSelectorView.h"

#include "Features/Summarization/Views/ModelConfigurationRow.h"
#include "Models/Menus/MenuEntry.h"
#include "Views/Components/SettingsButton.h"
#include "Views/Styles/Symbols.h"

#include <QActionGroup>
#include <QMenu>

namespace Summarization {

LLMModelSelectorView::LLMModelSelectorView(::Settings& settings, QWidget* parent)
    : SelectorMenuButton(settings, QStringLiteral("LLMModelSelector"), parent)
{
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize({16, 16});
    setAccessibleName(tr("Summary model"));
    // Called from this constructor's body, where virtual calls already reach updateFace() and
    // fill() of this class; inside the base constructor they would not.
    start(settings);
}

void LLMModelSelectorView::updateFace()
{
    const SummarySelectors::ModelLabel label = m_selectors.modelLabel();
    setIcon(label.provider ? providerMark(*label.provider) : Styles::symbolIcon(QStringLiteral("sparkles"), style()));
    // The face paints its text as it is; only menu entries double "&".
    setText(label.title);
    setToolTip(label.title);
    setAccessibleDescription(label.title);
}

void LLMModelSelectorView::fill(QMenu& menu)
{
    const QIcon gear = Styles::symbolIcon(QStringLiteral("gearshape"), style());
    SummarySelectors* selectors = &m_selectors;
    // Returns early, so an empty setup gets neither section headers nor the manage entry.
    if (!m_selectors.hasConfigurations()) {
        QAction* add = SettingsButton::makeAction(
            tr("Add Intelligence Model"), gear, [selectors] { selectors->openModelSettings(); }, &menu);
        add->setObjectName(QStringLiteral("AddIntelligenceModel"));
        menu.addAction(add);
        return;
    }
    // One group spans the cloud and the local sections, so checking a model in one clears the
    // check in the other. The menu owns it.
    auto* group = new QActionGroup(&menu);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (const QList<ModelSection>& kind : {m_selectors.cloudModelSections(), m_selectors.localModelSections()}) {
        for (const ModelSection& section : kind) {
            // Themed icons tell cloud from local headers: no font has a
            // glyph for a private-use mark.
            const QString mark = section.isLocal ? QStringLiteral("computer") : QStringLiteral("network-server");
            menu.addSection(QIcon::fromTheme(mark), section.title);
            for (const ModelConfiguration& configuration : section.configs) {
                QAction* action = menu.addAction(TranscriptView::menuText(configuration.shownName()));
                action->setCheckable(true);
                action->setChecked(m_selectors.isActive(configuration));
                action->setActionGroup(group);
                // The configuration is captured by value: the lists being looped over are
                // temporaries, gone by the time the user picks an entry.
                connect(action, &QAction::triggered, this, [selectors, configuration](bool on) {
                    // The active model stays chosen; it is only ever replaced.
                    if (on)
                        selectors->selectConfiguration(configuration);
                });
            }
        }
    }
    menu.addSeparator();
    QAction* manage = SettingsButton::makeAction(
        tr("Manage Models"), gear, [selectors] { selectors->openModelSettings(); }, &menu);
    manage->setObjectName(QStringLiteral("ManageModels"));
    menu.addAction(manage);
}

} // namespace Summarization
