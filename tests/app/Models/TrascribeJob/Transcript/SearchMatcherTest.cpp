#include "Models/TrascribeJob/Transcript/SearchMatcher.h"

#include <gtest/gtest.h>

using Model::SearchMatch;

TEST(SearchMatcher, MarksNonOverlappingMatchesInTheOriginalText)
{
    struct Case {
        QString text;
        const char* search;
        bool matchCase;
        bool wholeWords;
        QList<SearchMatch> ranges;
    };
    const QString decomposed = QStringLiteral("Re\u0301sume\u0301 here");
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
    for (const Case& c : cases) {
        const QString search = QString::fromUtf8(c.search);
        EXPECT_EQ(Model::searchMatches(c.text, search, c.matchCase, c.wholeWords), c.ranges)
            << c.text.toStdString() << " / " << c.search;
        EXPECT_EQ(Model::containsSearchMatch(c.text, search, c.matchCase, c.wholeWords), !c.ranges.isEmpty());
    }
}

// The search field's count: what a query counts is what the list and the
// reading view step through.
TEST(SearchMatcher, CountsWhatTheNavigationStepsThrough)
{
    struct Case {
        const char* text;
        const char* search;
        bool matchCase;
        bool wholeWords;
        qsizetype count;
    };
    const Case cases[] = {
        {"aaaa", "aa", false, false, 2},
        {"aaa", "aa", false, false, 1},
        {"The end.", "the", false, false, 1},
        {"The end.", "the", true, false, 0},
        // Accents are ignored in both modes, whole words included.
        {"un café noir", "cafe", false, false, 1},
        {"un café noir", "cafe", false, true, 1},
        {"un cafe noir", "café", false, true, 1},
        {"the cat in the category", "cat", false, true, 1},
        {"the cat in the category", "cat", false, false, 2},
        // Taken literally; ending in a non-word character it needs a word
        // character after it to stand at a word boundary.
        {"we use c++ here", "c++", false, true, 0},
        {"we use c++x here", "c++", false, true, 1},
        {"we use cx here", "c++", false, false, 0},
        {"anything", "", false, false, 0},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString search = QString::fromUtf8(c.search);
        EXPECT_EQ(Model::countSearchMatches(text, search, c.matchCase, c.wholeWords), c.count)
            << c.text << " / " << c.search;
        EXPECT_EQ(Model::searchMatches(text, search, c.matchCase, c.wholeWords).size(), c.count);
    }
}
