#include "Karvex/OutputFilter.h"

#include <QRegularExpression>

#include <array>

namespace Karvex {

namespace {

// Compiled once; matching through a const expression is safe from any thread.
const std::array<QRegularExpression, 3>& thinkingRegexes()
{
    static const std::array<QRegularExpression, 3> regexes{
        QRegularExpression(QStringLiteral("(?s)<thinking>(.*?)</thinking>")),
        QRegularExpression(QStringLiteral("(?s)<think>(.*?)</think>")),
        QRegularExpression(QStringLiteral("(?s)<reasoning>(.*?)</reasoning>")),
    };
    return regexes;
}

} // namespace

QString OutputFilter::filter(const QString& text, bool filterThinking)
{
    QString cleaned = text;
    if (filterThinking) {
        for (const QRegularExpression& regex : thinkingRegexes())
            cleaned.remove(regex);
    }
    // Unicode white space, next line and the line and paragraph separators.
    return cleaned.trimmed();
}

} // namespace Karvex
