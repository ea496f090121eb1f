#pragma once

#include <QList>
#include <QObject>

class QAction;

namespace Menus {

// Items a feature puts into the tray's menu, as a group of their own above
// Settings. The section owns its actions; the tray shows them again each
// time the section says they changed.
class TraySection : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The items to show now, in order.
    virtual QList<QAction*> actions() const = 0;
    // The tray's menu is about to open.
    virtual void aboutToShow() { }

Q_SIGNALS:
    void changed();
};

} // namespace Menus
