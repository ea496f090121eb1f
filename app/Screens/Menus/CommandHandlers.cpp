#include "Screens/Menus/CommandHandlers.h"

namespace Menus {

void CommandHandlers::set(Commands::Id id, Handler handler)
{
    m_handlers.insert(id, std::move(handler));
}

void CommandHandlers::setMenu(Commands::Id id, MenuMaker maker)
{
    m_menus.insert(id, std::move(maker));
}

QMenu* CommandHandlers::makeMenu(Commands::Id id, QWidget* parent) const
{
    const auto found = m_menus.constFind(id);
    return found != m_menus.constEnd() && *found ? (*found)(parent) : nullptr;
}

void CommandHandlers::dispatch(const Commands::Item& item)
{
    Q_EMIT dispatched(item.id);
    const auto found = m_handlers.constFind(item.id);
    if (found != m_handlers.constEnd() && *found)
        (*found)(item);
}

} // namespace Menus
