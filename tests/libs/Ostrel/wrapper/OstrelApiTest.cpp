/*
 * Exercises the public Ostrel calls: sample conversion, WAVE reading, speaker detection and
 * embeddings, with failures expected as OstrelError kinds. Detector tests use an embedding model
 * made by a script, and get their segments from a function or skip segmentation. Speaker numbers
 * depend on the order in which pieces arrive, so several tests compare whole sequences of them.
 * BatchedEmbeddings is tested apart from the models, with a measuring function that mostly records
 * which pieces it is handed.
 */
#include "../ffi/Fixtures.h"
#include "../ffi/WavBuilder.h"

#include "Ostrel/Ostrel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>

using Ostrel::OstrelError;
using ErrorCase = OstrelError::Case;

namespace {

// Returns a copy of the caught error, so its kind and detail can be checked after the callable has
// finished. When nothing is thrown the failure is already recorded, and the returned error only
// satisfies the return type.
template <typename F>
OstrelError errorOf(F&& f)
{
    try {
        f();
    } catch (const OstrelError& e) {
        return e;
    }
    ADD_FAILURE() << "no OstrelError";
    return OstrelError(ErrorCase::unexpected);
}

// The fixture's result is used as a directory, in which the script must have left embedding.onnx.
std::string embeddingModel()
{
    return OstrelTests::scriptFixture("models", "models {out}") + "/embedding.onnx";
}

TEST(AdaptSamples, ScalesRoundsAndClamps)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The scale is 32767 both ways, so -1.0 gives -32767 and -32768 appears here only by clamping.
    // 0.5 gives 16383.5, which rounds away from zero to 16384. Infinities clamp like other large
    // values, and NaN needs its own answer because converting it to an integer is undefined in
    // C++.
    const std::vector<std::pair<float, std::int16_t>> cases = {
        { 1.0f, 32767 }, { -1.0f, -32767 }, { 0.5f, 16384 }, { -0.5f, -16384 }, { 2.0f, 32767 }, { -2.0f, -32768 },
        { inf, 32767 }, { -inf, -32768 }, { std::nanf(""), 0 }, { 0.0f, 0 },
    };
    std::vector<float> in;
    for (const auto& c : cases)
        in.push_back(c.first);
    const auto out = Ostrel::adaptSamples(in);
    ASSERT_EQ(out.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(out[i], cases[i].second) << "sample " << cases[i].first;
}

TEST(OstrelApi, ReadWavMapsLibraryFailures)
{
    QTemporaryDir dir;
    const auto good = dir.filePath("a.wav");
    OstrelTests::writeFile(good.toStdString(), OstrelTests::wavFile(OstrelTests::WavSpec(), OstrelTests::pcm16({ 3, -3 })));
    const auto wav = Ostrel::readWav(good);
    EXPECT_EQ(wav.samples, (std::vector<std::int16_t> { 3, -3 }));
    EXPECT_EQ(wav.rate, 16000u);

    const auto text = dir.filePath("a.txt");
    OstrelTests::writeFile(text.toStdString(), { 'h', 'e', 'l', 'l', 'o' });
    const auto e = errorOf([&] { Ostrel::readWav(text); });
    EXPECT_EQ(e.kind(), ErrorCase::readWav);
    // The library's message arrives unchanged as the detail, while the kind tells which operation
    // failed.
    EXPECT_EQ(e.detail(), QStringLiteral("Ill-formed WAVE file: no RIFF tag found"));
}

TEST(OstrelApi, MissingModelsAreReportedBeforeTheLibrary)
{
    QTemporaryDir dir;
    const auto missing = dir.filePath("absent.onnx");
    auto e = errorOf([&] { Ostrel::segment({ 1, 2, 3 }, 16000, missing); });
    EXPECT_EQ(e.kind(), ErrorCase::noModel);
    // The detail carries the name of the model that is needed, not the path that was passed in.
    EXPECT_EQ(e.detail(), QStringLiteral("segmentation-3.0"));
    e = errorOf([&] { Ostrel::EmbeddingExtractor extractor(missing); });
    EXPECT_EQ(e.kind(), ErrorCase::noModel);
    EXPECT_EQ(e.detail(), QStringLiteral("wespeaker_en_voxceleb_cam"));
    e = errorOf([&] { Ostrel::SpeakersDetector detector(missing, missing, 2, 0.5f); });
    // The detector reports a missing embedding model as nativeFail, unlike the extractor used
    // alone, which reports noModel.
    EXPECT_EQ(e.kind(), ErrorCase::nativeFail);

    // A file that is there but is not a model fails in the library.
    const auto junk = dir.filePath("junk.onnx");
    OstrelTests::writeFile(junk.toStdString(), { 1, 2, 3 });
    // The library prints its reason to stderr while the extractor is being made, so the capture
    // has to start before that. Fetching the text also ends the capture.
    testing::internal::CaptureStderr();
    e = errorOf([&] { Ostrel::EmbeddingExtractor extractor(junk); });
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Extractor init failure: ", 0), 0u);
    EXPECT_EQ(e.kind(), ErrorCase::nativeFail);

    // Construction succeeds though the segmentation model is absent: only the embedding model is
    // needed at this point. The missing one surfaces once segments are asked for, and detect
    // reports it the same way as extractSegments.
    Ostrel::SpeakersDetector detector(missing, QString::fromStdString(embeddingModel()), 2, 0.5f);
    EXPECT_EQ(errorOf([&] { detector.extractSegments({ 1, 2 }); }).kind(), ErrorCase::segmentationFail);
    EXPECT_EQ(errorOf([&] { detector.detect({ 1, 2 }); }).kind(), ErrorCase::segmentationFail);
}

// Two sine tones whose pitch depends on the seed, with a combined peak of at most 8000, well
// inside 16 bits. Nothing is random, so equal seeds give the same voice and a shorter piece is the
// beginning of a longer one. Seed 0 would silence the second tone.
std::vector<std::int16_t> voice(int seed, std::size_t n)
{
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = std::int16_t(6000 * std::sin(0.01 * (seed + 1) * double(i)) + 2000 * std::sin(0.37 * seed * double(i)));
    return s;
}

// The 400 extra samples leave room for at least one feature window however short the segment is.
// From 1.0 to 1.125 seconds this makes 2000 + 400 = 2400 samples.
Ostrel::Segment piece(double start, double end, int seed)
{
    return Ostrel::Segment { start, end, voice(seed, std::size_t((end - start) * 16000) + 400) };
}

TEST(SpeakersDetector, KeepsSegmentsLongerThanATenthOfASecond)
{
    const std::vector<Ostrel::Segment> found = {
        piece(0.1, 0.2, 1),   // exactly 100 ms: skipped
        piece(1.0, 1.1, 1),   // a hair over 100 ms in doubles: kept
        piece(1.0, 1.125, 2), // kept
        Ostrel::Segment { 1.5, 1.9, {} }, // no samples: dropped
        piece(2.5, 4.25, 1),
    };
    // The function takes the place of the segmentation model, so detect can be given no samples at
    // all. At a threshold of 0.99, two pieces of one voice with different lengths must still be
    // nearly identical in their embeddings to share a speaker.
    Ostrel::SpeakersDetector detector([&](const auto&) { return found; }, QString::fromStdString(embeddingModel()), 4, 0.99f);
    const auto speakers = detector.detect({});
    // Two of the five segments fall away, so index 0 is the second entry of the list and index 2
    // the last.
    ASSERT_EQ(speakers.size(), 3u);
    EXPECT_EQ(speakers[0].startMillis, 1000);
    EXPECT_EQ(speakers[0].endMillis, 1100);
    EXPECT_EQ(speakers[1].endMillis, 1125);
    EXPECT_EQ(speakers[2].startMillis, 2500);
    EXPECT_EQ(speakers[2].endMillis, 4250);
    EXPECT_EQ(speakers[0].speakerId, 1u);
    // The same voice again is the same speaker.
    EXPECT_EQ(speakers[2].speakerId, speakers[0].speakerId);
}

TEST(SpeakersDetector, NoSpeakersAllowedFailsOnceThereIsSomethingToAssign)
{
    Ostrel::SpeakersDetector none([](const auto&) { return std::vector<Ostrel::Segment> {}; },
        QString::fromStdString(embeddingModel()), 0, 0.5f);
    // A limit of zero speakers does no harm while there are no segments, since nobody has to be
    // numbered.
    EXPECT_TRUE(none.detect({}).empty());
    EXPECT_EQ(errorOf([&] { none.computeEmbedding(voice(1, 16000)); }).kind(), ErrorCase::nativeFail);

    Ostrel::SpeakersDetector one([](const auto&) { return std::vector<Ostrel::Segment> { piece(0, 1, 1) }; },
        QString::fromStdString(embeddingModel()), 0, 0.5f);
    // The same lack of room is reported as detectionFail when it is met inside detect, and as
    // nativeFail from computeEmbedding.
    EXPECT_EQ(errorOf([&] { one.detect({}); }).kind(), ErrorCase::detectionFail);
}

TEST(SpeakersDetector, ComputeEmbeddingFillsThenSendsToTheNearest)
{
    Ostrel::SpeakersDetector detector(QStringLiteral("unused"), QString::fromStdString(embeddingModel()), 2, 2.0f);
    // A threshold above any similarity: every piece is a new speaker until full.
    EXPECT_EQ(detector.computeEmbedding(voice(1, 16000)), 1u);
    EXPECT_EQ(detector.computeEmbedding(voice(7, 16000)), 2u);
    // Both places are taken by now, so the threshold no longer matters and the piece goes to the
    // nearest speaker, the one with the same voice.
    EXPECT_EQ(detector.computeEmbedding(voice(1, 16000)), 1u);
    // 100 samples are too few for a single feature window, so there is no embedding to match.
    EXPECT_EQ(errorOf([&] { detector.computeEmbedding(voice(1, 100)); }).kind(), ErrorCase::nativeFail);
}

// Pieces measured together through the library's boundary and then matched
// in order give the ids of one piece after another; a piece too short for
// features carries the library's reason and leaves the others.
TEST(SpeakersDetector, EmbeddingsMeasuredTogetherNumberSpeakersAsOneAfterAnother)
{
    const std::vector<std::vector<std::int16_t>> pieces
        = { voice(1, 16000), voice(7, 24000), voice(1, 100), voice(1, 16000 * 12), voice(7, 8000) };
    Ostrel::SpeakersDetector oneByOne(QStringLiteral("unused"), QString::fromStdString(embeddingModel()), 2, 2.0f);
    std::vector<std::optional<std::uint32_t>> expected;
    for (const auto& piece : pieces) {
        try {
            expected.push_back(oneByOne.computeEmbedding(piece));
        } catch (const OstrelError&) {
            // A failed piece keeps its place as an empty entry, so positions still line up with
            // the pieces.
            expected.push_back(std::nullopt);
        }
    }
    ASSERT_EQ(expected, (std::vector<std::optional<std::uint32_t>> { 1u, 2u, std::nullopt, 1u, 2u }));

    Ostrel::SpeakersDetector together(QStringLiteral("unused"), QString::fromStdString(embeddingModel()), 2, 2.0f);
    // The spans only view the samples, so pieces has to stay alive and unchanged during the call.
    const auto measured = together.computeEmbeddings(std::vector<std::span<const std::int16_t>>(pieces.begin(), pieces.end()));
    ASSERT_EQ(measured.size(), pieces.size());
    std::vector<std::optional<std::uint32_t>> found;
    for (const auto& piece : measured) {
        EXPECT_EQ(piece.failure.isEmpty(), piece.embedding.has_value());
        // Numbers are handed out here, one embedding at a time in the order of the pieces. Calling
        // speakerOf in another order could number the voices differently.
        found.push_back(piece.embedding ? std::optional(together.speakerOf(*piece.embedding)) : std::nullopt);
    }
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(measured[2].failure.contains(QStringLiteral("frames"))) << measured[2].failure.toStdString();
}

// Sizes of the pieces, the batch size in samples, the pieces asked for in
// order, and the batches (first piece, count) that must be measured.
struct BatchCase {
    const char* name;
    std::vector<std::size_t> sizes;
    std::size_t batchSamples;
    std::vector<std::size_t> asked;
    std::vector<std::pair<std::size_t, std::size_t>> batches;
};

class BatchedEmbeddingsTest : public ::testing::TestWithParam<BatchCase> { };

TEST_P(BatchedEmbeddingsTest, MeasuresAheadInBatchesAndHandsOutEachPiecesOwn)
{
    const BatchCase& row = GetParam();
    std::vector<std::vector<std::int16_t>> storage;
    // Piece k is filled with the value k, so its length and first sample tell which piece an
    // embedding was made from.
    for (std::size_t k = 0; k < row.sizes.size(); ++k)
        storage.emplace_back(row.sizes[k], std::int16_t(k));
    std::vector<std::pair<std::size_t, std::size_t>> batches;
    // Index of the first piece not yet measured. Counting this way relies on batches being
    // contiguous and in order, and a wrong order would show in the embeddings.
    std::size_t next = 0;
    Ostrel::BatchedEmbeddings embeddings(std::vector<std::span<const std::int16_t>>(storage.begin(), storage.end()),
        [&](const std::vector<std::span<const std::int16_t>>& pieces) {
            batches.emplace_back(next, pieces.size());
            next += pieces.size();
            std::vector<Ostrel::PieceEmbedding> measured;
            for (const auto& piece : pieces)
                measured.push_back({ std::vector<float> { float(piece.size()), piece.empty() ? -1.0f : float(piece[0]) }, {} });
            return measured;
        },
        row.batchSamples);
    for (const std::size_t k : row.asked) {
        const auto& piece = embeddings.at(k);
        ASSERT_TRUE(piece.embedding);
        // An empty piece has no first sample, so the measuring function marks it with -1.
        EXPECT_EQ(*piece.embedding, (std::vector<float> { float(row.sizes[k]), row.sizes[k] ? float(k) : -1.0f }))
            << "piece " << k;
    }
    EXPECT_EQ(batches, row.batches);
}

// A batch takes pieces until their total reaches the size, so the last one may carry it past: 3 is
// below 10, the piece of 50 joins it, and the batch closes at 53. In AskingAheadMeasuresUpToIt,
// asking for piece 2 first measures 0, 1 and 2 in three batches of 5 samples, and piece 0 is then
// answered from what is kept.
INSTANTIATE_TEST_SUITE_P(Table, BatchedEmbeddingsTest,
    ::testing::Values(BatchCase { "AllInOne", { 5, 5, 5 }, 100, { 0, 1, 2 }, { { 0, 3 } } },
        BatchCase { "UntilTheBatchIsFull", { 5, 5, 5, 5, 5 }, 10, { 0, 1, 2, 3, 4 }, { { 0, 2 }, { 2, 2 }, { 4, 1 } } },
        BatchCase { "ALongPieceAlone", { 3, 50, 3, 3 }, 10, { 0, 1, 2, 3 }, { { 0, 2 }, { 2, 2 } } },
        BatchCase { "EmptyPiecesRideAlong", { 0, 4, 0, 4 }, 4, { 0, 1, 2, 3 }, { { 0, 2 }, { 2, 2 } } },
        BatchCase { "AskingAheadMeasuresUpToIt", { 5, 5, 5, 5 }, 5, { 2, 0, 3 }, { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 } } },
        BatchCase { "AskingAgainMeasuresNothing", { 5, 5 }, 5, { 0, 0, 1, 0 }, { { 0, 1 }, { 1, 1 } } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BatchedEmbeddings, AWrongNumberOfEmbeddingsOrAPieceOutOfRangeIsRefused)
{
    std::vector<std::int16_t> samples(10);
    // Both pieces fit in one batch of the default size, so the single embedding returned is one
    // too few.
    Ostrel::BatchedEmbeddings embeddings({ samples, samples },
        [](const std::vector<std::span<const std::int16_t>>&) { return std::vector<Ostrel::PieceEmbedding>(1); });
    EXPECT_EQ(errorOf([&] { embeddings.at(0); }).kind(), ErrorCase::nativeFail);
    // Two pieces have the indexes 0 and 1. A bad index raises the standard exception and not an
    // OstrelError.
    EXPECT_THROW(embeddings.at(2), std::out_of_range);
}

} // namespace
