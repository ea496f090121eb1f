#include "Views/Platform/DesktopClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace Views {

bool DesktopClipboard::setText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->clear();
    clipboard->setText(text);
    // The desktop may refuse the ownership; reading back tells.
    return clipboard->text() == text;
}

} // namespace Views
