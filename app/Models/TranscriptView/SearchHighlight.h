#pragma once

#include <QList>
#include <QString>

namespace TranscriptView {

// Where a search matches a segment's text, by the transcript's own rules:
// accents ignored on both sides, case ignored unless asked, whole words
// between word boundaries when asked, the search taken literally. Ranges are
// in the original text, in text order and never overlapping; a letter's
// combining marks belong to its match.
struct HighlightRange {
    qsizetype begin = 0;
    qsizetype end = 0;

    friend bool operator==(const HighlightRange&, const HighlightRange&) = default;
};

QList<HighlightRange> highlightRanges(const QString& text, const QString& search, bool matchCase, bool wholeWords);

} // namespace TranscriptView
