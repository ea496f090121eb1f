#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace Dorvel::Characters {

// Tab and the space separators (Unicode category Zs).
bool isBlank(char32_t c);
// Line feed, vertical tab, form feed, carriage return, U+0085, U+2028, U+2029.
bool isLineBreak(char32_t c);

QStringView trimmedBlanks(QStringView text);
QStringView trimmedLineBreaks(QStringView text);
QStringView trimmedBlanksAndLineBreaks(QStringView text);

// Counts in user-perceived characters (extended grapheme clusters).
qsizetype count(const QString& text);
// The user-perceived characters of `text`, in order, as views into it.
QList<QStringView> split(const QString& text);

} // namespace Dorvel::Characters
