#include "TranscriberFixture.h"

#include "Models/Transcriber/Transcriber.h"

#include <gtest/gtest.h>

using namespace TranscriberTesting;

namespace {

using Config = Transcriber::TranscriberConfig;

struct ConfigCase {
    const char* name;
    std::function<void(Settings&, FakeSpeakerSource&)> arrange;
    bool modelSupportsSpeakers;
    QList<Transcriber::ConfigOverride> overrides;
    bool preProcess;
    bool detectLanguage;
    bool notify;
    bool sound;
    bool diarize;
    int noise;
};

class ConfigurationTable : public TranscriberTest, public ::testing::WithParamInterface<ConfigCase> { };

TEST_P(ConfigurationTable, SettingsAndOverridesDecideEachField)
{
    const ConfigCase& c = GetParam();
    if (c.arrange)
        c.arrange(*m_settings, *m_speakers);
    const Config config
        = Transcriber::config(*m_settings, ScriptedModel(m_script, c.modelSupportsSpeakers), c.overrides);
    EXPECT_EQ(config.shouldPreProcessAudio, c.preProcess);
    EXPECT_EQ(config.shouldDetectLanguage, c.detectLanguage);
    EXPECT_EQ(config.shouldNotifyUponCompletion, c.notify);
    EXPECT_EQ(config.shouldPlaySoundsUponCompletion, c.sound);
    EXPECT_EQ(config.shouldDiarize, c.diarize);
    ASSERT_EQ(config.transcoder.size(), 1);
    EXPECT_EQ(std::get<Transcoder::NoiseSensitivity>(config.transcoder.first()).value, c.noise);
    EXPECT_TRUE(config.segmentationStrategy);
}

const auto diarizeOn = [](Settings& s, FakeSpeakerSource&) { s.diarization()->setEnabledByDefault(true); };

INSTANTIATE_TEST_SUITE_P(Transcriber, ConfigurationTable,
    ::testing::Values(
        // Settings untouched; notifications are switched off by the fixture.
        ConfigCase{"defaults", {}, true, {}, false, false, false, true, false, -40},
        ConfigCase{"preprocessing", [](Settings& s, FakeSpeakerSource&) { s.general()->setAudioPreProcessing(true); },
            true, {}, true, true, false, true, false, -40},
        ConfigCase{"noise", [](Settings& s, FakeSpeakerSource&) { s.general()->setNoiseRemovalLevel(-25); }, true, {},
            false, false, false, true, false, -25},
        ConfigCase{"diarizeSetting", diarizeOn, true, {}, false, false, false, true, true, -40},
        ConfigCase{"diarizeNeedsAnEngineHere",
            [](Settings& s, FakeSpeakerSource& speakers) {
                s.diarization()->setEnabledByDefault(true);
                speakers.available = false;
            },
            true, {}, false, false, false, true, false, -40},
        ConfigCase{"overrideCannotBeatTheModel", {}, false, {{&Config::shouldDiarize, std::any(true)}}, false, false,
            false, true, false, -40},
        ConfigCase{"overrideTurnsDiarizeOn", {}, true, {{&Config::shouldDiarize, std::any(true)}}, false, false, false,
            true, true, -40},
        ConfigCase{"firstOverrideWins", diarizeOn, true,
            {{&Config::shouldDiarize, std::any(false)}, {&Config::shouldDiarize, std::any(true)}}, false, false, false,
            true, false, -40},
        ConfigCase{"integerIsNoFlag", diarizeOn, true, {{&Config::shouldDiarize, std::any(1)}}, false, false, false,
            true, true, -40},
        ConfigCase{"soundOverride", {}, true,
            {{&Config::shouldPlaySoundsUponCompletion, std::any(false)},
                {&Config::transcoder, std::any(QList<Transcoder::Config>{Transcoder::NoiseSensitivity{-12}})}},
            false, false, false, false, false, -12}),
    [](const ::testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

struct ProgressCase {
    int percent, chunks, chunk, tracks, track;
    double expected;
};

class ProgressTable : public ::testing::TestWithParam<ProgressCase> { };

TEST_P(ProgressTable, EngineProgressBecomesTheStatusFraction)
{
    const ProgressCase& c = GetParam();
    EXPECT_NEAR(Transcriber::progressFraction(c.percent, c.chunks, c.chunk, c.tracks, c.track), c.expected, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Transcriber, ProgressTable,
    ::testing::Values(ProgressCase{40, 1, 0, 1, 0, 0.40},
        // Second of two tracks, chunk 1 of 4 at 50 %.
        ProgressCase{50, 4, 1, 2, 1, 0.6875},
        // The track base rounds down: the last of three tracks ends short of 1.
        ProgressCase{100, 1, 0, 3, 2, 0.66 + 1.0 / 3.0},
        // A whole file in one piece (the offline recogniser, a service) moves
        // with the engine's position in it, and a second track starts where
        // the first ended.
        ProgressCase{70, 1, 0, 1, 0, 0.70}, ProgressCase{0, 1, 0, 2, 1, 0.5}, ProgressCase{10, 4, 2, 2, 1, 0.7625}));

TEST(SpeakerTimeline, TurnsFoundInJoinedChunksGoBackOntoTheTrack)
{
    // Two chunks cut from 1.0-3.0 s and 7.0-9.5 s of a track, laid end to end.
    const QList<Transcriber::JoinedPiece> pieces{{0, 2000, 1000}, {2000, 2500, 7000}};
    std::vector<Talvo::Speakers::Speaker> turns{{0, QStringLiteral("A"), 100, 2000},
        {1, QStringLiteral("B"), 2000, 4500}, {0, QStringLiteral("A"), 1500, 2600}};
    const auto mapped = Transcriber::mapToTrack(turns, pieces);
    EXPECT_EQ(mapped[0].startMillis, 1100);
    EXPECT_EQ(mapped[0].endMillis, 3000);
    EXPECT_EQ(mapped[1].startMillis, 7000);
    EXPECT_EQ(mapped[1].endMillis, 9500);
    EXPECT_EQ(mapped[2].startMillis, 2500);
    EXPECT_EQ(mapped[2].endMillis, 7600);
    // A whole track maps onto itself.
    EXPECT_EQ(Transcriber::mapToTrack(turns, {{0, 10000, 0}})[1].endMillis, 4500);
}

} // namespace
