#include "Dorvel/PauseBreaker.h"

#include "Printers.h"

#include <gtest/gtest.h>

using namespace Dorvel;

namespace {

struct Word {
    const char* value;
    double start;
    double end;
};

Segment segmentOf(const std::vector<Word>& words, std::optional<QString> tag = std::nullopt)
{
    QList<Token> tokens;
    for (const Word& word : words)
        tokens.append(Token{QString::fromUtf8(word.value), word.start, word.end});
    return Segment(QStringLiteral("SOURCE"), std::move(tokens), std::move(tag));
}

struct BreakCase {
    const char* name;
    std::vector<Word> words;
    PauseBreaker::Limits limits;
    QStringList pieces;
};

void PrintTo(const BreakCase& c, std::ostream* os)
{
    *os << c.name;
}

class PauseBreakerTable : public ::testing::TestWithParam<BreakCase> { };

TEST_P(PauseBreakerTable, BreaksWhereAReaderWould)
{
    const BreakCase& c = GetParam();
    const Segment source = segmentOf(c.words, QStringLiteral("Track 1"));
    const QList<Segment> pieces = PauseBreaker(c.limits).split(source);
    EXPECT_EQ(textsOf(pieces), c.pieces);

    // Nothing is lost or moved: the pieces hold the tokens in order, with
    // their times, and keep the segment's tag.
    QList<Token> tokens;
    for (const Segment& piece : pieces) {
        EXPECT_EQ(piece.tag(), source.tag());
        tokens += piece.tokens();
    }
    ASSERT_EQ(tokens.size(), source.tokens().size());
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].value, source.tokens()[i].value);
        EXPECT_EQ(tokens[i].startTime, source.tokens()[i].startTime);
        EXPECT_EQ(tokens[i].endTime, source.tokens()[i].endTime);
    }
    // A segment left whole keeps its id; pieces are new segments.
    if (pieces.size() == 1)
        EXPECT_EQ(pieces.first().id(), source.id());
    else
        for (const Segment& piece : pieces)
            EXPECT_NE(piece.id(), source.id());
}

std::vector<Word> evenWords(int count, double seconds, const char* value)
{
    std::vector<Word> words;
    for (int i = 0; i < count; ++i)
        words.push_back({value, i * seconds, (i + 1) * seconds});
    return words;
}

INSTANTIATE_TEST_SUITE_P(Table, PauseBreakerTable,
    ::testing::Values(
        BreakCase{"PausesOfHalfASecondAndMoreBreak",
            {{" so", 0.0, 0.3}, {" we", 0.3, 0.6}, {" went", 1.1, 1.5}, {" home", 1.6, 2.0}, {" then", 2.7, 3.0}},
            {}, {" so we", " went home", " then"}},
        BreakCase{"ShorterPausesDoNot", {{" so", 0.0, 0.3}, {" we", 0.75, 1.0}, {" went", 1.45, 1.8}}, {},
            {" so we went"}},
        BreakCase{"PunctuatedTextIsTheEnginesOwnSentence",
            {{" Yes.", 0.0, 0.4}, {" we", 1.5, 1.8}, {" went", 3.0, 3.3}}, {}, {" Yes. we went"}},
        BreakCase{"OneTokenStaysWhateverItsLength", {{" aaaaaaaaaaaaaaaaaaaaaaaa", 0.0, 30.0}}, {.maximumCharacters = 5},
            {" aaaaaaaaaaaaaaaaaaaaaaaa"}},
        // Too long without a pause: the widest of the short gaps wins.
        BreakCase{"ALongRunBreaksAtItsWidestGap",
            {{" a", 0.0, 1.0}, {" b", 1.1, 2.0}, {" c", 2.3, 3.0}, {" d", 3.0, 4.0}, {" e", 4.2, 5.0}},
            {.maximumSeconds = 4.0}, {" a b", " c d e"}},
        // Equal gaps: the break falls in the middle, not after the first word.
        BreakCase{"EqualGapsBreakInTheMiddle", evenWords(8, 1.0, " w"), {.maximumSeconds = 5.0},
            {" w w w w", " w w w w"}},
        BreakCase{"EachHalfIsShortenedAgain", evenWords(8, 1.0, " w"), {.maximumSeconds = 2.5},
            {" w w", " w w", " w w", " w w"}},
        // Twelve words of ten characters are 119 without the leading blank.
        BreakCase{"TheCharacterLimitCountsWithoutEndBlanks", evenWords(12, 0.25, " abcdefghi"), {},
            {" abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi "
             "abcdefghi abcdefghi"}},
        BreakCase{"MoreCharactersThanTheLimitBreak", evenWords(13, 0.25, " abcdefghi"), {},
            {" abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi",
                " abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi"}},
        // A pause breaks first; each side is then measured on its own.
        BreakCase{"PausesThenLength",
            {{" a", 0.0, 1.0}, {" b", 1.0, 2.0}, {" c", 2.0, 3.0}, {" d", 4.0, 5.0}, {" e", 5.0, 6.0}},
            {.maximumSeconds = 2.5}, {" a", " b c", " d e"}}),
    [](const ::testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });

TEST(PauseBreaker, SplitsEverySegmentOfAList)
{
    const QList<Segment> segments{segmentOf({{" one", 0.0, 0.5}, {" two", 1.5, 2.0}}),
        segmentOf({{" three", 3.0, 3.5}, {" four", 3.5, 4.0}})};
    EXPECT_EQ(textsOf(PauseBreaker().split(segments)), (QStringList{" one", " two", " three four"}));
    EXPECT_TRUE(PauseBreaker().split(QList<Segment>{}).isEmpty());
}

} // namespace
