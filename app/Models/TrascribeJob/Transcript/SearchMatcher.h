#pragma once

#include <QList>
#include <QString>

namespace Model {

// Where a search matches a text, by the transcript's one set of rules: the
// search taken literally, accents ignored on both sides, case ignored unless
// asked, whole words between word boundaries when asked. Ranges are in the
// original text, in text order and never overlapping; a letter's combining
// marks belong to its match. Everything that searches a transcript (the
// count, the segment list's next and previous, the highlights of the rows
// and of the reading view) asks here, so a count means that many stops.
struct SearchMatch {
    qsizetype begin = 0;
    qsizetype end = 0;

    friend bool operator==(const SearchMatch&, const SearchMatch&) = default;
};

QList<SearchMatch> searchMatches(const QString& text, const QString& search, bool matchCase, bool wholeWords);
qsizetype countSearchMatches(const QString& text, const QString& search, bool matchCase, bool wholeWords);
bool containsSearchMatch(const QString& text, const QString& search, bool matchCase, bool wholeWords);

} // namespace Model
