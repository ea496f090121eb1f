#include "TokenTimes.h"
#include "Vocabulary.h"

#include "WhisperRuntimeTestSupport/ModelWriter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace WhisperRuntime::Detail;

namespace {

class WhisperTokenTimes : public ::testing::Test {
protected:
    void SetUp() override { vocabulary.build(WhisperRuntimeTestSupport::makeVocabulary({" Hi", " world"}, 0), 51865); }

    // <|0.00|> Hi world <|4.00|> in a window starting at 1 s, the segment
    // running from 1 s to 3 s.
    Segment segment(float worldTimestampProbability) const
    {
        Segment s;
        s.t0 = 100;
        s.t1 = 300;
        WhisperRuntime::TokenData open, hi, world, close;
        open.id = vocabulary.timestampBegin;
        hi.id = 256;
        world.id = 257;
        world.timestampId = vocabulary.timestampBegin + 75; // 1.50 s into the window
        world.timestampProbability = worldTimestampProbability;
        world.timestampProbabilitySum = worldTimestampProbability;
        close.id = vocabulary.timestampBegin + 200;
        s.tokens = {open, hi, world, close};
        return s;
    }

    Vocabulary vocabulary;
};

TEST_F(WhisperTokenTimes, TextLengthSharesTheSegmentWithoutAnchors)
{
    Segment s = segment(0.0f);
    assignTokenTimes(s, vocabulary, 100, 0.01f, 0.01f, {});
    // " Hi" weighs 2, " world" 5: the boundary falls at 2/7 of 200.
    EXPECT_EQ(s.tokens[1].t0, 100);
    EXPECT_EQ(s.tokens[1].t1, 157);
    EXPECT_EQ(s.tokens[2].t0, 157);
    EXPECT_EQ(s.tokens[2].t1, 300);
    EXPECT_EQ(s.tokens[0].t0, 100); // timestamps sit at their own time
    EXPECT_EQ(s.tokens[3].t0, 300);
}

TEST_F(WhisperTokenTimes, AConfidentTimestampAnchorsTheTokenStart)
{
    Segment s = segment(0.5f);
    assignTokenTimes(s, vocabulary, 100, 0.01f, 0.01f, {});
    EXPECT_EQ(s.tokens[1].t1, 250);
    EXPECT_EQ(s.tokens[2].t0, 250);
}

TEST_F(WhisperTokenTimes, BoundariesMoveToTheEdgesOfVoicedSound)
{
    // Silence except for 1.20-1.45 s and 1.70-2.60 s (energy per millisecond).
    std::vector<float> energy(4000, 0.0f);
    for (int ms = 1200; ms < 1450; ++ms)
        energy[std::size_t(ms)] = 1.0f;
    for (int ms = 1700; ms < 2600; ++ms)
        energy[std::size_t(ms)] = 1.0f;
    Segment s = segment(0.0f);
    assignTokenTimes(s, vocabulary, 100, 0.01f, 0.01f, energy);
    EXPECT_EQ(s.tokens[1].t0, 120);
    EXPECT_EQ(s.tokens[1].t1, 145);
    EXPECT_EQ(s.tokens[2].t0, 170);
    EXPECT_EQ(s.tokens[2].t1, 260);
}

TEST_F(WhisperTokenTimes, WrappingOnWordsGivesOnePieceAWordWithItsTokenTimes)
{
    Segment s = segment(0.0f);
    assignTokenTimes(s, vocabulary, 100, 0.01f, 0.01f, {});
    const auto pieces = wrapSegment(s, vocabulary, 1, true);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].text, " Hi");
    EXPECT_EQ(pieces[0].t0, 100);
    EXPECT_EQ(pieces[0].t1, 157);
    EXPECT_EQ(pieces[0].tokens.size(), 2u); // the opening timestamp stays with the first word
    EXPECT_EQ(pieces[1].text, " world");
    EXPECT_EQ(pieces[1].t0, 157);
    EXPECT_EQ(pieces[1].t1, 300);
    EXPECT_EQ(pieces[1].tokens.size(), 2u);
}

} // namespace
