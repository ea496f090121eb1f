#include "Models/Transcriber/SpeakerTurns.h"

#include <gtest/gtest.h>

using Diarization::SpeakerTurns;
using Dorvel::TimeMap::TimeBlock;

namespace {

// Words of a recogniser without punctuation or capitals: "w<start ms>"
// from start to end.
Dorvel::Token word(std::int64_t startMillis, std::int64_t endMillis)
{
    return Dorvel::Token{QStringLiteral(" w%1").arg(startMillis), double(startMillis) / 1000.0, double(endMillis) / 1000.0};
}

struct TurnCase {
    const char* name;
    QList<std::pair<std::int64_t, std::int64_t>> words;
    QList<TimeBlock> turns;
    // Per piece: its tag and the starts of its words.
    QList<std::pair<QString, QList<std::int64_t>>> pieces;
};

class SpeakerTurnsTest : public ::testing::TestWithParam<TurnCase> { };

TEST_P(SpeakerTurnsTest, CutsWhereTheSpeakerChanges)
{
    const TurnCase& row = GetParam();
    QList<Dorvel::Token> tokens;
    for (const auto& [start, end] : row.words)
        tokens.append(word(start, end));
    const Dorvel::Segment segment(QStringLiteral("S"), tokens, QStringLiteral("A"));

    const QList<Dorvel::Segment> pieces = SpeakerTurns::split(segment, row.turns);

    ASSERT_EQ(pieces.size(), row.pieces.size());
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pieces[i].tag(), std::optional(row.pieces[i].first));
        QList<std::int64_t> starts;
        for (const Dorvel::Token& token : pieces[i].tokens())
            starts.append(token.startTimeMillis());
        EXPECT_EQ(starts, row.pieces[i].second);
    }
    // Nothing is lost or doubled, and a segment within one turn keeps its id.
    qsizetype count = 0;
    for (const Dorvel::Segment& piece : pieces)
        count += piece.tokens().size();
    EXPECT_EQ(count, tokens.size());
    if (pieces.size() == 1) {
        EXPECT_EQ(pieces.first().id(), QStringLiteral("S"));
    }
}

const QList<TimeBlock> twoTurns{{QStringLiteral("A"), 0, 2000}, {QStringLiteral("B"), 2000, 4000}};

INSTANTIATE_TEST_SUITE_P(Table, SpeakerTurnsTest,
    ::testing::Values(
        TurnCase{"OneTurn", {{100, 400}, {500, 900}}, twoTurns, {{QStringLiteral("A"), {100, 500}}}},
        TurnCase{"TwoTurns", {{100, 400}, {500, 900}, {2100, 2400}, {2500, 2900}}, twoTurns,
            {{QStringLiteral("A"), {100, 500}}, {QStringLiteral("B"), {2100, 2500}}}},
        TurnCase{"BackAndForth", {{100, 400}, {2100, 2400}, {4100, 4400}},
            {{QStringLiteral("A"), 0, 2000}, {QStringLiteral("B"), 2000, 4000}, {QStringLiteral("A"), 4000, 6000}},
            {{QStringLiteral("A"), {100}}, {QStringLiteral("B"), {2100}}, {QStringLiteral("A"), {4100}}}},
        // A word mostly in A's turn stays with A although it reaches into B's.
        TurnCase{"StraddlingWordGoesWhereMostOfItIs", {{100, 400}, {1800, 2100}, {2500, 2900}}, twoTurns,
            {{QStringLiteral("A"), {100, 1800}}, {QStringLiteral("B"), {2500}}}},
        // Words in a pause between turns stay with the piece before them;
        // words before the first turn join it.
        TurnCase{"WordsOutsideTurnsJoinTheirNeighbours", {{100, 400}, {1200, 1500}, {3100, 3400}, {5200, 5400}},
            {{QStringLiteral("A"), 1000, 2000}, {QStringLiteral("B"), 3000, 4000}},
            {{QStringLiteral("A"), {100, 1200}}, {QStringLiteral("B"), {3100, 5200}}}},
        TurnCase{"NoTurns", {{100, 400}}, {}, {{QStringLiteral("A"), {100}}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
