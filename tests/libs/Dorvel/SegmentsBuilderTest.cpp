/*
 * Checks how a SegmentsBuilder cuts a run of timed tokens into segments, first with a scripted
 * strategy that isolates the builder, then with the sentence, paragraph, tagged and time map
 * strategies. Tokens go in one by one through append, which gives back a segment when the token
 * closes one; complete closes what is still open, and segments lists the results in order. The
 * strategy answers each token with a position in its text: 0 closes before the token, a position
 * inside cuts it in two, and its length or more closes after it. Strategies remember earlier
 * tokens, so the order of feeding decides the outcome.
 */
#include "Dorvel/SegmentsBuilder.h"
#include "Dorvel/ParagraphStrategy.h"
#include "Dorvel/SentenceStrategy.h"
#include "Dorvel/TaggedStrategy.h"
#include "Dorvel/TimeMap.h"

#include "Printers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Dorvel;

namespace {

// Times are in seconds, as tokens carry them; segments report theirs in milliseconds, so an end of
// 0.9 reads back as 900.
Token token(const char* value, double start, double end)
{
    return Token{QString::fromUtf8(value), start, end};
}

// Feeds every token, then completes; answers every segment in order.
QList<Segment> run(SegmentsBuilder& builder, const QList<Token>& tokens)
{
    // What append returns can be dropped here, because the builder keeps each closed segment for
    // segments().
    for (const Token& t : tokens)
        builder.append(t);
    builder.complete();
    return builder.segments();
}

// A strategy told by the test where to break. Its tag changes with every
// answer, as a time map's does: "tag N" after N answers.
class ScriptedStrategy final : public SegmentationStrategy {
public:
    // Until a test sets its own answer, the strategy never breaks.
    std::function<std::optional<qsizetype>(const Token&)> answer = [](const Token&) { return std::nullopt; };

    std::optional<qsizetype> shouldBreak(const Token& t, const QList<Token>&) override
    {
        // Counted before the answer is given, so the number in the tag shows whether the builder
        // read the tag before or after asking about a token.
        ++m_answers;
        return answer(t);
    }
    std::optional<QString> currentTag() const override { return QStringLiteral("tag %1").arg(m_answers); }

private:
    int m_answers = 0;
};

SegmentsBuilder scripted(std::function<std::optional<qsizetype>(const Token&)> answer)
{
    // Held by its own type until the answer is set, since the base class has no such member; only
    // then is it handed over as a SegmentationStrategy.
    auto strategy = std::make_unique<ScriptedStrategy>();
    strategy->answer = std::move(answer);
    return SegmentsBuilder(std::unique_ptr<SegmentationStrategy>(std::move(strategy)));
}

TEST(SentenceStrategy, ClosesASegmentAfterEachSentenceEnd)
{
    SegmentsBuilder builder(*SegmentsBuilder::SegmentationStrategyFactory::sentence());
    EXPECT_EQ(builder.append(token(" Hello", 0.0, 0.4)), std::nullopt);

    const std::optional<Segment> first = builder.append(token(" world.", 0.4, 0.9));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), QStringLiteral(" Hello world."));
    EXPECT_EQ(first->startTimeMillis(), 0);
    EXPECT_EQ(first->endTimeMillis(), 900);
    EXPECT_EQ(first->tag(), std::nullopt);

    EXPECT_EQ(builder.append(token(" Next", 1.0, 1.3)), std::nullopt);
    const std::optional<Segment> last = builder.complete();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text(), QStringLiteral(" Next"));
    EXPECT_EQ(builder.segments(), (QList<Segment>{*first, *last}));
    // Segments of one builder must be told apart by id.
    EXPECT_NE(first->id(), last->id());
}

TEST(SentenceStrategy, TrimsBlanksButNotLineBreaks)
{
    SentenceStrategy strategy;
    // The position counts the whole token, 1 + 5 + 2 = 8 units with the blank and tab at the end.
    // Blanks are trimmed only to find the full stop, so they stay with the closed segment.
    EXPECT_EQ(strategy.shouldBreak(token(" done. \t", 0, 1), {}), 8);
    // The line break ends the sentence by itself, which is why trimming must leave it in place.
    EXPECT_EQ(strategy.shouldBreak(token(" line\n", 0, 1), {}), 6);
    EXPECT_EQ(strategy.shouldBreak(token(" Dr", 0, 1), {}), std::nullopt);
}

TEST(SentenceStrategy, ASentenceEndKeepsTheTokensOwnEnd)
{
    // 1.946 + (3.988 - 1.946) is 3.9879999... in double precision; the closed
    // segment must still end at 3988 ms.
    SegmentsBuilder builder(*SegmentsBuilder::SegmentationStrategyFactory::sentence());
    const std::optional<Segment> closed = builder.append(token(" Yes.", 1.946, 3.988));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->endTimeMillis(), 3988);
}

TEST(SegmentsBuilder, CompleteWithNothingOpenGivesNothing)
{
    SegmentsBuilder builder(*SegmentsBuilder::SegmentationStrategyFactory::sentence());
    EXPECT_EQ(builder.complete(), std::nullopt);
    EXPECT_TRUE(builder.segments().isEmpty());
}

TEST(SegmentsBuilder, BreakBeforeTheFirstTokenClosesNothing)
{
    // Answering 0 for the first token asks to close a segment that has no tokens yet, so nothing
    // comes back and the token just opens one. The same answer for the second token closes " One"
    // and lets " Two" open the next.
    SegmentsBuilder builder = scripted([](const Token&) { return qsizetype{0}; });
    EXPECT_EQ(builder.append(token(" One", 0, 1)), std::nullopt);
    const std::optional<Segment> closed = builder.append(token(" Two", 1, 2));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->text(), QStringLiteral(" One"));
    // Closed before the token: the tag read before the strategy answered.
    EXPECT_EQ(closed->tag(), QStringLiteral("tag 1"));
    EXPECT_EQ(builder.complete()->text(), QStringLiteral(" Two"));
}

// One cut of a token that runs from 1.0 to 2.0 seconds. The tail is absent when the cut leaves
// nothing over.
struct CutCase {
    const char* value;
    // Counted in UTF-16 units, while the time is shared by whole characters, so the two differ for
    // accents and emoji.
    qsizetype position;
    const char* head;
    double headEnd;
    std::optional<const char*> tail;
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << '"' << c.value << "\" at " << c.position;
}

class CutInsideAToken : public ::testing::TestWithParam<CutCase> { };

TEST_P(CutInsideAToken, SharesTheTimeByCharacters)
{
    const CutCase& c = GetParam();
    // Breaks only at the token under test. " Then" therefore stays open, and the closed segment
    // holds two tokens: " Then" and the head of the cut one.
    SegmentsBuilder builder = scripted([&](const Token& t) -> std::optional<qsizetype> {
        if (t.value == QString::fromUtf8(c.value))
            return c.position;
        return std::nullopt;
    });
    builder.append(token(" Then", 0.0, 1.0));

    const std::optional<Segment> closed = builder.append(token(c.value, 1.0, 2.0));
    ASSERT_TRUE(closed);
    ASSERT_EQ(closed->tokens().size(), 2);
    const Token& head = closed->tokens().last();
    EXPECT_EQ(head.value, QString::fromUtf8(c.head));
    EXPECT_DOUBLE_EQ(head.startTime, 1.0);
    // With "abcd" cut at 1, the head has one of four characters and gets a quarter of the second:
    // 1.0 + 1.0 * 1 / 4 = 1.25.
    EXPECT_DOUBLE_EQ(head.endTime, c.headEnd);
    // Cut inside the token: the tag read after the strategy answered.
    EXPECT_EQ(closed->tag(), QStringLiteral("tag 2"));

    const std::optional<Segment> rest = builder.complete();
    // A cut at or past the end of the token leaves nothing open, so complete has no segment to
    // give.
    if (!c.tail) {
        EXPECT_EQ(rest, std::nullopt);
        return;
    }
    ASSERT_TRUE(rest);
    ASSERT_EQ(rest->tokens().size(), 1);
    EXPECT_EQ(rest->tokens().first().value, QString::fromUtf8(*c.tail));
    // The tail begins exactly where the head ends and keeps the token's own end, so the cut
    // neither loses nor doubles any time.
    EXPECT_DOUBLE_EQ(rest->tokens().first().startTime, c.headEnd);
    EXPECT_DOUBLE_EQ(rest->tokens().first().endTime, 2.0);
}

// A position of 99 in a token of four units acts like 4. The accented literal is written in two
// pieces because "bcd" are hex digits and would otherwise be read as part of the \x81 escape.
INSTANTIATE_TEST_SUITE_P(Table, CutInsideAToken,
    ::testing::Values(CutCase{"abcd", 1, "a", 1.25, "bcd"}, CutCase{"abcd", 3, "abc", 1.75, "d"},
        // "é" as e and a combining accent is one character of four.
        CutCase{"e\xCC\x81"
                "bcd",
            2, "e\xCC\x81", 1.25, "bcd"},
        // One emoji (a surrogate pair) of two characters.
        CutCase{"\xF0\x9F\x98\x80!", 2, "\xF0\x9F\x98\x80", 1.5, "!"}, CutCase{"abcd", 4, "abcd", 2.0, std::nullopt},
        CutCase{"abcd", 99, "abcd", 2.0, std::nullopt}));

struct ParagraphCase {
    std::int64_t sentenceCount;
    QStringList segments;
};

void PrintTo(const ParagraphCase& c, std::ostream* os)
{
    *os << "sentenceCount " << c.sentenceCount;
}

class ParagraphStrategyTable : public ::testing::TestWithParam<ParagraphCase> { };

TEST_P(ParagraphStrategyTable, ClosesAfterTheTargetNumberOfSentences)
{
    SegmentsBuilder builder(*SegmentsBuilder::SegmentationStrategyFactory::paragraph(GetParam().sentenceCount));
    // Sentences end at " one.", " Two." and " three."; " Four" has no end and is closed by
    // complete. With a count of 2 the first segment closes at " Two.", and the second gets only
    // one full sentence plus " Four".
    const QList<Segment> segments = run(builder,
        {token(" One", 0, 1), token(" one.", 1, 2), token(" Two.", 2, 3), token(" Three", 3, 4), token(" three.", 4, 5),
            token(" Four", 5, 6)});
    EXPECT_EQ(textsOf(segments), GetParam().segments);
}

// A count of 0 gives the same segments as 1.
INSTANTIATE_TEST_SUITE_P(Table, ParagraphStrategyTable,
    ::testing::Values(ParagraphCase{0, {" One one.", " Two.", " Three three.", " Four"}},
        ParagraphCase{1, {" One one.", " Two.", " Three three.", " Four"}},
        ParagraphCase{2, {" One one. Two.", " Three three. Four"}},
        ParagraphCase{3, {" One one. Two. Three three.", " Four"}}));

TEST(ParagraphStrategy, EachBuilderStartsCountingAfresh)
{
    const auto factory = SegmentsBuilder::SegmentationStrategyFactory::paragraph(2);
    EXPECT_EQ(factory->sentenceCount, 2);
    // Both builders come from one factory. In each round the first sentence must leave the segment
    // open and the second must close it, so no count may pass from one builder to the next.
    for (int round = 0; round < 2; ++round) {
        SegmentsBuilder builder(*factory);
        EXPECT_EQ(builder.append(token(" One.", 0, 1)), std::nullopt);
        EXPECT_TRUE(builder.append(token(" Two.", 1, 2)));
    }
}

TEST(TaggedStrategy, TagsEverySegmentIncludingTheLast)
{
    // The wrapped SentenceStrategy decides the breaks and the wrapper supplies the tag. " And"
    // ends no sentence, so the third segment shows that complete sets the tag too.
    SegmentsBuilder builder(
        std::make_unique<TaggedStrategy>(std::make_unique<SentenceStrategy>(), QStringLiteral("S")));
    const QList<Segment> segments = run(builder, {token(" Hi.", 0, 1), token(" Bye.", 1, 2), token(" And", 2, 3)});
    ASSERT_EQ(segments.size(), 3);
    for (const Segment& segment : segments)
        EXPECT_EQ(segment.tag(), QStringLiteral("S"));
}

// Two blocks that meet at 5000 ms, given in milliseconds while the tokens are in seconds.
class TimeMapStrategy : public ::testing::Test {
protected:
    const QList<TimeMap::TimeBlock> blocks{{QStringLiteral("A"), 0, 5000}, {QStringLiteral("B"), 5000, 10000}};
    // Must stay below blocks: members are initialised in the order they are declared, and this one
    // reads the list.
    SegmentsBuilder builder{*SegmentsBuilder::SegmentationStrategyFactory::timeMap(blocks)};
};

TEST_F(TimeMapStrategy, ACapitalAfterTheBlockEndsTheSegmentMidSentence)
{
    EXPECT_EQ(builder.append(token(" Hello", 0.0, 0.5)), std::nullopt);
    // After A but in small letters: same sentence, same segment.
    EXPECT_EQ(builder.append(token(" there", 5.2, 5.6)), std::nullopt);

    // Starts at 6000 ms, past the end of A, and with a capital, which is enough to close although
    // " there" ended no sentence. The break falls before the token, so " Then" opens the next
    // segment.
    const std::optional<Segment> closed = builder.append(token(" Then", 6.0, 6.4));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->text(), QStringLiteral(" Hello there"));
    // A overlaps the tokens by 500 ms, B by 400 ms.
    EXPECT_EQ(closed->tag(), QStringLiteral("A"));

    const std::optional<Segment> last = builder.complete();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text(), QStringLiteral(" Then"));
    EXPECT_EQ(last->tag(), QStringLiteral("B"));
}

TEST_F(TimeMapStrategy, AfterASentenceEndATokenInsideTheBlockStays)
{
    EXPECT_EQ(builder.append(token(" Done.", 4.0, 4.6)), std::nullopt);
    // Neither the sentence end before it nor its capital closes the segment: the token starts at
    // 4700 ms, and 300 of its 400 ms still lie in A.
    EXPECT_EQ(builder.append(token(" Yes", 4.7, 5.1)), std::nullopt);
    const std::optional<Segment> last = builder.complete();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text(), QStringLiteral(" Done. Yes"));
    EXPECT_EQ(last->tag(), QStringLiteral("A"));
}

TEST_F(TimeMapStrategy, AfterASentenceEndATokenOutsideTheBlockCloses)
{
    EXPECT_EQ(builder.append(token(" Done.", 4.0, 4.6)), std::nullopt);
    // Here the small letter does not hold the segment open, as it did for " there": once a
    // sentence has ended, a token at 5500 ms, outside A, closes it.
    const std::optional<Segment> closed = builder.append(token(" yes", 5.5, 6.0));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->text(), QStringLiteral(" Done."));
    EXPECT_EQ(closed->tag(), QStringLiteral("A"));
    EXPECT_EQ(builder.complete()->tag(), QStringLiteral("B"));
}

TEST_F(TimeMapStrategy, ATokenOverlappingNoBlockTakesTheFirst)
{
    // 20000 to 21000 ms lies past both blocks, and the tag falls back to the first block instead
    // of staying empty.
    builder.append(token(" Later", 20.0, 21.0));
    EXPECT_EQ(builder.complete()->tag(), QStringLiteral("A"));
}

TEST(TimeMapStrategyWithoutBlocks, NeverBreaksAndTagsNothing)
{
    SegmentsBuilder builder(*SegmentsBuilder::SegmentationStrategyFactory::timeMap({}));
    // Even a sentence end followed by a gap of six seconds gives no break, and without a first
    // block there is no tag to fall back on.
    const QList<Segment> segments = run(builder, {token(" One.", 0, 1), token(" Two", 7, 8)});
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments.first().text(), QStringLiteral(" One. Two"));
    EXPECT_EQ(segments.first().tag(), std::nullopt);
}

} // namespace
