#include "Processing/Transcoder/TranscoderSilence.h"

#include "TestSupport/MediaFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace {

using QuietPlace = Transcoder::Silence::QuietPlace;
using TestSupport::makeMedia;

// Sounds and silences one after another, as ffmpeg's own sources.
QString sequence(const QString& path, const QList<std::pair<QString, double>>& parts)
{
    QStringList arguments;
    QString graph;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const auto& [kind, seconds] = parts.at(i);
        const QString source = kind == QLatin1String("silence")
            ? QStringLiteral("anullsrc=r=16000:cl=mono:d=%1").arg(seconds)
            : QStringLiteral("sine=frequency=440:sample_rate=16000:duration=%1,volume=%2").arg(seconds).arg(kind);
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i") << source;
        graph += QStringLiteral("[%1:a]").arg(i);
    }
    graph += QStringLiteral("concat=n=%1:v=0:a=1").arg(parts.size());
    arguments << QStringLiteral("-filter_complex") << graph;
    makeMedia(arguments, path);
    return path;
}

void expectPlaces(const QList<QuietPlace>& actual, const std::vector<std::array<double, 3>>& expected)
{
    ASSERT_EQ(std::size_t(actual.size()), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual.at(qsizetype(i)).startSeconds, expected[i][0], 0.05) << i;
        EXPECT_NEAR(actual.at(qsizetype(i)).endSeconds, expected[i][1], 0.05) << i;
        EXPECT_NEAR(actual.at(qsizetype(i)).durationSeconds, expected[i][2], 0.05) << i;
    }
}

class SilenceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_dir;
};

TEST_F(SilenceTest, FindsTheKnownGapsAndTheSpansBetweenThem)
{
    const QString file = sequence(path("talk with gaps.wav"),
        {{QStringLiteral("1"), 5}, {QStringLiteral("silence"), 4}, {QStringLiteral("1"), 5},
            {QStringLiteral("silence"), 4}, {QStringLiteral("1"), 2}});
    const std::unique_ptr<Transcoder::Silence::Tracker> tracker = Transcoder::Silence::detect(file, {});
    const auto* result = dynamic_cast<const Transcoder::Silence::TrackerResult*>(tracker.get());
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->isEmpty());
    EXPECT_NEAR(result->properties().durationSec, 20.0, 0.01);
    // Each silence widened by 0.1 s on both sides.
    expectPlaces(result->segments(), {{4.9, 9.1, 4.0}, {13.9, 18.1, 4.0}});
    // The tail runs from the last silence's start to the end of the file.
    expectPlaces(result->activity(), {{0, 4.9, 4.9}, {9.1, 13.9, 4.8}, {13.9, 20.0, 6.1}});
}

TEST_F(SilenceTest, TheNoiseSensitivityDecidesWhatIsQuiet)
{
    // A murmur about 43 dB below full scale between two louder stretches.
    const QString file = sequence(
        path("murmur.wav"), {{QStringLiteral("1"), 4}, {QStringLiteral("-25dB"), 5}, {QStringLiteral("1"), 4}});
    EXPECT_TRUE(Transcoder::Silence::detect(file, {})->isEmpty()) << "-50 dB: the murmur is sound";
    const std::unique_ptr<Transcoder::Silence::Tracker> tracker
        = Transcoder::Silence::detect(file, {Transcoder::NoiseSensitivity{-60}, Transcoder::NoiseSensitivity{-30}});
    expectPlaces(tracker->activity(), {{0, 3.9, 3.9}, {3.9, 13.0, 9.1}});
}

TEST_F(SilenceTest, ShortPausesUnreadableFilesAndStoppedRunsFindNoSilence)
{
    const QString file = sequence(
        path("short pauses.wav"), {{QStringLiteral("1"), 3}, {QStringLiteral("silence"), 2}, {QStringLiteral("1"), 3}});
    const std::unique_ptr<Transcoder::Silence::Tracker> shortPauses = Transcoder::Silence::detect(file, {});
    EXPECT_TRUE(dynamic_cast<const Transcoder::Silence::TrackerResult*>(shortPauses.get()));
    EXPECT_TRUE(shortPauses->isEmpty());
    EXPECT_TRUE(shortPauses->activity().isEmpty());

    QFile text(path("notes.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("words, not sound");
    text.close();
    const std::unique_ptr<Transcoder::Silence::Tracker> unreadable = Transcoder::Silence::detect(text.fileName(), {});
    EXPECT_TRUE(dynamic_cast<const Transcoder::Silence::TrackerEmpty*>(unreadable.get()));
    EXPECT_TRUE(unreadable->isEmpty());

    std::stop_source stop;
    stop.request_stop();
    const std::unique_ptr<Transcoder::Silence::Tracker> stopped
        = Transcoder::Silence::detect(file, {}, stop.get_token());
    EXPECT_TRUE(dynamic_cast<const Transcoder::Silence::TrackerResult*>(stopped.get()));
    EXPECT_TRUE(stopped->isEmpty());
}

struct ListenCase {
    const char* label;
    QList<std::pair<QString, double>> parts;
    Transcoder::Silence::Sound sound;
};

class SilenceListen : public ::testing::TestWithParam<ListenCase> {
protected:
    QTemporaryDir m_dir;
};

// Whether a file holds any sound at all: only silence over its whole length
// is none, wherever the sound lies.
TEST_P(SilenceListen, HearsSoundAnywhereAndNoneOnlyInSilenceThroughout)
{
    const ListenCase& c = GetParam();
    const QString file = sequence(m_dir.filePath(QStringLiteral("sound.wav")), c.parts);
    EXPECT_EQ(Transcoder::Silence::listen(file, {Transcoder::NoiseSensitivity{-60}}, std::chrono::minutes(1)), c.sound);
}

using Sound = Transcoder::Silence::Sound;
INSTANTIATE_TEST_SUITE_P(Files, SilenceListen,
    ::testing::Values(ListenCase{"Silence", {{QStringLiteral("silence"), 40}}, Sound::none},
        ListenCase{"SoundAtTheStart", {{QStringLiteral("1"), 1}, {QStringLiteral("silence"), 30}}, Sound::heard},
        ListenCase{"SoundAtTheEnd", {{QStringLiteral("silence"), 30}, {QStringLiteral("1"), 1}}, Sound::heard},
        ListenCase{"SoundBetween",
            {{QStringLiteral("silence"), 10}, {QStringLiteral("1"), 1}, {QStringLiteral("silence"), 10}}, Sound::heard},
        // A murmur about 43 dB below full scale is still sound at -60 dB.
        ListenCase{"AMurmurThroughout", {{QStringLiteral("-25dB"), 20}}, Sound::heard},
        // Too short for the detection to call it silence.
        ListenCase{"ShorterThanTheShortestSilence", {{QStringLiteral("silence"), 2}}, Sound::heard}),
    [](const ::testing::TestParamInfo<ListenCase>& info) { return std::string(info.param.label); });

TEST_F(SilenceTest, ListeningToWhatCannotBeReadOrIsStoppedDecidesNothing)
{
    QFile text(path("notes.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("words, not sound");
    text.close();
    EXPECT_EQ(Transcoder::Silence::listen(text.fileName(), {}, std::chrono::minutes(1)), Sound::unknown);

    const QString file = sequence(path("silence.wav"), {{QStringLiteral("silence"), 10}});
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(Transcoder::Silence::listen(file, {}, std::chrono::minutes(1), stop.get_token()), Sound::unknown);
    EXPECT_EQ(Transcoder::Silence::listen(file, {}, std::chrono::milliseconds(0)), Sound::unknown)
        << "past its time limit before it began";
}

struct LogCase {
    const char* label;
    double durationSeconds;
    QStringList lines;
    std::vector<std::array<double, 3>> segments;
    std::vector<std::array<double, 3>> activity;
};

class SilenceLog : public ::testing::TestWithParam<LogCase> { };

TEST_P(SilenceLog, GivesSilencesAndActiveSpans)
{
    const LogCase& c = GetParam();
    Transcoder::Silence::TrackerParser parser(MediaProperties{c.durationSeconds * 1000, c.durationSeconds, {}});
    for (const QString& line : c.lines)
        parser.track(line);
    const Transcoder::Silence::TrackerResult result(parser.properties(), parser.segments());
    expectPlaces(result.segments(), c.segments);
    expectPlaces(result.activity(), c.activity);
}

INSTANTIATE_TEST_SUITE_P(Lines, SilenceLog,
    ::testing::Values(
        LogCase{"TwoSilencesInAMinute", 60,
            {QStringLiteral("[silencedetect @ 0x55d0c3a2b140] silence_start: 10"),
                QStringLiteral("[silencedetect @ 0x55d0c3a2b140] silence_end: 15 | silence_duration: 5"),
                QStringLiteral("size=N/A time=00:00:20.00 bitrate=N/A speed= 400x"),
                QStringLiteral("[silencedetect @ 0x55d0c3a2b140] silence_start: 30"),
                QStringLiteral("[silencedetect @ 0x55d0c3a2b140] silence_end: 40 | silence_duration: 10")},
            {{9.9, 15.1, 5}, {29.9, 40.1, 10}}, {{0, 9.9, 9.9}, {15.1, 29.9, 14.8}, {29.9, 60, 30.1}}},
        LogCase{"AnEndWithoutAStartAddsNothing", 60,
            {QStringLiteral("[silencedetect @ 0x1] silence_end: 15 | silence_duration: 5"),
                QStringLiteral("[silencedetect @ 0x1] silence_start: x"),
                QStringLiteral("[silencedetect @ 0x1] silence_end: 15 silence_duration: 5")},
            {}, {}},
        LogCase{"ABeginningSilenceAloneLeavesNoSpan", 30,
            {QStringLiteral("[silencedetect @ 0x1] silence_start: 0"),
                QStringLiteral("[silencedetect @ 0x1] silence_end: 5 | silence_duration: 5")},
            {{-0.1, 5.1, 5}}, {}}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.label); });

} // namespace
