#pragma once

#include "Screens/Main/Models/Commands.h"

#include <QHash>
#include <QObject>

#include <functional>

class QMenu;
class QWidget;

namespace Menus {

// What each command does: one handler per command id, installed by the
// application and replaceable (tests). Main thread.
class CommandHandlers : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const Commands::Item&)>;
    // Makes the content of a submenu whose entries the command's feature
    // owns; nothing when there is none to show now.
    using MenuMaker = std::function<QMenu*(QWidget* parent)>;

    using QObject::QObject;

    void set(Commands::Id id, Handler handler);
    bool has(Commands::Id id) const { return m_handlers.contains(id) || m_menus.contains(id); }

    void setMenu(Commands::Id id, MenuMaker maker);
    // The submenu of `id` made by its maker, owned by `parent`; nothing
    // without a maker.
    QMenu* makeMenu(Commands::Id id, QWidget* parent) const;

    // Runs the command's handler; a command without one does nothing.
    void dispatch(const Commands::Item& item);

Q_SIGNALS:
    void dispatched(Commands::Id id);

private:
    QHash<Commands::Id, Handler> m_handlers;
    QHash<Commands::Id, MenuMaker> m_menus;
};

} // namespace Menus
