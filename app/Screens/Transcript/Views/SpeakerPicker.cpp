#include "Screens/Transcript/Views/SpeakerPicker.h"

#include "Screens/Transcript/Models/SegmentMenus.h"
#include "Views/Styles/Symbols.h"

#include <QMenu>

namespace TranscriptView {

void fillMenu(QMenu& menu, const QList<MenuEntry>& entries)
{
    for (const MenuEntry& entry : entries) {
        switch (entry.kind) {
        case MenuEntry::Kind::separator:
            menu.addSeparator();
            break;
        case MenuEntry::Kind::submenu: {
            QMenu* child = menu.addMenu(entry.text);
            if (!entry.icon.isEmpty())
                child->setIcon(Styles::symbolIcon(entry.icon, menu.style()));
            fillMenu(*child, entry.children);
            break;
        }
        case MenuEntry::Kind::action: {
            QAction* action = menu.addAction(entry.text);
            if (!entry.icon.isEmpty())
                action->setIcon(Styles::symbolIcon(entry.icon, menu.style()));
            action->setShortcut(entry.shortcut);
            action->setShortcutVisibleInContextMenu(true);
            action->setEnabled(entry.enabled);
            const std::function<void()> run = entry.run;
            QObject::connect(action, &QAction::triggered, &menu, [run] {
                if (run)
                    run();
            });
            break;
        }
        }
    }
}

namespace SpeakerPicker {

void fill(QMenu& menu, const QList<Model::TagPtr>& tags, const std::function<void(const Model::TagPtr&)>& onSelect)
{
    fillMenu(menu, SegmentMenus::speakerPicker(tags, onSelect));
}

} // namespace SpeakerPicker

} // namespace TranscriptView
