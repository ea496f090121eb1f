#include "EngineEvents.h"

#include "Sonari/AudioFormat.h"
#include "Sonari/VoiceEngines/AnyEngine.h"
#include "Sonari/VoiceEngines/Errors.h"
#include "Sonari/VoiceModels.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Sonari;
using Sonari::VoiceEngines::Config;
using Sonari::VoiceEngines::Event;

namespace {

const QString sentence = QStringLiteral(
    "Please call me tomorrow morning at the office. We will talk about the new project and the budget.");

QStringList words(const QString& text)
{
    return text.toLower().remove(QRegularExpression(QStringLiteral("[^a-z' ]"))).split(u' ', Qt::SkipEmptyParts);
}

// Word-level edit distance over the reference length.
double wordErrorRate(const QStringList& reference, const QStringList& hypothesis)
{
    std::vector<std::vector<int>> d(reference.size() + 1, std::vector<int>(hypothesis.size() + 1));
    for (int i = 0; i <= reference.size(); ++i)
        d[i][0] = i;
    for (int j = 0; j <= hypothesis.size(); ++j)
        d[0][j] = j;
    for (int i = 1; i <= reference.size(); ++i) {
        for (int j = 1; j <= hypothesis.size(); ++j) {
            const int substitution = d[i - 1][j - 1] + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, substitution});
        }
    }
    return double(d[reference.size()][hypothesis.size()]) / double(reference.size());
}

// A sentence spoken by the speech synthesiser, made once for the suite.
class OfflineRecogniserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new QTemporaryDir;
        QProcess synthesiser;
        synthesiser.start(QStringLiteral("text2wave"),
            {QStringLiteral("-eval"), QStringLiteral("(voice_cmu_us_slt_arctic_hts)"), QStringLiteral("-F"),
                QStringLiteral("16000"), QStringLiteral("-o"), speech()});
        synthesiser.write(sentence.toUtf8());
        synthesiser.closeWriteChannel();
        synthesiser.waitForFinished(180'000);
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }
    static QString speech() { return s_folder->filePath(QStringLiteral("speech.wav")); }

    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(speech()).size() > 44) << "text2wave (festival) made no speech";
        ASSERT_TRUE(AppleTranscriptionVoiceModel::isInstalled()) << "pocketsphinx-en-us is not installed";
    }

    inline static QTemporaryDir* s_folder = nullptr;
};

TEST_F(OfflineRecogniserTest, RecognisesMostWordsOfASpokenSentenceWithTimesInsideTheAudio)
{
    const AnyVoiceModel model = VoiceModels::appleTranscription();
    ASSERT_TRUE(model.requiresFile());
    const auto engine = model.engine(VoiceLanguage::en, Config{});

    const Collected run = collect(engine.transcribeFile(speech()));

    ASSERT_EQ(run.error, nullptr) << Core::messageOf(run.error).toStdString();
    const double rate = wordErrorRate(words(sentence), words(run.text()));
    RecordProperty("wordErrorRate", QString::number(rate).toStdString());
    // Measured 0 (every word right) with Debian 12's model and voice.
    EXPECT_LE(rate, 0.2) << run.text().toStdString();

    const double seconds = double(QFileInfo(speech()).size() - 44) / 32000.0;
    double previousStart = -1;
    for (const Dorvel::Segment& segment : run.segments()) {
        for (const Dorvel::Token& token : segment.tokens()) {
            EXPECT_GT(token.startTime, previousStart) << token.value.toStdString();
            EXPECT_GT(token.endTime, token.startTime);
            EXPECT_LE(token.endTime, seconds + 0.05);
            previousStart = token.startTime;
        }
    }

    // Progress 0 first, never above 99 before the end, then 100 and all
    // segments in one event whose progress is 100.
    const auto progress = run.ofKind(Event::Kind::didProgress);
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front().state.progress, 0);
    for (std::size_t i = 0; i + 1 < progress.size(); ++i)
        EXPECT_LE(progress[i].state.progress, 99);
    EXPECT_EQ(progress.back().state.progress, 100);
    ASSERT_EQ(run.events.back().kind, Event::Kind::didComputeSegments);
    EXPECT_EQ(run.events.back().state.progress, 100);
    EXPECT_EQ(run.ofKind(Event::Kind::didComputeSegments).size(), 1u);
}

TEST_F(OfflineRecogniserTest, WordsBetweenPausesKeepTheirPlaceInTheAudio)
{
    // The sentence three times over with pauses between, as in a
    // conversation: each saying's words lie within it.
    QFile file(speech());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pcm = file.readAll().mid(44);
    const std::size_t pause = 24000; // 1.5 s
    std::vector<float> samples;
    QList<QPair<double, double>> sayings;
    for (int saying = 0; saying < 3; ++saying) {
        if (saying > 0)
            samples.insert(samples.end(), pause, 0.0f);
        const double from = double(samples.size()) / 16000.0;
        for (qsizetype at = 0; at + 1 < pcm.size(); at += 2) {
            const auto value = std::int16_t(
                std::uint16_t(std::uint8_t(pcm[at])) | std::uint16_t(std::uint16_t(std::uint8_t(pcm[at + 1])) << 8));
            samples.push_back(float(value) / 32768.0f);
        }
        sayings.append({from, double(samples.size()) / 16000.0});
    }
    const auto engine = VoiceModels::appleTranscription().engine(VoiceLanguage::en, Config{});

    const Collected run = collect(engine.transcribe(std::move(samples)));

    ASSERT_EQ(run.error, nullptr) << Core::messageOf(run.error).toStdString();
    int placed = 0;
    int tokens = 0;
    for (const Dorvel::Segment& segment : run.segments()) {
        for (const Dorvel::Token& token : segment.tokens()) {
            ++tokens;
            const double middle = (token.startTime + token.endTime) / 2;
            for (const auto& [from, to] : sayings)
                placed += middle >= from - 0.05 && middle <= to + 0.05 ? 1 : 0;
        }
    }
    ASSERT_GE(tokens, 3 * words(sentence).size() * 8 / 10) << run.text().toStdString();
    EXPECT_EQ(placed, tokens) << "words placed in the pauses or past the end";
}

TEST_F(OfflineRecogniserTest, SilenceGivesNoSegmentsAndLoudSamplesAreClamped)
{
    const auto engine = VoiceModels::appleTranscription().engine(VoiceLanguage::en, Config{});
    const Collected silence = collect(engine.transcribe(std::vector<float>(16000, 0.0f)));
    ASSERT_EQ(silence.error, nullptr);
    EXPECT_TRUE(silence.segments().isEmpty());

    // Far outside [-1, 1]: saturated, not wrapped around into noise words.
    std::vector<float> loud(16000);
    for (std::size_t i = 0; i < loud.size(); ++i)
        loud[i] = (i / 40) % 2 ? 50.0f : -50.0f;
    const Collected clipped = collect(engine.transcribe(loud));
    EXPECT_EQ(clipped.error, nullptr);
    const std::vector<std::int16_t> pcm = AudioFormat::toInt16({2.0f, -3.0f, 1.0f, -0.5f, std::nanf("")});
    EXPECT_EQ(pcm, (std::vector<std::int16_t>{32767, -32767, 32767, -16383, 0}));
}

TEST_F(OfflineRecogniserTest, AFileThatCannotBeReadFailsTheStream)
{
    const auto engine = VoiceModels::appleTranscription().engine(VoiceLanguage::en, Config{});
    const Collected run = collect(engine.transcribeFile(s_folder->filePath(QStringLiteral("missing.wav"))));
    ASSERT_NE(run.error, nullptr);
    EXPECT_THROW(std::rethrow_exception(run.error), VoiceEngines::Errors);
}

TEST(OnDeviceModels, EveryOneRunsHere)
{
    for (const AnyVoiceModel& model : {AnyVoiceModel(VoiceModels::largeV3Turbo()),
             AnyVoiceModel(VoiceModels::appleTranscription()), AnyVoiceModel(VoiceModels::qwen3ASR06B4bit()),
             AnyVoiceModel(VoiceModels::parakeetV3())}) {
        EXPECT_TRUE(model.runsHere()) << model.id().toStdString();
        EXPECT_FALSE(model.isCloudModel()) << model.id().toStdString();
    }
}

} // namespace
