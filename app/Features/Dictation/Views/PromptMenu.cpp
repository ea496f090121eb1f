#include "Features/Dictation/Views/PromptMenu.h"

#include "Features/Dictation/Models/PromptMenuModel.h"
#include "Features/Prompts/Models/PromptColor.h"
#include "Features/Prompts/Views/PromptIconView.h"
#include "Views/Components/SettingsButton.h"
#include "Views/Styles/Symbols.h"

#include <QActionGroup>

namespace Dictation::Views {

PromptMenu::PromptMenu(Models::PromptMenuModel* model, QWidget* parent)
    : QMenu(parent)
    , m_model(model)
{
    if (!m_model->parent())
        m_model->setParent(this);
    setTitle(tr("Dictation mode"));
    connect(this, &QMenu::aboutToShow, m_model, &Models::PromptMenuModel::load);
    connect(m_model, &Models::PromptMenuModel::changed, this, &PromptMenu::rebuild);
    // The first load waits for the first opening (the tray's menu opening
    // loads too): the library is not read at start-up.
    rebuild();
}

void PromptMenu::rebuild()
{
    // A choice rebuilds the menu from inside the chosen item's signal: the
    // old items go later.
    for (QAction* action : actions()) {
        removeAction(action);
        if (action->parent() == this)
            action->deleteLater();
    }
    for (QActionGroup* group : findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly))
        group->deleteLater();

    if (m_model->prompts().isEmpty()) {
        QAction* none = addAction(tr("No prompts"));
        none->setEnabled(false);
    } else {
        auto* group = new QActionGroup(this);
        group->setExclusive(true);
        const std::optional<QUuid> checked = m_model->checkedPromptId();
        const auto choice = [this, group, &checked](const QString& text, const QIcon& icon, std::optional<QUuid> id) {
            QAction* action = addAction(icon, text);
            action->setCheckable(true);
            action->setChecked(id == checked);
            action->setActionGroup(group);
            connect(action, &QAction::triggered, m_model, [model = m_model, id] { model->choose(id); });
        };
        choice(tr("None"), QIcon(), std::nullopt);
        addSeparator();
        for (const Prompts::Prompt& prompt : m_model->prompts()) {
            const Prompts::PromptColor color
                = Prompts::PromptColor::fromRawValue(prompt.iconColor).value_or(Prompts::PromptColor::blue);
            choice(Models::PromptMenuModel::menuText(prompt.title),
                Prompts::PromptIconView::makeIcon(prompt.icon, color, 14, 18), prompt.id);
        }
    }
    addSeparator();
    Models::PromptMenuModel* model = m_model;
    addAction(SettingsButton::makeAction(
        tr("Manage Prompts"), Styles::symbolIcon(QStringLiteral("gear"), style()), [model] { model->manage(); }, this));
}

} // namespace Dictation::Views
