#include "Views/Platform/DesktopClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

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

bool DesktopClipboard::setEntries(const QList<Entry>& entries)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || entries.isEmpty())
        return false;
    auto* data = new QMimeData;
    QStringList types;
    for (const Entry& entry : entries) {
        if (entry.mimeType == u"text/plain")
            data->setText(QString::fromUtf8(entry.data));
        else if (entry.mimeType == u"text/html")
            data->setHtml(QString::fromUtf8(entry.data));
        else
            data->setData(entry.mimeType, entry.data);
        types.append(entry.mimeType);
    }
    clipboard->setMimeData(data);
    const QMimeData* taken = clipboard->mimeData();
    if (!taken)
        return false;
    for (const QString& type : types) {
        if (!taken->hasFormat(type))
            return false;
    }
    return true;
}

} // namespace Views
