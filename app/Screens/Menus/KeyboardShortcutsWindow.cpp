#include "Screens/Menus/KeyboardShortcutsWindow.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QShortcut>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace Menus {

KeyboardShortcutsWindow::KeyboardShortcutsWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_model(new QStandardItemModel(this))
    , m_list(new QTreeView(this))
{
    setObjectName(QStringLiteral("keyboardShortcutsWindow"));
    setWindowTitle(tr("Keyboard Shortcuts"));
    m_model->setHorizontalHeaderLabels({tr("Command"), tr("Shortcut")});
    m_list->setObjectName(QStringLiteral("ShortcutList"));
    m_list->setAccessibleName(tr("Keyboard shortcuts"));
    m_list->setModel(m_model);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setUniformRowHeights(true);
    m_list->setAlternatingRowColors(true);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(m_list);
    resize(440, 520);
    // A window with nothing to confirm closes on Escape, as a dialog does.
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
}

void KeyboardShortcutsWindow::present(const QList<Commands::Shortcut>& shortcuts)
{
    m_model->removeRows(0, m_model->rowCount());
    QStandardItem* group = nullptr;
    for (const Commands::Shortcut& shortcut : shortcuts) {
        if (!group || group->text() != shortcut.menu) {
            group = new QStandardItem(shortcut.menu);
            QFont bold = group->font();
            bold.setBold(true);
            group->setFont(bold);
            m_model->appendRow({group, new QStandardItem});
        }
        auto* keys = new QStandardItem(shortcut.keys.toString(QKeySequence::NativeText));
        keys->setData(QVariant::fromValue(shortcut.keys), Qt::UserRole);
        group->appendRow({new QStandardItem(shortcut.title), keys});
    }
    m_list->expandAll();

    if (!isVisible()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    show();
    raise();
    activateWindow();
}

} // namespace Menus
