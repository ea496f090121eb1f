/*
 * Checks the parts behind the reading view: which face it shows, the last usable content width,
 * the plan that turns one laid-out text into another, and the number of search matches. The first
 * three are tested with plain values and need no transcript. The match count is tested on a
 * transcript opened through the fixture, where each change of text, search or option has to reach
 * the count and its signal.
 */
#include "SegmentListFixture.h"

#include "Screens/Transcript/Models/CellPatch.h"
#include "Screens/Transcript/Models/ReadingFace.h"
#include "Screens/Transcript/Models/SearchMatchCount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace TranscriptView;
using Stage = Model::TranscribeStatus::Stage;
using Dorvel::TextCell;

namespace {

TEST(ReadingFace, PlaceholderUntilThereIsSomethingToRead)
{
    struct Case {
        Stage stage;
        bool cellsEmpty;
        bool justify;
        ReadingFace face;
    };
    // With no job or while transcoding, the placeholder wins even when there are cells. While
    // transcripting, the first cell makes the difference. In the later stages an empty text is no
    // obstacle, and justify alone picks between the two readable faces.
    const Case cases[] = {
        {Stage::none, false, true, ReadingFace::placeholder},
        {Stage::transcoding, false, true, ReadingFace::placeholder},
        {Stage::transcripting, true, true, ReadingFace::placeholder},
        {Stage::transcripting, false, true, ReadingFace::justified},
        // A finished job without text reads as an empty text.
        {Stage::done, true, true, ReadingFace::justified},
        {Stage::detectingSpeakers, true, true, ReadingFace::justified},
        {Stage::cancelled, true, true, ReadingFace::justified},
        {Stage::failed, true, true, ReadingFace::justified},
        {Stage::done, false, false, ReadingFace::plain},
        {Stage::transcoding, false, false, ReadingFace::placeholder},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseReadingFace(c.stage, c.cellsEmpty, c.justify), c.face)
            << int(c.stage) << c.cellsEmpty << c.justify;
}

TEST(ReadingFace, ContentWidthKeepsTheLastFiniteReport)
{
    ContentWidth width;
    // Before the first report the width is infinite, so a reader of value() has to cope with an
    // unbounded width.
    EXPECT_TRUE(std::isinf(width.value()));
    EXPECT_FALSE(width.report(std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(width.report(300));
    // report() answers whether the kept width changed. NaN is refused and leaves 300 in place,
    // which is why the same 300 on the next line is no change, while 280 is.
    EXPECT_FALSE(width.report(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(width.report(300));
    EXPECT_TRUE(width.report(280));
    EXPECT_EQ(width.value(), 280);
}

// Ids equal the index and the text depends on the index alone, so two lists of different length
// agree on every paragraph they share. That makes paragraphs(11) a pure append to paragraphs(10).
QList<TextCell> paragraphs(qsizetype count)
{
    QList<TextCell> cells;
    for (qsizetype i = 0; i < count; ++i)
        cells.append({i, QStringLiteral("Paragraph %1.").arg(i)});
    return cells;
}

TEST(CellPatch, LaysOutEveryParagraphWithItsLineBreakAndOneMore)
{
    EXPECT_EQ(CellPatch::layout({{0, QStringLiteral("A")}, {1, QStringLiteral("B")}, {2, QStringLiteral("C")}}),
        QStringLiteral("A\nB\nC\n\n"));
    // No paragraphs still give two breaks, the same text that a single empty paragraph would give.
    EXPECT_EQ(CellPatch::layout({}), QStringLiteral("\n\n"));
}

TEST(CellPatch, EditsInPlaceOnlyWhatItCanPlaceExactly)
{
    using Kind = CellPatch::Kind;
    QList<TextCell> edited = paragraphs(10);
    edited[3].value = QStringLiteral("Paragraph three, corrected.");
    QList<TextCell> swapped = paragraphs(4);
    // The same ids and texts as before in another order, so neither the count nor the set of ids
    // gives the change away.
    std::swap(swapped[1], swapped[2]);
    const QList<TextCell> four = paragraphs(4);
    // New paragraphs after two different ones, the first with a character
    // outside the Basic Multilingual Plane.
    const QList<TextCell> emoji{
        four[0], {10, QStringLiteral("Smile 😀 here.")}, four[1], {11, QStringLiteral("After.")}, four[2], four[3]};
    // Dropping or adding at the very front has no earlier paragraph to place the edit after, so
    // both ends of the list are covered along with the middle.
    QList<TextCell> firstGone = paragraphs(4);
    firstGone.removeFirst();
    QList<TextCell> newFirst = paragraphs(4);
    newFirst.prepend({9, QStringLiteral("Before all.")});
    struct Case {
        const char* name;
        QList<TextCell> shown;
        QList<TextCell> next;
        Kind kind;
    };
    // The number of changes is weighed against the paragraphs shown: two dropped of ten are edited
    // in place, six of ten are not. Two insertions among four, exactly half, still go in place.
    // The emoji takes two UTF-16 units, so an edit behind it lands one unit off if positions are
    // counted in characters.
    const Case cases[] = {
        {"same", paragraphs(10), paragraphs(10), Kind::unchanged},
        {"oneAppended", paragraphs(10), paragraphs(11), Kind::inPlace},
        // The second new paragraph follows one that was not shown.
        {"twoAppended", paragraphs(10), paragraphs(12), Kind::rebuild},
        {"twoDropped", paragraphs(10), paragraphs(8), Kind::inPlace},
        {"tooManyDropped", paragraphs(10), paragraphs(4), Kind::rebuild},
        // One change is more than half of one paragraph.
        {"oneToTwo", paragraphs(1), paragraphs(2), Kind::rebuild},
        {"allGone", paragraphs(3), {}, Kind::rebuild},
        {"fromNothing", {}, paragraphs(3), Kind::rebuild},
        // A paragraph kept under its id but with a new text.
        {"editedAtSameCount", paragraphs(10), edited, Kind::rebuild},
        {"reordered", paragraphs(4), swapped, Kind::rebuild},
        {"emojiBefore", four, emoji, Kind::inPlace},
        {"firstDropped", four, firstGone, Kind::inPlace},
        {"newFirst", four, newFirst, Kind::inPlace},
    };
    for (const Case& c : cases) {
        const CellPatch patch = CellPatch::plan(c.shown, c.next);
        EXPECT_EQ(patch.kind, c.kind) << c.name;
        // The right kind is not enough: the edits, applied to the old layout, must give the new
        // layout unit for unit. A wrong position or length shows up here.
        if (patch.kind == Kind::inPlace) {
            EXPECT_EQ(CellPatch::applied(CellPatch::layout(c.shown), patch.edits), CellPatch::layout(c.next)) << c.name;
        }
    }
}

TEST(CellPatch, AnAppendedParagraphIsOneInsertionAfterTheLast)
{
    const QList<TextCell> shown = paragraphs(10);
    const CellPatch patch = CellPatch::plan(shown, paragraphs(11));
    const QString before = CellPatch::layout(shown);
    ASSERT_EQ(patch.edits.size(), 1);
    // The new paragraph goes in before the extra break that ends the layout. Ten paragraphs of 12
    // units and a break each make 130, the extra break makes 131, so the insertion is at 130 and
    // removes nothing.
    EXPECT_EQ(patch.edits.first(), (CellPatch::Edit{before.size() - 1, 0, QStringLiteral("Paragraph 10.\n")}));
}

class SearchCount : public SegmentListTest { };

TEST_F(SearchCount, CountsAgainWhenTheTextTheSearchOrAnOptionChanges)
{
    // "cat" occurs three times here: as a word in s1, and inside "category" and "cats" in s2. With
    // whole words on, the one in s1 is left.
    open({{"s1", 0, 1000, "The cat sat."}, {"s2", 1000, 2000, "A category of cats."}});
    SearchMatchCount count(m_transcript);
    int changes = 0;
    QObject::connect(&count, &SearchMatchCount::countChanged, [&] { ++changes; });
    EXPECT_EQ(count.count(), 0);
    m_transcript->setSearchText(QStringLiteral("cat"));
    EXPECT_EQ(count.count(), 3);
    EXPECT_EQ(count.text(), QStringLiteral("3 matches"));
    m_transcript->setMatchWholeWords(true);
    EXPECT_EQ(count.count(), 1);
    EXPECT_EQ(count.text(), QStringLiteral("1 matches"));
    m_transcript->setSearchText(QStringLiteral("Cat"));
    m_transcript->setMatchCase(true);
    // Both texts have "cat" in lower case, so nothing matches "Cat" once case counts.
    EXPECT_EQ(count.count(), 0);
    m_transcript->setMatchCase(false);
    // The text is set on the segment itself and the transcript is then rebuilt. Both new
    // occurrences in s1 are whole words, and s2 still has none, which gives 2.
    at("s1")->setText(QStringLiteral("cat and cat"));
    m_transcript->rebuild(false);
    EXPECT_EQ(count.count(), 2);
    m_transcript->setSearchText(QString());
    EXPECT_EQ(count.count(), 0);
    // The signal follows the number, not the setters. The count goes 0, 3, 1, 0, 1, 2, 0, which is
    // six changes; the search for "Cat" before case matters leaves it at 1 and sends nothing.
    EXPECT_EQ(changes, 6);
}

} // namespace
