#include "Models/TranscriptView/SearchHighlight.h"

#include <QRegularExpression>

namespace TranscriptView {

namespace {

bool isDroppedMark(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing;
}

// The text without its accents, and for every kept unit the position in the
// original text it came from.
struct Folded {
    QString text;
    QList<qsizetype> origin;
};

Folded fold(const QString& text)
{
    Folded folded;
    folded.text.reserve(text.size());
    folded.origin.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString decomposed = text.mid(i, width).normalized(QString::NormalizationForm_D);
        for (const QChar c : decomposed) {
            if (isDroppedMark(c))
                continue;
            folded.text.append(c);
            folded.origin.append(i);
        }
        i += width;
    }
    return folded;
}

QString withoutMarks(const QString& text)
{
    QString folded = text.normalized(QString::NormalizationForm_D);
    folded.removeIf(isDroppedMark);
    return folded;
}

} // namespace

QList<HighlightRange> highlightRanges(const QString& text, const QString& search, bool matchCase, bool wholeWords)
{
    QList<HighlightRange> ranges;
    const QString needle = withoutMarks(search);
    if (needle.isEmpty())
        return ranges;
    const Folded haystack = fold(text);
    const auto original = [&](qsizetype folded) {
        return folded < haystack.origin.size() ? haystack.origin.at(folded) : text.size();
    };
    const auto record = [&](qsizetype begin, qsizetype end) {
        ranges.append(HighlightRange{original(begin), original(end)});
    };
    if (wholeWords) {
        QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
        if (!matchCase)
            options |= QRegularExpression::CaseInsensitiveOption;
        const QRegularExpression pattern(
            QStringLiteral("\\b") + QRegularExpression::escape(needle) + QStringLiteral("\\b"), options);
        QRegularExpressionMatchIterator matches = pattern.globalMatch(haystack.text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            if (match.capturedLength() > 0)
                record(match.capturedStart(), match.capturedEnd());
        }
        return ranges;
    }
    const Qt::CaseSensitivity sensitivity = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = haystack.text.indexOf(needle, from, sensitivity);
        if (at < 0)
            break;
        record(at, at + needle.size());
        from = at + needle.size();
    }
    return ranges;
}

} // namespace TranscriptView
