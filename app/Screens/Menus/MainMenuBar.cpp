#include "Screens/Menus/MainMenuBar.h"

#include "Models/Settings/Transcript.h"
#include "Screens/Menus/CommandHandlers.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QWidgetAction>

namespace Menus {

namespace {

QAction* findAction(const QList<QAction*>& actions, Commands::Id id)
{
    for (QAction* action : actions) {
        if (action->property("commandId").toInt() == int(id) && !action->isSeparator() && !action->menu())
            return action;
        if (QMenu* menu = action->menu()) {
            if (QAction* found = findAction(menu->actions(), id))
                return found;
        }
    }
    return nullptr;
}

} // namespace

void fill(QMenu& menu, const QList<Commands::Item>& items, CommandHandlers& handlers)
{
    for (const Commands::Item& item : items) {
        switch (item.kind) {
        case Commands::Item::Kind::separator:
            menu.addSeparator();
            break;
        case Commands::Item::Kind::submenu:
            if (QMenu* made = handlers.makeMenu(item.id, &menu)) {
                made->setTitle(item.title);
                menu.addMenu(made)->setProperty("commandId", int(item.id));
            } else if (item.id == Commands::Id::none) {
                fill(*menu.addMenu(item.title), item.items, handlers);
            }
            break;
        case Commands::Item::Kind::text: {
            QAction* action = menu.addAction(item.title);
            action->setEnabled(false);
            action->setProperty("commandId", int(Commands::Id::none));
            break;
        }
        case Commands::Item::Kind::action: {
            QAction* action = menu.addAction(item.title);
            action->setProperty("commandId", int(item.id));
            if (!item.shortcut.isEmpty())
                action->setShortcut(item.shortcut);
            action->setCheckable(item.checkable);
            action->setChecked(item.checked);
            QObject::connect(action, &QAction::triggered, &handlers, [&handlers, item] { handlers.dispatch(item); });
            break;
        }
        }
    }
}

MainMenuBar::MainMenuBar(
    QMenuBar& bar, FocusSource focus, TranscriptSettings transcript, CommandHandlers& handlers, QObject* parent)
    : QObject(parent)
    , m_bar(&bar)
    , m_focus(std::move(focus))
    , m_transcript(std::move(transcript))
    , m_handlers(handlers)
{
    rebuild();
}

void MainMenuBar::rebuild()
{
    if (!m_bar)
        return;
    const SettingsSections::Transcript* transcript = m_transcript();
    if (!transcript)
        return;
    const QList<QAction*> old = m_bar->actions();
    m_bar->clear();
    for (QAction* action : old) {
        if (QMenu* menu = action->menu())
            menu->deleteLater();
    }
    for (const Commands::Menu& plan : Commands::mainMenus(m_focus(), *transcript)) {
        QMenu* menu = m_bar->addMenu(plan.title);
        menu->setObjectName(plan.title);
        fill(*menu, plan.items, m_handlers);
    }
}

QStringList MainMenuBar::menuTitles() const
{
    QStringList titles;
    if (m_bar) {
        for (QAction* action : m_bar->actions())
            titles.append(action->text());
    }
    return titles;
}

QAction* MainMenuBar::action(Commands::Id id) const
{
    return m_bar ? findAction(m_bar->actions(), id) : nullptr;
}

} // namespace Menus
