#pragma once

#include "Screens/Main/Models/Commands.h"

#include <QWidget>

class QStandardItemModel;
class QTreeView;

namespace Menus {

// Help > Keyboard Shortcuts: the menu bar's keys, grouped by menu, in a
// window of the application's own (nothing is fetched), made once and shown
// again.
class KeyboardShortcutsWindow : public QWidget {
    Q_OBJECT

public:
    explicit KeyboardShortcutsWindow(QWidget* parent = nullptr);

    // Lists `shortcuts` (replacing what was listed), then shows the window,
    // brings it to the front and gives it the focus.
    void present(const QList<Commands::Shortcut>& shortcuts);

    QTreeView* list() const { return m_list; }

private:
    QStandardItemModel* m_model;
    QTreeView* m_list;
};

} // namespace Menus
