#include "Models/Transcriber/Detector.h"

#include "Core/Error.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

using Speakers::Detector;

namespace {

// Voices whose embeddings are each region's first sample and whose speakers
// come from `match`.
Detector::Voices voicesFrom(std::function<std::optional<std::uint32_t>(const std::vector<float>&)> match)
{
    Detector::Voices voices;
    voices.measure = [](const std::vector<std::span<const std::int16_t>>& pieces) {
        std::vector<Ostrel::PieceEmbedding> measured;
        for (const auto& piece : pieces)
            measured.push_back({std::vector<float>{piece.empty() ? 0.0f : float(piece.front())}, {}});
        return measured;
    };
    voices.match = std::move(match);
    return voices;
}

Store::StoredSegment segment(const char* id, std::int64_t start, std::int64_t end)
{
    Store::StoredSegment s;
    s.id = QString::fromLatin1(id);
    s.start = start;
    s.end = end;
    s.content = QStringLiteral("text");
    return s;
}

Ostrel::Segment region(double start, double end, std::size_t samples = 16)
{
    return Ostrel::Segment{start, end, std::vector<std::int16_t>(samples, 1)};
}

struct ScoreCase {
    const char* name;
    std::int64_t segmentStart;
    std::int64_t segmentEnd;
    double regionStart;
    double regionEnd;
    std::optional<std::int64_t> score; // none: the region does not map
};

class MappingScoreTest : public ::testing::TestWithParam<ScoreCase> { };

TEST_P(MappingScoreTest, ScoresThePartOfTheSegmentCovered)
{
    const ScoreCase& row = GetParam();
    const auto mappings = Detector::mapSegments(
        {segment("s", row.segmentStart, row.segmentEnd)}, {region(row.regionStart, row.regionEnd)}, 0.5f, 0.05f, {});
    if (!row.score) {
        EXPECT_TRUE(mappings.empty());
        return;
    }
    ASSERT_EQ(mappings.size(), 1u);
    ASSERT_EQ(mappings[0].scores.size(), 1u);
    EXPECT_EQ(mappings[0].scores[0].score, *row.score);
}

INSTANTIATE_TEST_SUITE_P(Table, MappingScoreTest,
    ::testing::Values(ScoreCase{"QuarterOverlap", 1000, 3000, 2.5, 4.0, 25},
        ScoreCase{"RegionCoversAll", 1000, 3000, 0.0, 10.0, 100},
        ScoreCase{"RegionOnlyTouchesTheEnd", 1000, 3000, 3.0, 4.0, std::nullopt},
        // 2.0007 s starts at 2000 ms, cut toward zero: 1000 of 2000 ms.
        ScoreCase{"StartIsCutNotRounded", 1000, 3000, 2.0007, 3.0, 50},
        ScoreCase{"IntegerDivision", 0, 3000, 0.0, 1.999, 66}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MappingTest, ARegionThatMatchesNoSegmentIsLogged)
{
    TestSupport::LogCapture log("orvanta.diarize", QtInfoMsg);
    Detector::mapSegments({segment("s", 1000, 3000)}, {region(3.0, 4.0, 7)}, 0.5f, 0.05f, {});
    EXPECT_EQ(log.messages(),
        QStringList{QStringLiteral("Candidate does not match any segment: start=3.000000, end=4.000000, samples=7")});
}

TEST(MappingTest, TheEarliestOfEqualScoresIsChosenAndEqualStartsKeepTheirOrder)
{
    const std::vector<Store::StoredSegment> segments{segment("late", 2000, 2500), segment("first", 0, 1000),
        segment("second", 0, 1000)};
    const auto mappings = Detector::mapSegments(segments,
        {region(0.0, 0.6), region(0.4, 1.0), region(2.0, 2.5)}, 0.5f, 0.05f, {});
    const auto candidates = Detector::chooseRegions(mappings, {});
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].segment.id, QStringLiteral("first"));
    EXPECT_EQ(candidates[0].target, 0u); // both score 60: the earlier region
    EXPECT_EQ(candidates[1].segment.id, QStringLiteral("second"));
    EXPECT_EQ(candidates[2].segment.id, QStringLiteral("late"));
    EXPECT_EQ(candidates[2].target, 2u);
}

TEST(MappingTest, ProgressRunsOverTheRegionsAndTheSpeakers)
{
    QList<double> progress;
    const auto record = [&](double value) { progress.append(value); };
    const auto mappings = Detector::mapSegments({segment("a", 0, 1000), segment("b", 1000, 2000)},
        {region(0.0, 0.5), region(0.5, 1.0), region(1.0, 1.5), region(1.5, 2.0)}, 0.5f, 0.05f, record);
    EXPECT_EQ(progress,
        (QList<double>{double(0.5f + 0.05f * 1.0f / 4.0f), double(0.5f + 0.05f * 2.0f / 4.0f),
            double(0.5f + 0.05f * 3.0f / 4.0f), double(0.5f + 0.05f * 4.0f / 4.0f)}));
    EXPECT_NEAR(progress.at(0), 0.5125, 1e-6);
    EXPECT_NEAR(progress.at(3), 0.55, 1e-6);

    progress.clear();
    int calls = 0;
    const auto found = Detector::detectSpeakers(Detector::chooseRegions(mappings, {}),
        {region(0.0, 0.5), region(0.5, 1.0), region(1.0, 1.5), region(1.5, 2.0)},
        voicesFrom([&](const std::vector<float>&) -> std::optional<std::uint32_t> {
            return ++calls == 1 ? std::optional<std::uint32_t>(1) : std::nullopt;
        }),
        0.55f, 0.45f, record, {});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].speaker, 1u);
    EXPECT_EQ(found[1].speaker, std::nullopt);
    EXPECT_EQ(progress, (QList<double>{double(0.55f + 0.45f * 1.0f / 2.0f), double(0.55f + 0.45f)}));
}

TEST(MappingTest, NoRegionsMapNothingAndTouchNoProgress)
{
    bool reported = false;
    EXPECT_TRUE(Detector::mapSegments({segment("a", 0, 1000)}, {}, 0.5f, 0.05f, [&](double) { reported = true; }).empty());
    EXPECT_FALSE(reported);
}

TEST(MappingTest, ChoosingAndAssigningStopWhenCancelled)
{
    std::stop_source stop;
    stop.request_stop();
    const auto mappings = Detector::mapSegments({segment("a", 0, 1000)}, {region(0.0, 1.0)}, 0.5f, 0.05f, {});
    EXPECT_THROW(Detector::chooseRegions(mappings, stop.get_token()), Core::CancelledError);
    EXPECT_THROW(Detector::detectSpeakers({{segment("a", 0, 1000), 0}}, {region(0.0, 1.0)},
                     voicesFrom([](const std::vector<float>&) { return std::optional<std::uint32_t>(1); }), 0.55f,
                     0.45f, {}, stop.get_token()),
        Core::CancelledError);
}

// Regions named out of their order, one named twice and one that cannot be
// measured; batches of at least 40 samples. Each distinct region is measured
// once, in the order the candidates first name it, and every candidate is
// matched in the candidates' order, so the speaker numbering is that of one
// region after another.
TEST(MappingTest, RegionsAreMeasuredInBatchesAndMatchedInTheCandidatesOrder)
{
    const std::vector<Ostrel::Segment> regions{region(0.0, 1.0, 10), region(1.0, 2.0, 20), region(2.0, 3.0, 30),
        region(3.0, 4.0, 40), region(4.0, 5.0, 50)};
    const std::vector<Speakers::SegmentDetectionCandidate> candidates{{segment("a", 0, 1000), 2},
        {segment("b", 1000, 2000), 0}, {segment("c", 2000, 3000), 2}, {segment("d", 3000, 4000), 4},
        {segment("e", 4000, 5000), 1}, {segment("f", 5000, 6000), 3}};
    std::vector<std::vector<std::size_t>> batches;
    std::vector<float> matched;
    Detector::Voices voices;
    voices.batchSamples = 40;
    voices.measure = [&](const std::vector<std::span<const std::int16_t>>& pieces) {
        std::vector<Ostrel::PieceEmbedding> measured;
        batches.emplace_back();
        for (const auto& piece : pieces) {
            batches.back().push_back(piece.size());
            if (piece.size() == 50)
                measured.push_back({std::nullopt, QStringLiteral("too short")});
            else
                measured.push_back({std::vector<float>{float(piece.size())}, {}});
        }
        return measured;
    };
    voices.match = [&](const std::vector<float>& embedding) -> std::optional<std::uint32_t> {
        matched.push_back(embedding.at(0));
        return std::uint32_t(embedding.at(0));
    };
    TestSupport::LogCapture log("orvanta.diarize", QtWarningMsg);

    const auto found = Detector::detectSpeakers(candidates, regions, voices, 0.55f, 0.45f, {}, {});

    EXPECT_EQ(batches, (std::vector<std::vector<std::size_t>>{{30, 10}, {50}, {20, 40}}));
    EXPECT_EQ(matched, (std::vector<float>{30, 10, 30, 20, 40}));
    ASSERT_EQ(found.size(), candidates.size());
    const std::vector<std::optional<std::uint32_t>> expected{30u, 10u, 30u, std::nullopt, 20u, 40u};
    for (std::size_t k = 0; k < found.size(); ++k) {
        EXPECT_EQ(found[k].segment.id, candidates[k].segment.id);
        EXPECT_EQ(found[k].speaker, expected[k]) << "candidate " << k;
    }
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("No voice for a region: too short")});
}

} // namespace
