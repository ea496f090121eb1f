/*
 * Classifies blanks and line breaks, trims text by those classes and cuts it into grapheme
 * clusters. The trimming functions share one template and return views into the caller's text, so
 * that text must outlive them. Counting and splitting walk the same boundaries, so a split yields
 * as many views as the count reports.
 */
#include "Characters.h"

#include <QChar>
#include <QTextBoundaryFinder>

namespace Dorvel::Characters {

bool isBlank(char32_t c)
{
    return c == u'\t' || QChar::category(c) == QChar::Separator_Space;
}

bool isLineBreak(char32_t c)
{
    switch (c) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

namespace {

// Every character of both sets lies in the BMP, so single UTF-16 units can be
// tested; a surrogate never matches.
template <typename Predicate> QStringView trimmed(QStringView text, Predicate matches)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && matches(text[begin].unicode()))
        ++begin;
    // Testing against begin stops a text made up of matches where the first loop ended, which
    // gives an empty view and not a negative length.
    while (end > begin && matches(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace

QStringView trimmedBlanks(QStringView text)
{
    return trimmed(text, isBlank);
}

QStringView trimmedLineBreaks(QStringView text)
{
    return trimmed(text, isLineBreak);
}

QStringView trimmedBlanksAndLineBreaks(QStringView text)
{
    // Mixed edges need one pass over both classes: trimming blanks and then line breaks would turn
    // " \n a" into " a".
    return trimmed(text, [](char32_t c) { return isBlank(c) || isLineBreak(c); });
}

qsizetype count(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype characters = 0;
    // The finder starts at 0, so each boundary it reports closes one character: "e" plus a
    // combining accent is two UTF-16 units but counts as 1.
    while (finder.toNextBoundary() != -1)
        ++characters;
    return characters;
}

QList<QStringView> split(const QString& text)
{
    QList<QStringView> characters;
    if (text.isEmpty())
        return characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        characters.append(QStringView(text).sliced(start, end - start));
        start = end;
    }
    return characters;
}

} // namespace Dorvel::Characters
