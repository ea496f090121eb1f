/*
 * Tests finding things in a transcript: text matches, the segments at a given time, the
 * neighbouring segment or speaker turn, and whether chosen segments adjoin. The tests restore a
 * transcript from a record that withTexts writes, and then ask it by segment id. The search keeps
 * a current segment between calls, so in the search tests each step starts from where the one
 * before ended.
 */
#include "TranscriptFixture.h"

using Model::Transcript;

namespace {

// Goes through the store instead of append because stored segments keep the ids given to them,
// which lets the tests name "s0", "s1" and so on.
class TranscriptSearch : public TranscriptTest {
protected:
    // Segments "s0".."sN" a second each with these texts, and the speakers
    // named by `speakers` (one letter a segment, "-" for none).
    Model::TranscriptPtr withTexts(const QStringList& texts, const QString& speakers = {})
    {
        QHash<QChar, QUuid> ids;
        QList<Store::StoredTag> tags;
        QList<Store::StoredSegment> segments;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            std::optional<QUuid> tag;
            // Letters may run out before the texts do; the segments left over have no speaker.
            const QChar speaker = i < speakers.size() ? speakers.at(i) : QLatin1Char('-');
            if (speaker != QLatin1Char('-')) {
                // A letter gets its tag the first time it appears and reuses it later, so "AABBA"
                // makes two tags and the last segment belongs to the same speaker as the first.
                if (!ids.contains(speaker)) {
                    ids.insert(speaker, QUuid::createUuid());
                    tags.append({ids.value(speaker), QString(speaker), 0});
                }
                tag = ids.value(speaker);
            }
            // Segments adjoin without a gap: "s1" runs from 1000 to 2000, just where "s2" starts.
            // The text set below replaces the id that stored() puts there.
            Store::StoredSegment segment = stored(QStringLiteral("s%1").arg(i), i * 1000, i * 1000 + 1000, tag);
            segment.content = texts.at(i);
            segments.append(segment);
        }
        reopenWith(segments, tags);
        return restore();
    }
};

struct MatchCase {
    const char* name;
    const char* text;
    const char* search;
    bool wholeWords;
    bool matchCase;
    bool matches;
};

class SearchMatching : public TranscriptSearch, public ::testing::WithParamInterface<MatchCase> { };

TEST_P(SearchMatching, FindsTheTextAsAskedFor)
{
    const MatchCase& c = GetParam();
    // The text to look in is passed as an argument, so no segments are needed; the transcript only
    // supplies the two options.
    const auto transcript = withTexts({});
    transcript->setMatchWholeWords(c.wholeWords);
    transcript->setMatchCase(c.matchCase);
    EXPECT_EQ(transcript->containsSearchText(QString::fromUtf8(c.text), QString::fromUtf8(c.search)), c.matches);
}

// The search text is taken literally. As a pattern, "a+b" would find "aab" and miss "a+b", so the
// plus cases check both, with and without whole words, which might be matched by another route.
// Accents are ignored on either option, a full stop ends a word, and an empty search finds
// nothing, though any string contains the empty one.
INSTANTIATE_TEST_SUITE_P(Cases, SearchMatching,
    ::testing::Values(MatchCase{"substring", "Concatenate", "cat", false, false, true},
        MatchCase{"wholeWordInside", "Concatenate", "cat", true, false, false},
        MatchCase{"wholeWord", "the cat.", "cat", true, false, true},
        MatchCase{"caseOn", "Cat", "cat", false, true, false}, MatchCase{"caseOff", "Cat", "cat", false, false, true},
        MatchCase{"wholeWordCaseOn", "the Cat.", "cat", true, true, false},
        MatchCase{"diacritics", "café", "cafe", false, false, true},
        MatchCase{"diacriticsInSearch", "Résumé done", "resume", true, false, true},
        MatchCase{"literalPlus", "x a+b y", "a+b", false, false, true},
        MatchCase{"literalPlusWholeWord", "x a+b y", "a+b", true, false, true},
        MatchCase{"plusIsNoQuantifier", "x aab y", "a+b", false, false, false},
        MatchCase{"plusIsNoQuantifierWholeWord", "x aab y", "a+b", true, false, false},
        MatchCase{"dotIsLiteral", "axb", "a.b", true, false, false},
        MatchCase{"brackets", "say [laughs] now", "[laughs]", false, false, true},
        MatchCase{"empty", "anything", "", false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranscriptSearch, SearchesForwardAndBackwardWithWrapAround)
{
    const auto transcript = withTexts({"zero", "one", "cat two", "three", "four", "cat five"});
    // Typing moves to the first match from the top.
    transcript->setSearchText(QStringLiteral("cat"));
    EXPECT_EQ(transcript->currentSearchSegment(), QStringLiteral("s2"));
    transcript->handleSearchAction(Transcript::SearchAction::searchNext);
    EXPECT_EQ(transcript->currentSearchSegment(), QStringLiteral("s5"));
    // "s5" is the last match, so going on starts again at the top and comes to "s2".
    transcript->handleSearchAction(Transcript::SearchAction::searchNext);
    EXPECT_EQ(transcript->currentSearchSegment(), QStringLiteral("s2"));
    transcript->handleSearchAction(Transcript::SearchAction::searchPrevious);
    EXPECT_EQ(transcript->currentSearchSegment(), QStringLiteral("s5"));
    transcript->handleSearchAction(Transcript::SearchAction::searchPrevious);
    EXPECT_EQ(transcript->currentSearchSegment(), QStringLiteral("s2"));

    // No match leaves none current; clearing the text too.
    transcript->setSearchText(QStringLiteral("dog"));
    EXPECT_FALSE(transcript->currentSearchSegment().has_value());
    transcript->setSearchText(QString());
    // With no search text, stepping either way must leave nothing current instead of stopping at
    // some segment.
    transcript->handleSearchAction(Transcript::SearchAction::searchNext);
    transcript->handleSearchAction(Transcript::SearchAction::searchPrevious);
    EXPECT_FALSE(transcript->currentSearchSegment().has_value());
}

TEST_F(TranscriptSearch, BackwardSearchWithoutAMatchReachesTheLastSegmentOnlyAfterWrapping)
{
    const auto transcript = withTexts({"cat", "dog", "cat", "cat"});
    transcript->setSearchText(QStringLiteral("cat"));
    transcript->setCurrentSearchSegment(std::nullopt);
    transcript->handleSearchAction(Transcript::SearchAction::searchPrevious);
    // The matches are "s0", "s2" and "s3". With nothing current, the backward search begins before
    // the last segment, so it meets "s2" first although "s3" matches too.
    EXPECT_EQ(transcript->currentSearchSegment(), QStringLiteral("s2"));
    // From the first match it wraps to the last.
    transcript->setCurrentSearchSegment(QStringLiteral("s0"));
    transcript->handleSearchAction(Transcript::SearchAction::searchPrevious);
    // Nothing lies before "s0", so the search wraps, and this time the last segment is included.
    EXPECT_EQ(transcript->currentSearchSegment(), QStringLiteral("s3"));
    // A current match that was deleted starts the forward search at the top.
    transcript->deleteSegment(QStringLiteral("s3"));
    transcript->handleSearchAction(Transcript::SearchAction::searchNext);
    EXPECT_EQ(transcript->currentSearchSegment(), QStringLiteral("s0"));
}

TEST_F(TranscriptSearch, SegmentsForATimeCoverHalfOpenSpans)
{
    const auto transcript = withTexts({"a", "b"});
    auto ids = [&](std::int64_t t) {
        QStringList found;
        for (const Model::VisibleSegmentPtr& segment : transcript->segments(t))
            found << segment->id();
        return found;
    };
    EXPECT_EQ(ids(0), QStringList{"s0"});
    // At 1000 "s0" has just ended and "s1" begins, so a time on the border belongs to one segment,
    // not two. At 2000 the last one has ended and nothing is found.
    EXPECT_EQ(ids(1000), QStringList{"s1"});
    EXPECT_TRUE(ids(2000).isEmpty());
}

TEST_F(TranscriptSearch, SpeakerTurnsAreFoundForwardAndBackward)
{
    const auto transcript = withTexts({"a", "b", "c", "d", "e"}, "AABBA");
    auto idOf
        = [](const Model::VisibleSegmentPtr& segment) { return segment ? segment->id() : QStringLiteral("none"); };
    // The turns are "s0" to "s1", "s2" to "s3", and "s4". Going forward lands on the first segment
    // of the next turn, so from "s2" it passes over "s3", which has the same speaker.
    EXPECT_EQ(idOf(transcript->nextSpeakerSegment("s0")), QStringLiteral("s2"));
    EXPECT_EQ(idOf(transcript->nextSpeakerSegment("s2")), QStringLiteral("s4"));
    EXPECT_EQ(idOf(transcript->nextSpeakerSegment("s4")), QStringLiteral("none"));
    // Going back lands on the start of the turn before, not on its nearest segment: "s4" leads to
    // "s2", not "s3", and "s3" leads to "s0". From "s1", still in the first turn, there is none.
    EXPECT_EQ(idOf(transcript->previousSpeakerSegment("s4")), QStringLiteral("s2"));
    EXPECT_EQ(idOf(transcript->previousSpeakerSegment("s3")), QStringLiteral("s0"));
    EXPECT_EQ(idOf(transcript->previousSpeakerSegment("s1")), QStringLiteral("none"));
    EXPECT_EQ(transcript->previousSegment("s0"), std::nullopt);
    EXPECT_EQ(transcript->nextSegment("s0"), QStringLiteral("s1"));
    EXPECT_EQ(transcript->nextSegment("s4"), std::nullopt);
    // An id the transcript doesn't hold gives no neighbour, the same answer as at the end of the
    // list.
    EXPECT_EQ(transcript->nextSegment("gone"), std::nullopt);
}

struct AdjacencyCase {
    const char* name;
    QStringList ids;
    bool adjacent;
};

class Adjacency : public TranscriptSearch, public ::testing::WithParamInterface<AdjacencyCase> { };

TEST_P(Adjacency, HoldsForConsecutivePositionsOnly)
{
    const auto transcript = withTexts({"a", "b", "c", "d", "e", "f"});
    const QStringList& ids = GetParam().ids;
    // The ids go in as a set, so the order they were chosen in is lost and the answer has to come
    // from their positions.
    EXPECT_EQ(transcript->areSegmentsAdjacent(QSet<QString>(ids.cbegin(), ids.cend())), GetParam().adjacent);
}

// "s3" and "s2" stand at 3 and 2, which adjoin; 2, 3 and 5 leave out 4. "gone" has no position and
// is passed over, leaving 2 and 3. A single segment or none isn't adjacent to anything, so both
// give false.
INSTANTIATE_TEST_SUITE_P(Cases, Adjacency,
    ::testing::Values(AdjacencyCase{"one", {"s1"}, false}, AdjacencyCase{"reversed", {"s3", "s2"}, true},
        AdjacencyCase{"gap", {"s2", "s3", "s5"}, false}, AdjacencyCase{"unknownIgnored", {"s2", "s3", "gone"}, true},
        AdjacencyCase{"none", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
