#include "TranscriberFixture.h"

#include "Models/Transcriber/Chunker/AVFileSampler.h"
#include "Models/Transcriber/Chunker/Chunk.h"
#include "Models/Transcriber/Chunker/FFMpegVADChunker.h"
#include "Models/Transcriber/Chunker/SpanCutter.h"
#include "Models/Transcriber/Chunker/UploadLimitChunker.h"

#include "Store/Model/ArtefactKind.h"

#include "TestSupport/MediaFixtures.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace TranscriberTesting;

namespace {

Store::LinkableArtefact looseArtefact(
    const QString& path, const QString& alternate = {}, std::optional<Store::ArtefactLocation> location = std::nullopt)
{
    Store::StoredArtefact stored;
    stored.binary = QUrl::fromLocalFile(path);
    stored.name = QFileInfo(path).completeBaseName();
    stored.ext = QFileInfo(path).suffix();
    stored.alternate = alternate;
    stored.location = location;
    return Store::LinkableArtefact(stored, path, path + QStringLiteral(".plist"), nullptr);
}

Dorvel::Segment segmentAt(double start, double end, std::optional<QString> tag = std::nullopt)
{
    return Dorvel::Segment(QStringLiteral("s"), {Dorvel::Token{QStringLiteral(" word"), start, end}}, tag);
}

using ChunkerTest = TranscriberTest;

TEST_F(ChunkerTest, TheSamplerReadsMonoFilesAtTheirOwnRateAndRefusesOthers)
{
    const QString mono = media(
        QStringLiteral("mono.wav"), TestSupport::tone(440, 2.5, 16000) << QStringLiteral("-ac") << QStringLiteral("1"));
    const std::vector<float> samples = AVFileSampler(mono).readSamples();
    EXPECT_EQ(samples.size(), 40000u);
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float v) { return v >= -1.0f && v <= 1.0f; }));

    const QString cd = media(
        QStringLiteral("cd.wav"), TestSupport::tone(440, 1, 44100) << QStringLiteral("-ac") << QStringLiteral("1"));
    EXPECT_EQ(AVFileSampler(cd).readSamples().size(), 44100u);

    const QString stereo = media(
        QStringLiteral("stereo.wav"), TestSupport::tone(440, 1, 16000) << QStringLiteral("-ac") << QStringLiteral("2"));
    try {
        AVFileSampler(stereo).readSamples();
        ADD_FAILURE() << "a stereo file was read";
    } catch (const Transcriber::ChunkErrors& error) {
        EXPECT_EQ(error.kind(), Transcriber::ChunkErrors::Case::invalidFileFormat);
    }
    try {
        AVFileSampler(m_dir.filePath(QStringLiteral("missing.wav"))).readSamples();
        ADD_FAILURE() << "a missing file was read";
    } catch (const Transcriber::ChunkErrors& error) {
        EXPECT_EQ(error.kind(), Transcriber::ChunkErrors::Case::fileRead);
    }
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(AVFileSampler(mono).readSamples(stop.get_token()), Core::CancelledError);
}

TEST_F(ChunkerTest, AChunkReadsItsSamplesOnceAndKeepsItsFailure)
{
    const QString mono = media(
        QStringLiteral("track.wav"), TestSupport::tone(440, 1, 16000) << QStringLiteral("-ac") << QStringLiteral("1"));
    Transcriber::DummyChunker chunker(looseArtefact(mono));
    const QList<Transcriber::ChunkPtr> chunks = chunker.chunks();
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_EQ(chunker.chunks().first(), chunks.first());
    EXPECT_EQ(chunks.first()->id(), QStringLiteral("track"));
    EXPECT_EQ(chunks.first()->audioURL(), QUrl::fromLocalFile(mono));

    std::vector<std::future<std::size_t>> readers;
    for (int i = 0; i < 4; ++i)
        readers.push_back(std::async(std::launch::async, [&] { return chunks.first()->samples().size(); }));
    for (auto& reader : readers)
        EXPECT_EQ(reader.get(), 16000u);
    // Read once: the samples stay with the chunk when the file is gone.
    ASSERT_TRUE(QFile::remove(mono));
    EXPECT_EQ(chunks.first()->samples().size(), 16000u);

    const QString stereo = media(
        QStringLiteral("stereo.wav"), TestSupport::tone(440, 1, 16000) << QStringLiteral("-ac") << QStringLiteral("2"));
    Transcriber::SamplesChunk bad(looseArtefact(stereo), looseArtefact(stereo));
    const auto failure = [&bad] {
        try {
            bad.samples();
        } catch (const Transcriber::ChunkErrors& error) {
            return std::optional(error.kind());
        }
        return std::optional<Transcriber::ChunkErrors::Case>();
    };
    EXPECT_EQ(failure(), Transcriber::ChunkErrors::Case::invalidFileFormat);
    // The failure is kept: a missing file now would fail otherwise.
    ASSERT_TRUE(QFile::remove(stereo));
    EXPECT_EQ(failure(), Transcriber::ChunkErrors::Case::invalidFileFormat);
}

TEST_F(ChunkerTest, TagsComeFromTheSourceAndOffsetsFromTheChunkLocation)
{
    const Transcriber::SamplesChunk whole(looseArtefact(QStringLiteral("/t/track.wav"), QStringLiteral("MIC input")),
        looseArtefact(QStringLiteral("/t/track.wav")));
    const Dorvel::Segment kept = whole.applyOffsets(segmentAt(1.25, 1.75));
    EXPECT_DOUBLE_EQ(kept.tokens().first().startTime, 1.25);
    EXPECT_EQ(whole.applyTags(segmentAt(1, 2)).tag(), std::optional(QStringLiteral("Mic Input")));

    const Transcriber::SamplesChunk piece(looseArtefact(QStringLiteral("/t/track.wav")),
        looseArtefact(QStringLiteral("/t/track_00090000_00095000.wav"), {}, Store::ArtefactLocation{90000, 95000}));
    const Dorvel::Segment moved = piece.applyOffsets(segmentAt(1.25, 1.75, QStringLiteral("A")));
    EXPECT_DOUBLE_EQ(moved.tokens().first().startTime, 91.25);
    EXPECT_DOUBLE_EQ(moved.tokens().first().endTime, 91.75);
    EXPECT_EQ(moved.tag(), std::optional(QStringLiteral("A")));
    // An empty alternate name gives an empty tag, set all the same.
    EXPECT_EQ(piece.applyTags(segmentAt(1, 2)).tag(), std::optional(QString()));
    // Tags then offsets equals offsets then tags.
    const Dorvel::Segment a = piece.applyOffsets(piece.applyTags(segmentAt(1, 2)));
    const Dorvel::Segment b = piece.applyTags(piece.applyOffsets(segmentAt(1, 2)));
    EXPECT_EQ(a.tag(), b.tag());
    EXPECT_DOUBLE_EQ(a.tokens().first().startTime, b.tokens().first().startTime);
    EXPECT_EQ(Transcriber::SamplesChunk::capitalized(QStringLiteral("system")), QStringLiteral("System"));
}

TEST_F(ChunkerTest, SilencesCutATrackIntoStoredChunksThatTheNextRunReuses)
{
    const auto job = makeJob({media(QStringLiteral("talk.wav"), tonesWithSilences())});
    const auto artefacts = job->store()->artefacts();
    const Store::LinkableArtefact track = artefacts->newTranscoding(job->originals().first());
    ASSERT_TRUE(QFile::copy(job->originals().first().binaryPath(), track.binaryPath()));
    const QList<Transcoder::Config> noise{Transcoder::NoiseSensitivity{-40}};

    Transcriber::FFMpegVADChunker chunker(artefacts, track, noise);
    const QList<Transcriber::ChunkPtr> chunks = chunker.chunks();
    ASSERT_EQ(chunks.size(), 3);
    EXPECT_EQ(chunker.chunks(), chunks);
    const QString base = QFileInfo(track.binaryPath()).completeBaseName();
    const QList<Store::LinkableArtefact> stored = artefacts->all(Store::CustomArtefactKind(chunker.kindLabel()));
    ASSERT_EQ(stored.size(), 3);
    std::int64_t previousEnd = -1;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const Store::ArtefactLocation location = stored[i].location();
        EXPECT_EQ(stored[i].name(), TranscriberSpans::spanName(base, location.start, location.end));
        EXPECT_GE(location.start, previousEnd);
        previousEnd = location.end;
        EXPECT_EQ(chunks[i]->source(), track);
        EXPECT_EQ(chunks[i]->start(), location.start);
        // Each piece holds about its span of the track (cut without
        // re-encoding, so up to a packet more).
        const double seconds = double(chunks[i]->samples().size()) / 16000.0;
        EXPECT_NEAR(seconds, double(location.end - location.start) / 1000.0, 0.2);
    }
    EXPECT_EQ(TranscriberSpans::spanName(QStringLiteral("track"), 9900, 15100),
        QStringLiteral("track_00009900_00015100"));

    // The next chunker finds the stored pieces, whatever the noise level.
    Transcriber::FFMpegVADChunker again(artefacts, track, {Transcoder::NoiseSensitivity{-5}});
    const QList<Transcriber::ChunkPtr> reused = again.chunks();
    ASSERT_EQ(reused.size(), 3);
    for (qsizetype i = 0; i < 3; ++i)
        EXPECT_EQ(reused[i]->audioURL(), stored[i].binary());
}

TEST_F(ChunkerTest, AStoppedCutLeavesNoChunkBehindAndASilentlessTrackIsOneChunk)
{
    const auto job = makeJob({media(QStringLiteral("talk.wav"), tonesWithSilences())});
    const auto artefacts = job->store()->artefacts();
    const Store::LinkableArtefact track = artefacts->newTranscoding(job->originals().first());
    ASSERT_TRUE(QFile::copy(job->originals().first().binaryPath(), track.binaryPath()));
    Transcriber::FFMpegVADChunker chunker(artefacts, track, {Transcoder::NoiseSensitivity{-40}});
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(chunker.chunks(stop.get_token()), Core::CancelledError);
    EXPECT_TRUE(artefacts->all(Store::CustomArtefactKind(chunker.kindLabel())).isEmpty());

    const auto steady = makeJob({media(QStringLiteral("steady.wav"), TestSupport::tone(440, 4, 16000))});
    const Store::LinkableArtefact whole = steady->store()->artefacts()->newTranscoding(steady->originals().first());
    ASSERT_TRUE(QFile::copy(steady->originals().first().binaryPath(), whole.binaryPath()));
    Transcriber::FFMpegVADChunker single(steady->store()->artefacts(), whole, {Transcoder::NoiseSensitivity{-40}});
    const QList<Transcriber::ChunkPtr> one = single.chunks();
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one.first()->audioURL(), whole.binary());
}

TEST(UploadLimitCuts, PiecesFollowEachOtherUnderTheLongestLengthCutAtLateSilences)
{
    using Place = Transcoder::Silence::QuietPlace;
    auto silence = [](double from, double to) { return Place{from, to, to - from}; };
    struct Case {
        const char* name;
        double duration;
        double longest;
        QList<Place> silences;
        QList<std::pair<double, double>> pieces;
    };
    const QList<Case> cases{
        {"short enough", 9, 9, {}, {{0, 9}}},
        {"no silence: fixed lengths", 20, 9, {}, {{0, 9}, {9, 18}, {18, 20}}},
        {"the last silence that fits", 20, 9, {silence(3, 4), silence(5, 6), silence(13, 14)},
            {{0, 5.5}, {5.5, 13.5}, {13.5, 20}}},
        {"a silence in the first half is passed over", 20, 9, {silence(1, 2)}, {{0, 9}, {9, 18}, {18, 20}}},
        {"a silence just past the longest length is not taken", 12, 9, {silence(9, 9.4)}, {{0, 9}, {9, 12}}},
    };
    for (const Case& c : cases) {
        const QList<Place> pieces = Transcriber::UploadLimitChunker::cuts(c.duration, c.longest, c.silences);
        ASSERT_EQ(pieces.size(), c.pieces.size()) << c.name;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            EXPECT_DOUBLE_EQ(pieces[i].startSeconds, c.pieces[i].first) << c.name << " piece " << i;
            EXPECT_DOUBLE_EQ(pieces[i].endSeconds, c.pieces[i].second) << c.name << " piece " << i;
        }
    }
}

} // namespace
