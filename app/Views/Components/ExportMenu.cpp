#include "Views/Components/ExportMenu.h"

#include <QKeySequence>
#include <QLabel>
#include <QWidgetAction>

ExportMenu::ExportMenu(ExportMenuModel* model, QWidget* parent)
    : QMenu(parent)
    , m_model(model)
{
    connect(this, &QMenu::aboutToShow, this, &ExportMenu::rebuild);
    rebuild();
}

void ExportMenu::rebuild()
{
    clear();
    // clear() drops the submenus' actions, not the submenus themselves.
    for (QMenu* submenu : findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        submenu->deleteLater();
    if (!m_model)
        return;
    for (const ExportMenuModel::Entry& entry : m_model->entries())
        add(this, entry);
}

void ExportMenu::add(QMenu* menu, const ExportMenuModel::Entry& entry)
{
    using Kind = ExportMenuModel::Entry::Kind;
    switch (entry.kind) {
    case Kind::separator:
        menu->addSeparator();
        return;
    case Kind::header: {
        // A line of text, not a choice.
        auto* label = new QLabel(entry.title, menu);
        label->setTextFormat(Qt::PlainText);
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        label->setFont(font);
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setContentsMargins(12, 4, 12, 2);
        auto* action = new QWidgetAction(menu);
        action->setDefaultWidget(label);
        menu->addAction(action);
        return;
    }
    case Kind::submenu: {
        QMenu* submenu = menu->addMenu(entry.title);
        for (const ExportMenuModel::Entry& child : entry.entries)
            add(submenu, child);
        return;
    }
    case Kind::action: {
        // Titles are data (file and track names): never mnemonics.
        QString title = entry.title;
        title.replace(u'&', QStringLiteral("&&"));
        QAction* action = menu->addAction(title);
        if (!entry.shortcut.isEmpty())
            action->setShortcut(QKeySequence(entry.shortcut));
        connect(action, &QAction::triggered, this, [model = m_model, entry] {
            if (model)
                model->trigger(entry);
        });
        return;
    }
    }
}
