/*
 * Runs highlightRanges over a table of texts and searches and compares the ranges it returns, each
 * a start and an end one past the last UTF-16 unit. The rows cover accents, case, whole words and
 * a dot that stands for itself.
 */
#include "Models/TranscriptView/SearchHighlight.h"

#include <gtest/gtest.h>

using TranscriptView::HighlightRange;
using TranscriptView::highlightRanges;

TEST(SearchHighlight, MarksNonOverlappingMatchesInTheOriginalText)
{
    struct Case {
        QString text;
        const char* search;
        bool matchCase;
        bool wholeWords;
        QList<HighlightRange> ranges;
    };
    const QString decomposed = QStringLiteral("Re\u0301sume\u0301 here");
    // In "banana" the second "ana" starts at 3, inside the match from 1 to 4, and is skipped. In
    // the last row the emoji takes units 2 and 3, so the accented letter is at 4.
    const Case cases[] = {
        {QStringLiteral("banana"), "ana", false, false, {{1, 4}}},
        {QStringLiteral("Résumé"), "resume", false, false, {{0, 6}}},
        // The marks stay with their letters: the match covers all eight units.
        {decomposed, "resume", false, false, {{0, 8}}},
        {QStringLiteral("a.b axb"), "a.b", false, true, {{0, 3}}},
        {QStringLiteral("axb"), "a.b", false, true, {}},
        {QStringLiteral("Hello hello"), "hello", true, false, {{6, 11}}},
        {QStringLiteral("Hello hello"), "hello", false, false, {{0, 5}, {6, 11}}},
        {QStringLiteral("cat concatenate"), "cat", false, true, {{0, 3}}},
        {QStringLiteral("anything"), "", false, false, {}},
        {QStringLiteral("x 😀é y"), "e", false, false, {{4, 5}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(highlightRanges(c.text, QString::fromUtf8(c.search), c.matchCase, c.wholeWords), c.ranges)
            << c.text.toStdString() << " / " << c.search;
}
