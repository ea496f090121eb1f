#include "Processing/Transcoder/Transcoder.h"

#include <QDir>

#include <gmock/gmock.h>

namespace {

// A name that a shell or a protocol parser would take apart.
const QString kOdd = QStringLiteral("/media/my \"quoted\" 'talk' -i x.m4a");
const QString kOut = QStringLiteral("/out/a b.wav");

QString file(const QString& path)
{
    return QStringLiteral("file:") + path;
}

Media::AudioStream stream(int audioIndex, int channels, const QString& layout)
{
    Media::AudioStream stream;
    stream.audioIndex = audioIndex;
    stream.channels = channels;
    stream.channelLayout = layout;
    return stream;
}

struct CommandCase {
    const char* label;
    std::function<QStringList()> build;
    QStringList expected;
};

class Commands : public ::testing::TestWithParam<CommandCase> { };

TEST_P(Commands, AreExactArgumentListsWithEveryPathOneArgument)
{
    EXPECT_EQ(GetParam().build(), GetParam().expected);
}

const QStringList kHead{QStringLiteral("-hide_banner"), QStringLiteral("-nostats"), QStringLiteral("-y")};

INSTANTIATE_TEST_SUITE_P(Builders, Commands,
    ::testing::Values(
        CommandCase{"Samples", [] { return Cmd::samples(kOdd, kOut, 1); },
            kHead
                + QStringList{QStringLiteral("-i"), file(kOdd), QStringLiteral("-map"), QStringLiteral("0:a:1"),
                    QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-ac"), QStringLiteral("1"),
                    QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), file(kOut)}},
        CommandCase{"Chunk", [] { return Cmd::chunk(kOdd, kOut, 0.0, 12.5); },
            kHead
                + QStringList{QStringLiteral("-i"), file(kOdd), QStringLiteral("-ss"), QStringLiteral("0.0"),
                    QStringLiteral("-to"), QStringLiteral("12.5"), QStringLiteral("-acodec"), QStringLiteral("copy"),
                    QStringLiteral("-vcodec"), QStringLiteral("copy"), file(kOut)}},
        // Each track opens its file anew, however many a file holds, and
        // joins the mix in stereo.
        CommandCase{"ExportMixesEveryTrackInStereoEachThroughAnInputOfItsOwn",
            [] {
                return Cmd::exportAudio({{QStringLiteral("/a.m4a"), stream(0, 2, QStringLiteral("stereo"))},
                                            {kOdd, stream(0, 1, QStringLiteral("mono"))},
                                            {kOdd, stream(1, 6, QStringLiteral("5.1"))}, {QStringLiteral("/c.wav"), {}}},
                    kOut);
            },
            kHead
                + QStringList{QStringLiteral("-i"), file(QStringLiteral("/a.m4a")), QStringLiteral("-i"), file(kOdd),
                    QStringLiteral("-i"), file(kOdd), QStringLiteral("-i"), file(QStringLiteral("/c.wav")),
                    QStringLiteral("-filter_complex"),
                    QStringLiteral("[1:a:0]pan=stereo|c0=c0|c1=c0[in1];[2:a:1]aformat=channel_layouts=stereo[in2];"
                                   "[3:a:0]aformat=channel_layouts=stereo[in3];[0:a:0][in1][in2][in3]"
                                   "amix=inputs=4:duration=longest:normalize=0,alimiter=limit=1:level=0:latency=1[mix]"),
                    QStringLiteral("-map"), QStringLiteral("[mix]"), QStringLiteral("-vn"), file(kOut)}},
        CommandCase{"ExportOfOneStereoTrackTakesItAsItIs",
            [] { return Cmd::exportAudio({{kOdd, stream(2, 2, QStringLiteral("stereo"))}}, kOut); },
            kHead
                + QStringList{QStringLiteral("-i"), file(kOdd), QStringLiteral("-map"), QStringLiteral("0:a:2"),
                    QStringLiteral("-vn"), file(kOut)}},
        CommandCase{"Repack", [] { return Cmd::repackDownloads({QStringLiteral("/v.mp4"), kOdd}, kOut); },
            kHead
                + QStringList{QStringLiteral("-i"), file(QStringLiteral("/v.mp4")), QStringLiteral("-i"), file(kOdd),
                    QStringLiteral("-c:v"), QStringLiteral("copy"), QStringLiteral("-c:a"), QStringLiteral("copy"),
                    QStringLiteral("-movflags"), QStringLiteral("faststart"), file(kOut)}},
        CommandCase{"SilenceTakesTheLastNoiseSensitivity",
            [] {
                return Cmd::Silence::detect(
                    kOdd, {Transcoder::NoiseSensitivity{-30}, Transcoder::NoiseSensitivity{-45}});
            },
            kHead
                + QStringList{QStringLiteral("-i"), file(kOdd), QStringLiteral("-vn"),
                    QStringLiteral("-af"), QStringLiteral("silencedetect=noise=-45dB:d=3"), QStringLiteral("-f"), QStringLiteral("null"),
                    QStringLiteral("-")}},
        CommandCase{"SilenceDefaultsToMinus50", [] { return Cmd::Silence::detect(kOdd, {}); },
            kHead
                + QStringList{QStringLiteral("-i"), file(kOdd), QStringLiteral("-vn"),
                    QStringLiteral("-af"), QStringLiteral("silencedetect=noise=-50dB:d=3"), QStringLiteral("-f"), QStringLiteral("null"),
                    QStringLiteral("-")}}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.label); });

TEST(CommandPaths, RelativePathsBecomeAbsolute)
{
    const QStringList command = Cmd::samples(QStringLiteral("in put.m4a"), QStringLiteral("-out.wav"), 0);
    EXPECT_EQ(command.at(4), QStringLiteral("file:") + QDir::current().absoluteFilePath(QStringLiteral("in put.m4a")));
    EXPECT_EQ(command.last(), QStringLiteral("file:") + QDir::current().absoluteFilePath(QStringLiteral("-out.wav")))
        << "a name that starts with a dash is never an option";
}

TEST(CommandDecimals, AreTheShortestTextThatReadsBack)
{
    const std::vector<std::pair<double, QString>> cases{{0.0, QStringLiteral("0.0")}, {12.5, QStringLiteral("12.5")},
        {3.0, QStringLiteral("3.0")}, {0.1, QStringLiteral("0.1")}, {29.9, QStringLiteral("29.9")},
        {1.0 / 3.0, QStringLiteral("0.3333333333333333")}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(Cmd::decimal(value), text) << value;
        EXPECT_EQ(Cmd::decimal(value).toDouble(), value);
    }
}

struct StepsCase {
    const char* label;
    double duration;
    std::vector<double> percents; // statistics reports, in percent of the duration
    std::vector<int> reported;
};

class ProgressSteps : public ::testing::TestWithParam<StepsCase> { };

TEST_P(ProgressSteps, ReportEachMultipleOfSevenOnceWithinZeroToHundred)
{
    const StepsCase& c = GetParam();
    Transcoder::ProgressSteps steps(c.duration);
    std::vector<int> reported;
    for (const double percent : c.percents) {
        const double milliseconds = c.duration > 0 ? percent * c.duration / 100.0 : percent * 1000;
        if (const std::optional<qint8> value = steps.next(milliseconds))
            reported.push_back(*value);
    }
    EXPECT_EQ(reported, c.reported);
}

INSTANTIATE_TEST_SUITE_P(Reports, ProgressSteps,
    ::testing::Values(StepsCase{"OnlyNewMultiplesOfSeven", 60'000, {3, 6, 7, 7, 13, 14}, {7, 14}},
        StepsCase{"AFirstZeroIsReported", 60'000, {0, 0, 5, 7.5}, {0, 7}},
        StepsCase{"ZeroDurationReportsZeroOnce", 0, {0, 50, 100}, {0}},
        // A container that understates its duration: past 127 % an 8-bit
        // value would wrap to a negative percentage.
        StepsCase{"BeyondTheDurationStaysAtOneHundredAndNeverWraps", 10'000, {98, 130, 200, 260}, {98}}),
    [](const ::testing::TestParamInfo<StepsCase>& info) { return std::string(info.param.label); });

TEST(ProgressPercent, IsClampedToZeroToHundred)
{
    const Transcoder::ProgressSteps steps(10'000);
    EXPECT_EQ(steps.percentAt(26'000), 100);
    EXPECT_EQ(steps.percentAt(-5'000), 0);
    EXPECT_EQ(steps.percentAt(9'999), 99);
    EXPECT_EQ(Transcoder::ProgressSteps(0).percentAt(5'000), 0);
}

} // namespace
