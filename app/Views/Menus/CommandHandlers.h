#pragma once

#include "Models/Main/Commands.h"

#include <QHash>
#include <QObject>

#include <functional>

namespace Menus {

// What each command does: one handler per command id, installed by the
// application and replaceable (tests). Main thread.
class CommandHandlers : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const Commands::Item&)>;

    using QObject::QObject;

    void set(Commands::Id id, Handler handler);
    bool has(Commands::Id id) const { return m_handlers.contains(id); }

    // Runs the command's handler; a command without one does nothing.
    void dispatch(const Commands::Item& item);

Q_SIGNALS:
    void dispatched(Commands::Id id);

private:
    QHash<Commands::Id, Handler> m_handlers;
};

} // namespace Menus
