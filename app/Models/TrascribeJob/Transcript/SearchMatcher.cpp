/*
 * Finds a search text inside a transcript text after folding both to a form without accents. scan
 * walks the matches in the folded text and reports each to a callback, and the public functions
 * differ mainly in that callback: collect ranges, count, or stop at the first hit. Sharing fold
 * and scan is what keeps ranges and counts in agreement. Only searchMatches needs positions in the
 * original text, so the others skip the origin list.
 */
#include "Models/TrascribeJob/Transcript/SearchMatcher.h"

#include <QRegularExpression>

namespace Model {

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

Folded fold(const QString& text, bool withOrigin = true)
{
    Folded folded;
    folded.text.reserve(text.size());
    if (withOrigin)
        folded.origin.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        // A surrogate pair is normalized whole, since half of one has no decomposition; an
        // unpaired surrogate is taken as a single unit.
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QChar first = text.at(i);
        // Plain ASCII has nothing to decompose: most transcripts are mostly it.
        if (width == 1 && first.unicode() < 0x80) {
            folded.text.append(first);
            if (withOrigin)
                folded.origin.append(i);
            ++i;
            continue;
        }
        const QString decomposed = text.mid(i, width).normalized(QString::NormalizationForm_D);
        for (const QChar c : decomposed) {
            if (isDroppedMark(c))
                continue;
            folded.text.append(c);
            // Every unit of a decomposition points at the start of the character it came from: an
            // é at index 3 leaves one e with origin 3.
            if (withOrigin)
                folded.origin.append(i);
        }
        i += width;
    }
    return folded;
}

QString withoutMarks(const QString& text)
{
    return fold(text, false).text;
}

// Calls `found(begin, end)` with every match in the folded text, in order,
// until it answers false.
template <typename Found>
void scan(const QString& haystack, const QString& needle, bool matchCase, bool wholeWords, Found found)
{
    if (needle.isEmpty())
        return;
    if (wholeWords) {
        // Without Unicode properties, \b would not count letters beyond ASCII as word characters
        // and would find boundaries inside words that contain them.
        QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
        if (!matchCase)
            options |= QRegularExpression::CaseInsensitiveOption;
        const QRegularExpression pattern(
            QStringLiteral("\\b") + QRegularExpression::escape(needle) + QStringLiteral("\\b"), options);
        QRegularExpressionMatchIterator matches = pattern.globalMatch(haystack);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            if (match.capturedLength() > 0 && !found(match.capturedStart(), match.capturedEnd()))
                return;
        }
        return;
    }
    const Qt::CaseSensitivity sensitivity = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = haystack.indexOf(needle, from, sensitivity);
        if (at < 0 || !found(at, at + needle.size()))
            return;
        // Going on after the match keeps ranges from overlapping: aa is found once in aaa and
        // twice in aaaa.
        from = at + needle.size();
    }
}

} // namespace

QList<SearchMatch> searchMatches(const QString& text, const QString& search, bool matchCase, bool wholeWords)
{
    QList<SearchMatch> matches;
    const QString needle = withoutMarks(search);
    if (needle.isEmpty())
        return matches;
    const Folded haystack = fold(text);
    // A match ends where the next kept unit began. Take "Cafe" with a combining accent at index 4
    // and a space at 5: searching cafe matches folded 0 to 4, folded unit 4 is the space with
    // origin 5, so the range is 0 to 5 and takes the accent in. After the last unit the end is the
    // text's size.
    const auto original
        = [&](qsizetype folded) { return folded < haystack.origin.size() ? haystack.origin.at(folded) : text.size(); };
    scan(haystack.text, needle, matchCase, wholeWords, [&](qsizetype begin, qsizetype end) {
        matches.append(SearchMatch{original(begin), original(end)});
        return true;
    });
    return matches;
}

qsizetype countSearchMatches(const QString& text, const QString& search, bool matchCase, bool wholeWords)
{
    const QString needle = withoutMarks(search);
    if (needle.isEmpty())
        return 0;
    qsizetype count = 0;
    scan(withoutMarks(text), needle, matchCase, wholeWords, [&](qsizetype, qsizetype) {
        ++count;
        return true;
    });
    return count;
}

bool containsSearchMatch(const QString& text, const QString& search, bool matchCase, bool wholeWords)
{
    const QString needle = withoutMarks(search);
    bool found = false;
    // An empty needle, such as a search made only of accents, needs no check here: scan returns
    // without calling back and the answer stays false.
    scan(withoutMarks(text), needle, matchCase, wholeWords, [&](qsizetype, qsizetype) {
        found = true;
        return false;
    });
    return found;
}

} // namespace Model
