#include "SpeakerFixtures.h"

#include "Models/Transcriber/Chunker/OstrelChunker.h"

#include "Processing/Diarization/ONNX.h"

#include "TestSupport/MediaFixtures.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using SpeakerTesting::Turn;
using SpeakerTesting::voiceA;
using SpeakerTesting::voiceB;
using SpeakerTesting::voiceC;

namespace {

class OstrelChunkerTest : public ::testing::Test {
protected:
    void SetUp() override { SpeakerTesting::installModels(); }
    void TearDown() override { SpeakerTesting::removeModels(); }

    // A track artefact over a 16 kHz WAV file of the turns.
    Store::LinkableArtefact track(const QList<Turn>& turns)
    {
        const QString path = m_dir.filePath(QStringLiteral("track%1.wav").arg(++m_tracks));
        EXPECT_TRUE(TestSupport::makeMedia(
            SpeakerTesting::turns(turns) << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le"), path));
        Store::StoredArtefact stored;
        stored.binary = QUrl::fromLocalFile(path);
        return Store::LinkableArtefact(stored, path, path + QStringLiteral(".plist"), nullptr);
    }

    static QList<std::optional<std::uint32_t>> speakersOf(const QList<Transcriber::ChunkPtr>& chunks)
    {
        QList<std::optional<std::uint32_t>> speakers;
        for (const auto& chunk : chunks)
            speakers << std::dynamic_pointer_cast<Transcriber::SpeakerChunk>(chunk)->speaker();
        return speakers;
    }

    QTemporaryDir m_dir;
    int m_tracks = 0;
};

TEST_F(OstrelChunkerTest, EachSpeechRegionIsAChunkWithItsVoice)
{
    Transcriber::OstrelChunker chunker(track({{voiceA, 1.0}, {0, 0.5}, {voiceB, 1.0}, {0, 0.5}, {voiceA, 1.0}}), 4);
    const QList<Transcriber::ChunkPtr> chunks = chunker.chunks();
    ASSERT_EQ(chunks.size(), 3);
    EXPECT_NE(chunks[0]->id(), chunks[1]->id());
    EXPECT_NE(chunks[1]->id(), chunks[2]->id());
    EXPECT_NE(chunks[0]->id(), chunks[2]->id());
    EXPECT_LT(chunks[0]->end(), chunks[1]->start());
    EXPECT_LT(chunks[1]->end(), chunks[2]->start());
    EXPECT_EQ(speakersOf(chunks), (QList<std::optional<std::uint32_t>>{1u, 2u, 1u}));
    // Asked again, the same chunks, without segmenting anew.
    EXPECT_EQ(chunker.chunks(), chunks);
}

TEST_F(OstrelChunkerTest, OnceTheMostSpeakersAreKnownAThirdVoiceGetsTheNearest)
{
    Transcriber::OstrelChunker chunker(track({{voiceA, 1.0}, {0, 0.5}, {voiceB, 1.0}, {0, 0.5}, {voiceC, 1.0}}), 2);
    EXPECT_EQ(speakersOf(chunker.chunks()), (QList<std::optional<std::uint32_t>>{1u, 2u, 2u}));
}

TEST_F(OstrelChunkerTest, AnEmptyEmbeddingGivesNoSpeakerAndNoTag)
{
    SpeakerTesting::installModels(QStringLiteral("energy.onnx"), QStringLiteral("empty.onnx"));
    Transcriber::OstrelChunker chunker(track({{voiceA, 1.0}}), 2);
    const QList<Transcriber::ChunkPtr> chunks = chunker.chunks();
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_EQ(speakersOf(chunks), (QList<std::optional<std::uint32_t>>{std::nullopt}));
    const Dorvel::Segment placed
        = chunks[0]->applyOffsets(Dorvel::Segment(QStringLiteral("s"), {Dorvel::Token{QStringLiteral(" hi"), 0.1, 0.2}}));
    EXPECT_EQ(placed.tag(), std::nullopt);
}

TEST_F(OstrelChunkerTest, BoundsTruncateAndOffsetsPlaceWordsOnTheTrackOnce)
{
    Transcriber::OstrelChunker chunker(track({{voiceA, 1.0}}), 2);
    const QList<Transcriber::ChunkPtr> made = chunker.chunks();
    ASSERT_EQ(made.size(), 1);
    const auto first = std::dynamic_pointer_cast<Transcriber::OstrelChunk>(made[0]);
    const std::vector<float> samples = first->samples();
    std::vector<std::int16_t> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        pcm[i] = std::int16_t(samples[i] * 32768.0f);
    const std::shared_ptr<OstrelChunkVoices> voices = std::make_shared<OstrelChunkVoices>(
        Speakers::ONNX(Speakers::ONNX::embedding).localPath(), 2);

    const Transcriber::OstrelChunk odd(voices, pcm, 1.2345, 2.0009, first->source());
    EXPECT_EQ(odd.start(), 1234);
    EXPECT_EQ(odd.end(), 2000);

    const Transcriber::OstrelChunk late(voices, pcm, 30.0, 31.0, first->source());
    const Dorvel::Segment placed = late.applyOffsets(
        Dorvel::Segment(QStringLiteral("s"), {Dorvel::Token{QStringLiteral(" hello"), 0.5, 0.9}}));
    ASSERT_EQ(placed.tokens().size(), 1);
    EXPECT_DOUBLE_EQ(placed.tokens().first().startTime, 30.5);
    EXPECT_DOUBLE_EQ(placed.tokens().first().endTime, 30.9);
    EXPECT_EQ(placed.tag(), QStringLiteral("Speaker 1"));
    EXPECT_EQ(placed.id(), QStringLiteral("s"));

    // An engine that reads files hears the chunk alone.
    const QString wav = late.audioURL().toLocalFile();
    EXPECT_NE(wav, first->source().binaryPath());
    EXPECT_EQ(TestSupport::wavDataSize(wav), qint64(pcm.size() * 2));
}

} // namespace
