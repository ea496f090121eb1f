#include "Views/Platform/MessageBoxTitles.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>

namespace Views {

MessageBoxTitles::MessageBoxTitles(QObject* parent)
    : QObject(parent)
{
}

void MessageBoxTitles::retitle(QMessageBox& box)
{
    const QString name = QApplication::applicationDisplayName();
    const QString title = box.windowTitle().trimmed();
    if (title.isEmpty() || title == name) {
        box.setWindowTitle(name);
        return;
    }
    box.setWindowTitle(name);
    // A reader still announces the box by what it asks.
    if (box.accessibleName().isEmpty())
        box.setAccessibleName(title);
    const QString text = box.text();
    if (text.contains(title))
        return;
    if (text.trimmed().isEmpty()) {
        box.setText(title);
    } else if (box.informativeText().isEmpty()) {
        // The title in the box's main line, what it said under it.
        box.setInformativeText(text);
        box.setText(title);
    }
    // A box with a message and a second line says it all without its title.
}

bool MessageBoxTitles::eventFilter(QObject* watched, QEvent* event)
{
    // Before the box's own show, which sizes it to its texts.
    if (event->type() == QEvent::Show) {
        if (auto* box = qobject_cast<QMessageBox*>(watched))
            retitle(*box);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Views
