#include "Views/Platform/DesktopClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace Views {

namespace {

// Qt's own in-process image form, made from the real image forms; putting
// it back by bytes would offer other applications nothing they read.
bool isDerivedForm(const QString& format)
{
    return format.startsWith(u"application/x-qt-");
}

} // namespace

DesktopClipboard::DesktopClipboard()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        QObject::connect(clipboard, &QClipboard::changed, m_context.get(), [this](QClipboard::Mode mode) {
            if (mode == QClipboard::Clipboard)
                ++m_changes;
        });
    }
}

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
        if (types.contains(entry.mimeType))
            continue;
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

QList<Clipboard::Entry> DesktopClipboard::snapshot() const
{
    QList<Entry> entries;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data)
        return entries;
    for (const QString& format : data->formats()) {
        if (isDerivedForm(format))
            continue;
        bool seen = false;
        for (const Entry& entry : entries)
            seen = seen || entry.mimeType == format;
        if (seen)
            continue;
        const QByteArray bytes = data->data(format);
        if (!bytes.isEmpty())
            entries.append({format, bytes});
    }
    return entries;
}

void DesktopClipboard::clear()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->clear();
}

QString DesktopClipboard::text() const
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}

} // namespace Views
