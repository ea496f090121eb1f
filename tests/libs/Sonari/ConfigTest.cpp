#include "Sonari/VoiceEngines/Config.h"
#include "Sonari/VoiceEngines/AppleTranscription.h"
#include "Sonari/VoiceEngines/CloudEngines.h"
#include "Sonari/VoiceEngines/Qwen.h"
#include "Sonari/VoiceEngines/Whisper.h"

#include <gtest/gtest.h>

using namespace Sonari;
using Sonari::VoiceEngines::Config;

namespace {

using Factory = Dorvel::SegmentsBuilder::SegmentationStrategyFactory;

// A target that takes beam sizes and keys only, and notes every call.
struct Recorder final : Config::SupportsBeamSize, Config::SupportsApiKey {
    QStringList calls;
    void configureBeamSize(std::int32_t value) override { calls.append(QStringLiteral("beam %1").arg(value)); }
    void configureApiKey(const QString& key) override { calls.append(QStringLiteral("key ") + key); }
    void configureApiKeyUnreadable(const QString& reason) override
    {
        calls.append(QStringLiteral("unreadable ") + reason);
    }
};

TEST(ConfigDispatch, OffersEachOptionOnlyToATargetThatTakesItInListOrder)
{
    const Config config({Config::ApiKey{"k1"}, Config::BeamSize{2}, Config::MaxSegmentLength{10},
        Config::WordLevelTimestamps{true}, Config::InitialPrompt{"hello"}, Config::BeamSize{8}, Config::ApiKey{"k2"},
        Config::ApiKeyUnreadable{"locked"}});
    Recorder target;
    config.configure(target);
    EXPECT_EQ(target.calls, (QStringList{"key k1", "beam 2", "beam 8", "key k2", "unreadable locked"}));

    // Any other value is left as it was.
    struct Plain {
        int untouched = 7;
    } plain;
    config.configure(plain);
    EXPECT_EQ(plain.untouched, 7);
}

TEST(ConfigDispatch, TheWhisperConfiguratorTakesOnlyItsOptionsOverItsFixedValues)
{
    const auto paragraphs = Factory::paragraph(5);
    const Config config({Config::ApiKey{"secret"}, Config::BeamSize{2}, Config::BeamSize{8},
        Config::DecodingStrategy{"WHISPER_SAMPLING_BEAM_SEARCH"}, Config::EntropyThreshold{1.5f},
        Config::SingleSegment{true}, Config::NoTimestamps{true}, Config::FlashAttention{true},
        Config::MaxSegmentLength{40}, Config::WordLevelTimestamps{false}, Config::ChunkDuration{12.0f},
        Config::SegmentationStrategy{paragraphs}});
    const VoiceEngines::Whisper::Configurator configured(VoiceLanguage::de, config);
    EXPECT_EQ(configured.full.beamSearch.beamSize, 8);
    EXPECT_EQ(configured.full.strategy, WhisperRuntime::SamplingStrategy::BeamSearch);
    EXPECT_FLOAT_EQ(configured.full.entropyThreshold, 1.5f);
    EXPECT_TRUE(configured.full.singleSegment);
    EXPECT_TRUE(configured.full.noTimestamps);
    EXPECT_TRUE(configured.context.flashAttention);
    EXPECT_EQ(configured.segmentStrategy, paragraphs);
    // The fixed values the options do not touch: one word per segment, with
    // token times, in the requested language.
    EXPECT_EQ(configured.full.maxSegmentLength, 1);
    EXPECT_TRUE(configured.full.splitOnWord);
    EXPECT_TRUE(configured.full.tokenTimestamps);
    EXPECT_EQ(configured.full.language, "de");
    EXPECT_GE(configured.full.threadCount, 1);
    EXPECT_LE(configured.full.threadCount, 8);
}

TEST(ConfigDispatch, AnEmptyConfigurationLeavesWhisperGreedyWithParagraphsOfThree)
{
    const VoiceEngines::Whisper::Configurator configured(VoiceLanguage::auto_, Config{});
    EXPECT_EQ(configured.full.strategy, WhisperRuntime::SamplingStrategy::Greedy);
    EXPECT_EQ(configured.full.language, "auto");
    EXPECT_TRUE(configured.full.initialPrompt.empty());
    const auto* paragraphs
        = dynamic_cast<const Dorvel::SegmentsBuilder::ParagraphStrategyFactory*>(configured.segmentStrategy.get());
    ASSERT_NE(paragraphs, nullptr);
    EXPECT_EQ(paragraphs->sentenceCount, 3);

    // A strategy name other than beam search means greedy.
    const VoiceEngines::Whisper::Configurator other(VoiceLanguage::en,
        Config({Config::DecodingStrategy{"WHISPER_SAMPLING_BEAM_SEARCH"}, Config::DecodingStrategy{"beam"}}));
    EXPECT_EQ(other.full.strategy, WhisperRuntime::SamplingStrategy::Greedy);
}

TEST(ConfigDispatch, TheWhisperPromptGetsItsFixedSuffixEvenWhenEmpty)
{
    const VoiceEngines::Whisper::Configurator empty(VoiceLanguage::en, Config({Config::InitialPrompt{""}}));
    EXPECT_EQ(QString::fromStdString(empty.full.initialPrompt), VoiceEngines::Whisper::promptSuffix);
    EXPECT_EQ(VoiceEngines::Whisper::promptSuffix.size(), 158);
    const VoiceEngines::Whisper::Configurator named(VoiceLanguage::en, Config({Config::InitialPrompt{"Zoë, Orvanta"}}));
    EXPECT_EQ(QString::fromStdString(named.full.initialPrompt), "Zoë, Orvanta" + VoiceEngines::Whisper::promptSuffix);
}

TEST(ConfigDispatch, OtherEnginesTakeWhatTheirServicesUnderstand)
{
    const auto sentences = Factory::sentence();
    const Config config({Config::ApiKey{"key"}, Config::BeamSize{5}, Config::MaxFileSize{1000},
        Config::ChunkDuration{30.0f}, Config::SegmentationStrategy{sentences}});

    const VoiceEngines::CloudEngine::KeyAndStrategy openAI(config);
    EXPECT_EQ(openAI.options.apiKey, "key");
    EXPECT_EQ(openAI.options.segmentStrategy, sentences);
    EXPECT_FALSE(openAI.options.maxFileSize.has_value());

    const VoiceEngines::CloudEngine::KeyStrategyAndMaxFileSize groq(config);
    EXPECT_EQ(groq.options.maxFileSize, 1000);

    const VoiceEngines::CloudEngine::KeyOnly gemini(config);
    EXPECT_EQ(gemini.options.apiKey, "key");
    EXPECT_EQ(gemini.options.segmentStrategy, nullptr);

    const VoiceEngines::Qwen::Configurator qwen(config);
    EXPECT_FLOAT_EQ(qwen.chunkDuration, 30.0f);
    EXPECT_FLOAT_EQ(VoiceEngines::Qwen::Configurator(Config{}).chunkDuration, 90.0f);

    const VoiceEngines::AppleTranscription::Configurator offline(config);
    EXPECT_EQ(offline.segmentationStrategyFactory, sentences);
}

} // namespace
