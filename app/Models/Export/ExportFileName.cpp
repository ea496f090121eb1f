#include "Models/Export/ExportFileName.h"

#include <QTextBoundaryFinder>

namespace ExportFiles {

QString cutToBytes(const QString& text, qsizetype bytes)
{
    if (text.toUtf8().size() <= bytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        if (text.left(next).toUtf8().size() > bytes)
            break;
        end = next;
    }
    return text.left(end);
}

namespace {

QString trimmed(QString name)
{
    for (;;) {
        const QString before = name;
        name = name.trimmed();
        while (name.startsWith(u'.'))
            name.remove(0, 1);
        if (name == before)
            return name;
    }
}

} // namespace

QString safeName(const QString& title)
{
    QString name;
    name.reserve(title.size());
    for (const QChar c : title) {
        if (c == u'/' || c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            name.append(u'-');
        else
            name.append(c);
    }
    return trimmed(name);
}

QString suggestedName(const QString& title, const QString& ext)
{
    constexpr qsizetype maxBytes = 255;
    QString name = safeName(title);
    const QString suffix = ext.isEmpty() ? QString() : QStringLiteral(".") + ext;
    name = trimmed(cutToBytes(name, maxBytes - suffix.toUtf8().size()));
    if (name.isEmpty())
        name = QStringLiteral("Transcript");
    return name + suffix;
}

} // namespace ExportFiles
