#include "EngineEvents.h"

#include "Sonari/VoiceEngines/AnyEngine.h"
#include "Sonari/VoiceEngines/Errors.h"
#include "Sonari/VoiceEngines/Whisper.h"
#include "Sonari/VoiceModels.h"

#include "Brelin/ModelStorage.h"
#include "WhisperRuntimeTestSupport/ScriptedModel.h"

#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Sonari;
using Sonari::VoiceEngines::Config;
using Sonari::VoiceEngines::Event;
namespace SM = ScriptedModel;

namespace {

// A catalogue whisper row whose file is a small model scripted to say
// " Hello wonderful world. Again" in every 3-second window.
class WhisperEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_model = new std::vector<std::uint8_t>(SM::build(SM::standardScript())); }
    static void TearDownTestSuite()
    {
        delete s_model;
        s_model = nullptr;
    }

    void SetUp() override
    {
        Brelin::ModelStorage::setApplicationSupportDirectory(m_support.path());
        writeModel(reinterpret_cast<const char*>(s_model->data()), qsizetype(s_model->size()));
    }
    void TearDown() override { Brelin::ModelStorage::setApplicationSupportDirectory({}); }

    void writeModel(const char* data, qsizetype size)
    {
        QFile file(Brelin::ModelStorage::path(m_row.filename()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data, size);
    }

    QString writeWav(double seconds)
    {
        const QString path = m_audio.filePath("speech.wav");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wavFile(SM::audio(seconds), 16000));
        return path;
    }

    // Sentences, so every sentence the model says closes a segment.
    static Config sentences(QList<Config::Option> more = {})
    {
        QList<Config::Option> options{
            Config::SegmentationStrategy{Dorvel::SegmentsBuilder::SegmentationStrategyFactory::sentence()}};
        options.append(more);
        return Config(options);
    }

    inline static std::vector<std::uint8_t>* s_model = nullptr;
    const GgmlVoiceModel m_row = VoiceModels::baseMultilingual();
    QTemporaryDir m_support;
    QTemporaryDir m_audio;
};

TEST_F(WhisperEngineTest, AFileBecomesTheScriptedWordsOneClosedSegmentPerEvent)
{
    const AnyVoiceModel model = m_row;
    const VoiceEngines::AnyEngine engine = model.engine(VoiceLanguage::de, sentences());

    const Collected run = collect(engine.transcribeFile(writeWav(7.0)));

    ASSERT_EQ(run.error, nullptr) << Core::messageOf(run.error).toStdString();
    // Every window says the script once (the runtime decides how the last
    // second is cut); the last segment closes at the end of the run.
    static const QRegularExpression scripted(
        QStringLiteral("^ Hello wonderful world\\.( Again Hello wonderful world\\.)+( Again)?$"));
    EXPECT_TRUE(scripted.match(run.text()).hasMatch()) << run.text().toStdString();
    const auto segmentEvents = run.ofKind(Event::Kind::didComputeSegments);
    ASSERT_GE(segmentEvents.size(), 3u);
    std::int64_t previousEnd = 0;
    for (const Event& event : segmentEvents) {
        ASSERT_EQ(event.state.segments.size(), 1);
        EXPECT_EQ(event.state.progress, 0);
        EXPECT_EQ(event.state.model, model);
        EXPECT_EQ(event.state.lang, VoiceLanguage::de);
        const Dorvel::Segment& segment = event.state.segments.front();
        EXPECT_GE(segment.startTimeMillis(), previousEnd) << segment.text().toStdString();
        EXPECT_GT(segment.endTimeMillis(), segment.startTimeMillis());
        EXPECT_LE(segment.endTimeMillis(), 7000);
        previousEnd = segment.endTimeMillis();
    }
    const auto progress = run.ofKind(Event::Kind::didProgress);
    ASSERT_FALSE(progress.empty());
    for (const Event& event : progress)
        EXPECT_TRUE(event.state.segments.isEmpty());
    EXPECT_EQ(progress.back().state.progress, 100);
}

TEST_F(WhisperEngineTest, EveryRunStartsWithAFreshBuilder)
{
    // Paragraphs of two sentences: what the first run counted must not cut
    // the second run's paragraph short.
    const auto engine = VoiceModels::baseMultilingual().engine(VoiceLanguage::de,
        Config({Config::SegmentationStrategy{Dorvel::SegmentsBuilder::SegmentationStrategyFactory::paragraph(2)}}));
    const Collected first = collect(engine.transcribe(SM::audio(3.0)));
    const Collected second = collect(engine.transcribe(SM::audio(3.0)));
    ASSERT_EQ(first.error, nullptr);
    ASSERT_EQ(second.error, nullptr);
    const auto texts = [](const Collected& run) {
        QStringList list;
        for (const auto& segment : run.segments())
            list.append(segment.text());
        return list;
    };
    EXPECT_EQ(texts(first), QStringList{" Hello wonderful world. Again"});
    EXPECT_EQ(texts(second), texts(first));
}

TEST_F(WhisperEngineTest, ThePromptCarriesItsFixedSuffix)
{
    const auto engine = m_row.engine(VoiceLanguage::de, sentences({Config::InitialPrompt{"Orvanta"}}));
    const auto whisper = std::dynamic_pointer_cast<VoiceEngines::Whisper>(engine.engine());
    ASSERT_NE(whisper, nullptr);
    EXPECT_EQ(QString::fromStdString(whisper->configuration().full.initialPrompt),
        "Orvanta" + VoiceEngines::Whisper::promptSuffix);
    const Collected run = collect(engine.transcribe(SM::audio(3.0)));
    EXPECT_EQ(run.error, nullptr) << Core::messageOf(run.error).toStdString();
}

TEST_F(WhisperEngineTest, CancellingBeforeTheFirstWindowStopsTheRun)
{
    const auto engine = m_row.engine(VoiceLanguage::de, sentences());
    const auto whisper = std::dynamic_pointer_cast<VoiceEngines::Whisper>(engine.engine());
    ASSERT_NE(whisper, nullptr);

    // A minute of audio would take twenty windows.
    auto stream = engine.transcribe(SM::audio(60.0));
    stream.cancel();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return whisper->endedRuns() == 1; }));
    EXPECT_LE(whisper->lastRunTimings().encodeCount, 1);
    EXPECT_EQ(stream.next(), std::nullopt);

    // The engine runs again afterwards.
    const Collected again = collect(engine.transcribe(SM::audio(3.0)));
    EXPECT_EQ(again.text(), " Hello wonderful world. Again");
}

TEST_F(WhisperEngineTest, AnUnreadableAudioFileFailsTheStream)
{
    const auto engine = m_row.engine(VoiceLanguage::de, sentences());
    QFile notAudio(m_audio.filePath("notes.wav"));
    ASSERT_TRUE(notAudio.open(QIODevice::WriteOnly));
    notAudio.write("this is not a recording");
    notAudio.close();
    for (const QString& path : {m_audio.filePath("missing.wav"), m_audio.filePath("notes.wav")}) {
        const Collected run = collect(engine.transcribeFile(path));
        ASSERT_NE(run.error, nullptr) << path.toStdString();
        EXPECT_THROW(std::rethrow_exception(run.error), VoiceEngines::Errors);
        EXPECT_TRUE(run.events.empty());
    }
}

TEST_F(WhisperEngineTest, AMissingOrCorruptModelFileFailsConstruction)
{
    const auto kindOf = [this] {
        try {
            m_row.engine(VoiceLanguage::auto_, Config{});
        } catch (const VoiceEngines::Errors& error) {
            return std::optional(error.kind());
        }
        return std::optional<VoiceEngines::Errors::Case>();
    };
    // Cut short in its tensors.
    writeModel(reinterpret_cast<const char*>(s_model->data()), qsizetype(s_model->size() / 2));
    EXPECT_EQ(kindOf(), VoiceEngines::Errors::Case::internalEngineError);
    writeModel("not a model", 11);
    EXPECT_EQ(kindOf(), VoiceEngines::Errors::Case::internalEngineError);
    m_row.remove();
    EXPECT_EQ(kindOf(), VoiceEngines::Errors::Case::modelUnavailable);
}

} // namespace
