#include "Sonari/QwenDownloader.h"
#include "Sonari/VoiceEngines/Errors.h"
#include "Sonari/VoiceEngines/Qwen.h"
#include "Sonari/VoiceModels.h"

#include "Brelin/ModelStorage.h"
#include "QwenRuntimeTestSupport/ReplicaWriter.h"

#include "EngineEvents.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

using namespace Sonari;
using Qwen = VoiceEngines::Qwen;
using VoiceEngines::Config;

namespace {

QList<std::pair<qsizetype, double>> shape(const QList<Qwen::AudioChunk>& chunks)
{
    QList<std::pair<qsizetype, double>> out;
    for (const auto& c : chunks)
        out.append({qsizetype(c.samples.size()), c.offsetSeconds});
    return out;
}

QVariantMap span(const QVariant& text, const QVariant& start, const QVariant& end)
{
    return {{QStringLiteral("text"), text}, {QStringLiteral("start"), start}, {QStringLiteral("end"), end}};
}

} // namespace

TEST(QwenEngine, ChunksAreWholeSecondsOfTheConfiguredDuration)
{
    const std::vector<float> samples(200 * 16000, 0.0f);
    using Shape = QList<std::pair<qsizetype, double>>;
    EXPECT_EQ(shape(Qwen::splitIntoChunks(samples, 90.0f)),
        (Shape{{90 * 16000, 0.0}, {90 * 16000, 90.0}, {20 * 16000, 180.0}}));
    const auto thirty = Qwen::splitIntoChunks(samples, 30.9f);
    EXPECT_EQ(thirty.size(), 7);
    EXPECT_EQ(thirty[1].samples.size(), 30u * 16000u);
    EXPECT_DOUBLE_EQ(thirty[1].offsetSeconds, 30.0);
    EXPECT_EQ(thirty.back().samples.size(), 20u * 16000u);
    // Everything in one chunk, also nothing.
    EXPECT_EQ(shape(Qwen::splitIntoChunks(std::span(samples).first(5 * 16000), 90.0f)), (Shape{{5 * 16000, 0.0}}));
    EXPECT_EQ(shape(Qwen::splitIntoChunks({}, 90.0f)), (Shape{{0, 0.0}}));
    // A duration below a second would cut chunks of no samples: the default
    // holds instead, whether it comes as an option or as a value.
    for (float tooShort : {0.5f, 0.0f, -3.0f}) {
        EXPECT_EQ(shape(Qwen::splitIntoChunks(samples, tooShort)).size(), 3);
        const Qwen::Configurator configured(Config{{Config::ChunkDuration{tooShort}}});
        EXPECT_FLOAT_EQ(configured.chunkDuration, 90.0f);
    }
}

TEST(QwenEngine, SpansAreSpreadEvenlyOverTheirWords)
{
    Qwen::Output output;
    output.text = QStringLiteral("one two three");
    output.segments = QList<QVariantMap>{span(QStringLiteral("one  two\tthree "), 1.0, 4.0)};
    const QList<Dorvel::Token> tokens = Qwen::buildTokens(output, 90.0);
    ASSERT_EQ(tokens.size(), 3);
    const std::pair<QString, std::pair<double, double>> expected[] = {
        {"one", {91.0, 92.0}}, {" two", {92.0, 93.0}}, {" three", {93.0, 94.0}}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tokens[i].value, expected[i].first);
        EXPECT_DOUBLE_EQ(tokens[i].startTime, expected[i].second.first);
        EXPECT_DOUBLE_EQ(tokens[i].endTime, expected[i].second.second);
    }

    // Spans that lack a key, hold another kind of value or no words are left out.
    output.segments = QList<QVariantMap>{QVariantMap{}, span(QStringLiteral("kept"), 0.0, 2.0),
        span(42, 0.0, 1.0), span(QStringLiteral("no start"), QStringLiteral("0"), 1.0),
        QVariantMap{{QStringLiteral("text"), QStringLiteral("no end")}, {QStringLiteral("start"), 0.0}},
        span(QStringLiteral("   "), 0.0, 1.0)};
    const QList<Dorvel::Token> kept = Qwen::buildTokens(output, 0.0);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].value, "kept");

    // Without spans the whole text is one token of no length at the offset.
    output.segments = std::nullopt;
    const QList<Dorvel::Token> whole = Qwen::buildTokens(output, 180.0);
    ASSERT_EQ(whole.size(), 1);
    EXPECT_EQ(whole[0].value, "one two three");
    EXPECT_DOUBLE_EQ(whole[0].startTime, 180.0);
    EXPECT_DOUBLE_EQ(whole[0].endTime, 180.0);
    output.segments = QList<QVariantMap>{};
    EXPECT_EQ(Qwen::buildTokens(output, 0.0).size(), 1);
    output.text.clear();
    EXPECT_TRUE(Qwen::buildTokens(output, 0.0).isEmpty());
}

TEST(QwenEngine, TheLanguageTextIsAutoOrTheEnglishName)
{
    EXPECT_EQ(Qwen::languageText(VoiceLanguage::auto_), "auto");
    EXPECT_EQ(Qwen::languageText(VoiceLanguage::various), "auto");
    EXPECT_EQ(Qwen::languageText(VoiceLanguage::en), "English");
    EXPECT_EQ(Qwen::languageText(VoiceLanguage::zh), "Chinese");
}

// The engine on a replica installed where the 4-bit 0.6B variant's files go.
class QwenEngineRun : public ::testing::Test {
protected:
    void SetUp() override { Brelin::ModelStorage::setApplicationSupportDirectory(m_support.path()); }
    void TearDown() override { Brelin::ModelStorage::setApplicationSupportDirectory({}); }

    void install() const
    {
        QwenRuntimeTestSupport::writeReplica(
            QwenVoiceModel::modelFolder(QwenVoiceModel::Variant::asr06B_4bit).toStdString(),
            QwenRuntimeTestSupport::Layout::Mlx4Bit);
    }

    QTemporaryDir m_support;
    const AnyVoiceModel m_model{VoiceModels::qwen3ASR06B4bit()};
};

TEST_F(QwenEngineRun, AnEngineNeedsTheDownloadedModel)
{
    EXPECT_FALSE(m_model.isDownloaded());
    try {
        m_model.engine(VoiceLanguage::en, Config{});
        ADD_FAILURE() << "an engine without its model";
    } catch (const VoiceEngines::Errors& error) {
        EXPECT_EQ(error.kind(), VoiceEngines::Errors::Case::modelUnavailable);
    }
    // A folder that holds the files but not a model this runtime reads.
    install();
    ASSERT_TRUE(m_model.isDownloaded());
    std::filesystem::resize_file(
        QString(QwenVoiceModel::modelFolder(QwenVoiceModel::Variant::asr06B_4bit) + "/model.safetensors").toStdString(), 100);
    try {
        m_model.engine(VoiceLanguage::en, Config{});
        ADD_FAILURE() << "an engine on a cut file";
    } catch (const VoiceEngines::Errors& error) {
        EXPECT_EQ(error.kind(), VoiceEngines::Errors::Case::internalEngineError);
        EXPECT_TRUE(error.userMessage().contains("Download the model again")) << error.userMessage().toStdString();
    }
}

TEST_F(QwenEngineRun, EachChunkIsRecognisedWithProgressAndItsTokensGoToSegments)
{
    install();
    const auto samples = QwenRuntimeTestSupport::replicaSamples(5.0);
    const VoiceEngines::AnyEngine engine
        = m_model.engine(VoiceLanguage::en, Config{{Config::ChunkDuration{2.0f}}});
    const Collected run = collect(engine.transcribe(samples));
    ASSERT_EQ(run.error, nullptr);

    std::vector<int> progress;
    for (const auto& e : run.ofKind(VoiceEngines::Event::Kind::didProgress))
        progress.push_back(e.state.progress);
    EXPECT_EQ(progress, (std::vector<int>{0, 33, 66, 100}));
    for (const auto& e : run.ofKind(VoiceEngines::Event::Kind::didComputeSegments)) {
        EXPECT_EQ(e.state.progress, 100);
        EXPECT_EQ(e.state.lang, VoiceLanguage::en);
    }
    // Every chunk's words lie within the chunk, from its offset on.
    const QList<Dorvel::Segment> segments = run.segments();
    ASSERT_FALSE(segments.isEmpty());
    EXPECT_FALSE(run.text().trimmed().isEmpty());
    EXPECT_GE(segments.front().startTimeMillis(), 0);
    EXPECT_LE(segments.back().endTimeMillis(), 5000);

    // The engine runs again on the same model.
    const Collected again = collect(engine.transcribe(std::vector<float>(samples.begin(), samples.begin() + 8000)));
    ASSERT_EQ(again.error, nullptr);
    EXPECT_EQ(again.ofKind(VoiceEngines::Event::Kind::didProgress).back().state.progress, 100);
}

TEST_F(QwenEngineRun, DownloadedNeedsWeightsOfSomeSizeBesideTheConfigurationAndTokenizer)
{
    const QString folder = QwenVoiceModel::modelFolder(QwenVoiceModel::Variant::asr06B_bf16);
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(QDir(folder).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const auto downloaded = [] { return QwenDownloader::downloaded(QwenVoiceModel::Variant::asr06B_bf16); };
    EXPECT_FALSE(downloaded());
    QDir().mkpath(folder);
    write("config.json", "{}");
    write("vocab.json", "{}");
    write("merges.txt", "");
    write("model.safetensors", "");
    write("model.bin", "weights");
    EXPECT_FALSE(downloaded()) << "only an empty safetensors file";
    write("model.safetensors", "weights");
    EXPECT_TRUE(downloaded());
    QFile::remove(QDir(folder).filePath("merges.txt"));
    EXPECT_FALSE(downloaded()) << "no tokenizer";

    AnyVoiceModel(VoiceModels::qwen3ASR06Bbf16()).remove();
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_NO_THROW(AnyVoiceModel(VoiceModels::qwen3ASR06Bbf16()).remove()) << "nothing to remove";
}
