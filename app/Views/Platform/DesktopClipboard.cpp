#include "Views/Platform/DesktopClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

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

bool DesktopClipboard::setImage(const QImage& image)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || image.isNull())
        return false;
    clipboard->clear();
    clipboard->setImage(image);
    return clipboard->image().size() == image.size();
}

} // namespace Views
