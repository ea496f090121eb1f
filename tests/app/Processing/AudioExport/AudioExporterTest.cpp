#include "Processing/AudioExport/AudioExporter.h"

#include "Utilities/Audio/AudioMap.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/SuiteFiles.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <ostream>
#include <tuple>

#include <unistd.h>

namespace {

using TestSupport::tone;

QJsonObject probe(const QString& path)
{
    return TestSupport::ffprobe(
        path, QStringLiteral("format=format_name,duration:format_tags=major_brand:stream=codec_type,codec_name"));
}

double meanVolume(const QString& path)
{
    const TestSupport::ProcessResult result = TestSupport::runProgram(QStringLiteral("ffmpeg"),
        {QStringLiteral("-nostdin"), QStringLiteral("-i"), QStringLiteral("file:") + path, QStringLiteral("-af"),
            QStringLiteral("volumedetect"), QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("mean_volume: (-?[0-9.]+) dB")).match(QString::fromUtf8(result.err));
    EXPECT_TRUE(match.hasMatch()) << result.err.toStdString();
    return match.captured(1).toDouble();
}

// Processes this test started that are still there (reaped ones are gone).
int childProcesses()
{
    int count = 0;
    const QString self = QString::number(::getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(QStringLiteral("/proc/%1/status").arg(entry));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(status.readAll());
        if (text.contains(QRegularExpression(QStringLiteral("\\nPPid:\\s*%1\\n").arg(self))))
            ++count;
    }
    return count;
}

Audio::AudioMap::Source source(const QString& path)
{
    const QFileInfo info(path);
    return {info.completeBaseName(), info.suffix(), path};
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

class AudioExport : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        using TestSupport::SuiteFiles;
        const QStringList lavfi{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i")};
        const QStringList aac{QStringLiteral("-c:a"), QStringLiteral("aac")};
        const QStringList narrow{QStringLiteral("-ar"), QStringLiteral("8000")};
        s_fixtures = std::make_unique<SuiteFiles>(std::map<QString, SuiteFiles::Maker>{
            {QStringLiteral("a440.m4a"), SuiteFiles::media(tone(440, 2) + aac)},
            {QStringLiteral("b660.wav"), SuiteFiles::media(tone(660, 3))},
            // a tone, then silence
            {QStringLiteral("two-tracks.m4a"),
                SuiteFiles::media(tone(440, 2) + lavfi
                    + QStringList{QStringLiteral("anullsrc=r=44100:cl=mono"), QStringLiteral("-t"), QStringLiteral("2"),
                        QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1")}
                    + aac)},
            {QStringLiteral("silent-video.mp4"),
                SuiteFiles::media(lavfi
                    + QStringList{QStringLiteral("color=c=black:s=32x32:d=1"), QStringLiteral("-c:v"),
                        QStringLiteral("mpeg4")})},
            {QStringLiteral("b660-stereo.wav"),
                SuiteFiles::media(tone(660, 3) + QStringList{QStringLiteral("-ac"), QStringLiteral("2")})},
            {QStringLiteral("stereo-silence.wav"),
                SuiteFiles::media(lavfi
                    + QStringList{QStringLiteral("anullsrc=r=44100:cl=stereo"), QStringLiteral("-t"),
                        QStringLiteral("2")})},
            // a long first track and a short second one, in each pair of layouts
            {QStringLiteral("long-first mono+mono.m4a"), longFirst({})},
            {QStringLiteral("long-first stereo+mono.m4a"), longFirst({QStringLiteral("-ac:a:0"), QStringLiteral("2")})},
            {QStringLiteral("long-first stereo+stereo.m4a"),
                longFirst(
                    {QStringLiteral("-ac:a:0"), QStringLiteral("2"), QStringLiteral("-ac:a:1"), QStringLiteral("2")})},
            // a silent first track and a tone in the second
            {QStringLiteral("tone-second.m4a"),
                SuiteFiles::media(tone(0, 2) + tone(660, 2)
                    + QStringList{QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"),
                        QStringLiteral("1")}
                    + aac)},
            // long enough for several progress values
            {QStringLiteral("long.wav"), SuiteFiles::media(tone(440, 240) + narrow)},
            // still exporting when the test cancels it
            {QStringLiteral("longer.wav"), SuiteFiles::media(tone(440, 1800) + narrow)},
        });
    }
    static void TearDownTestSuite() { s_fixtures.reset(); }

    // A file whose first audio track (a tone) lasts 6 s and its second (another
    // tone) 4 s, with `channels` setting their layouts.
    static TestSupport::SuiteFiles::Maker longFirst(const QStringList& channels)
    {
        return TestSupport::SuiteFiles::media(tone(440, 6) + tone(660, 4)
            + QStringList{QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1")}
            + channels + QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")});
    }

    static QString fixture(const char* name) { return s_fixtures->path(QString::fromLatin1(name)); }

    QString output(const char* name) const { return m_out.filePath(QString::fromLatin1(name)); }

    static Audio::Exporter native() { return Audio::Exporter(Audio::NativeExportingStrategyFactory().build()); }

    static inline std::unique_ptr<TestSupport::SuiteFiles> s_fixtures;
    QTemporaryDir m_out;
};

double durationOf(const QString& path)
{
    return TestSupport::ffprobe(path, QStringLiteral("format=duration"))
        .value(QStringLiteral("format"))
        .toObject()
        .value(QStringLiteral("duration"))
        .toString()
        .toDouble();
}

int channelsOf(const QString& path)
{
    const QJsonArray streams
        = TestSupport::ffprobe(path, QStringLiteral("stream=channels")).value(QStringLiteral("streams")).toArray();
    EXPECT_EQ(streams.size(), 1);
    return streams.at(0).toObject().value(QStringLiteral("channels")).toInt();
}

// Reads a stream to its end; rethrows its failure.
std::vector<float> drain(Core::Channel<float> channel)
{
    std::vector<float> values;
    while (const std::optional<float> value = channel.next())
        values.push_back(*value);
    return values;
}

} // namespace

TEST_F(AudioExport, CombinesEveryItemAtTimeZeroIntoOneAacFile)
{
    const QString destination = output("combined.m4a");
    const std::vector<float> progress = drain(
        native().exportItems({fixture("a440.m4a"), fixture("silent-video.mp4"), fixture("b660.wav")}, destination));
    ASSERT_FALSE(progress.empty());

    const QJsonObject facts = probe(destination);
    const QJsonArray streams = facts.value(QStringLiteral("streams")).toArray();
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(streams.at(0).toObject().value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    const QJsonObject format = facts.value(QStringLiteral("format")).toObject();
    EXPECT_EQ(format.value(QStringLiteral("tags")).toObject().value(QStringLiteral("major_brand")).toString(),
        QStringLiteral("M4A "));
    EXPECT_NEAR(format.value(QStringLiteral("duration")).toString().toDouble(), 3.0, 0.1);
    EXPECT_EQ(filesIn(m_out.path()), QStringList{QStringLiteral("combined.m4a")}) << "no temporary file is left";
}

TEST_F(AudioExport, AMixHasTheLayoutOfItsWidestSourceAndKeepsEachSourcesLevel)
{
    const struct {
        const char* name;
        bool throughTheConverter;
        const char* tone;
        QStringList sources;
    } cases[] = {
        {"mono first", false, "b660.wav", {fixture("b660.wav"), fixture("stereo-silence.wav")}},
        {"stereo first", false, "b660.wav", {fixture("stereo-silence.wav"), fixture("b660.wav")}},
        // Files the probe cannot read go through the converter, which mixes
        // in stereo.
        {"through the converter", true, "b660-stereo.wav", {fixture("stereo-silence.wav"), fixture("b660-stereo.wav")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString destination = output("mix.m4a");
        Audio::Exporter exporter = c.throughTheConverter
            ? Audio::Exporter(Audio::FfmpegFallbackExportingStrategyFactory().build())
            : native();
        drain(exporter.exportItems(c.sources, destination));
        const QJsonArray streams = TestSupport::ffprobe(destination, QStringLiteral("stream=channels"))
                                       .value(QStringLiteral("streams"))
                                       .toArray();
        ASSERT_EQ(streams.size(), 1);
        EXPECT_EQ(streams.at(0).toObject().value(QStringLiteral("channels")).toInt(), 2);
        // The tone is as loud in the mix as on its own, in both channels.
        EXPECT_NEAR(meanVolume(destination), meanVolume(fixture(c.tone)), 1.0);
    }
}

TEST_F(AudioExport, ProgressStartsAtOnceNeverFallsAndEnds)
{
    Core::Channel<float> channel = native().exportItems({fixture("long.wav")}, output("long.m4a"));
    // The first value is queued before the call returns.
    ASSERT_FALSE(channel.isEnded());
    const std::optional<float> first = channel.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 0.0f);
    std::vector<float> values{*first};
    for (const float value : drain(channel))
        values.push_back(value);
    EXPECT_GT(values.size(), 2u);
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_GE(values[i], 0.0f);
        EXPECT_LE(values[i], 1.0f);
        if (i > 0) {
            EXPECT_GE(values[i], values[i - 1]) << i;
        }
    }
    EXPECT_GT(values.back(), 0.5f);
    EXPECT_TRUE(QFile::exists(output("long.m4a")));
}

TEST_F(AudioExport, CancelStopsFfmpegAndLeavesNoFile)
{
    Core::Channel<float> channel = native().exportItems({fixture("longer.wav")}, output("cancelled.m4a"));
    ASSERT_TRUE(channel.next()); // the immediate value
    ASSERT_TRUE(channel.next()); // the first value while ffmpeg runs
    EXPECT_EQ(childProcesses(), 1);
    channel.cancel();
    EXPECT_TRUE(TestSupport::waitUntil([] { return childProcesses() == 0; }));
    EXPECT_TRUE(TestSupport::waitUntil([this] { return filesIn(m_out.path()).isEmpty(); }))
        << filesIn(m_out.path()).join(QLatin1Char(' ')).toStdString();
}

TEST_F(AudioExport, PerTrackExportWritesTheChosenTrack)
{
    native().exportTracks(fixture("two-tracks.m4a"), {1}, output("tone.m4a"));
    native().exportTracks(fixture("two-tracks.m4a"), {2}, output("silence.m4a"));
    EXPECT_GT(meanVolume(output("tone.m4a")), -30.0);
    EXPECT_LT(meanVolume(output("silence.m4a")), -80.0);
    EXPECT_EQ(probe(output("tone.m4a")).value(QStringLiteral("streams")).toArray().size(), 1);
}

TEST_F(AudioExport, RefusalsLeaveTheDestinationAlone)
{
    QFile existing(output("kept.m4a"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("earlier export");
    existing.close();
    QFile regular(output("plain.txt"));
    ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
    regular.close();

    const auto expectRefused = [this](const std::function<void()>& attempt, const char* what) {
        EXPECT_THROW(attempt(), Audio::ExportError) << what;
        EXPECT_THAT(filesIn(m_out.path()),
            ::testing::UnorderedElementsAre(QStringLiteral("kept.m4a"), QStringLiteral("plain.txt")))
            << what;
        QFile kept(output("kept.m4a"));
        EXPECT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("earlier export")) << what;
    };
    expectRefused(
        [&] {
            native().exportTracks(fixture("two-tracks.m4a"), {1, 7}, output("kept.m4a"));
        },
        "a track id that matches no stream");
    expectRefused([&] { native().exportTracks(fixture("two-tracks.m4a"), {}, output("kept.m4a")); }, "no track");
    expectRefused([&] { native().exportItems({fixture("silent-video.mp4")}, output("kept.m4a")); }, "no audio at all");
    expectRefused(
        [&] { native().exportItems({output("plain.txt")}, output("kept.m4a")); }, "a source that is no media");
    expectRefused([&] { native().exportItems({fixture("a440.m4a")}, output("plain.txt") + "/out.m4a"); },
        "a regular file in the destination's path");
    expectRefused([&] { native().exportTracks(fixture("two-tracks.m4a"), {1}, output("plain.txt") + "/out.m4a"); },
        "a regular file in the per-track destination's path");
}

TEST_F(AudioExport, FallbackMixesThroughTheTranscoderAndRefusesSingleTracks)
{
    QStringList givenSources;
    Audio::FfmpegFallbackExportingStrategyFactory factory;
    factory.transcoderExport = [&](const QStringList& sources, const QString& destination, std::stop_token) {
        givenSources = sources;
        EXPECT_TRUE(destination.endsWith(QLatin1String(".m4a")));
        QFile file(destination);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("mixed audio");
    };
    Audio::Exporter exporter(factory.build());
    Core::Channel<float> channel = exporter.exportItems({fixture("a440.m4a"), fixture("b660.wav")}, output("mix.m4a"));
    EXPECT_TRUE(channel.isEnded()) << "the file is complete when the call returns";
    EXPECT_TRUE(drain(channel).empty());
    EXPECT_EQ(givenSources, (QStringList{fixture("a440.m4a"), fixture("b660.wav")}));
    EXPECT_EQ(filesIn(m_out.path()), QStringList{QStringLiteral("mix.m4a")});

    try {
        exporter.exportTracks(fixture("two-tracks.m4a"), {1}, output("track.m4a"));
        ADD_FAILURE() << "per-track export went through";
    } catch (const Audio::ExportError& error) {
        EXPECT_EQ(error.userMessage(), QStringLiteral("per track export is not supported in FFMpeg fallback"));
    }

    factory.transcoderExport = [](const QStringList&, const QString& destination, std::stop_token) {
        QFile file(destination);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half");
        throw Audio::ExportError(QStringLiteral("conversion failed"));
    };
    EXPECT_THROW(
        Audio::Exporter(factory.build()).exportItems({fixture("a440.m4a")}, output("mix.m4a")), Audio::ExportError);
    QFile mix(output("mix.m4a"));
    ASSERT_TRUE(mix.open(QIODevice::ReadOnly));
    EXPECT_EQ(mix.readAll(), QByteArray("mixed audio"));
    EXPECT_EQ(filesIn(m_out.path()), QStringList{QStringLiteral("mix.m4a")});
}

TEST_F(AudioExport, FallbackMixesWithTheTranscoderByDefault)
{
    Audio::Exporter exporter(Audio::FfmpegFallbackExportingStrategyFactory().build());
    Core::Channel<float> channel = exporter.exportItems({fixture("a440.m4a"), fixture("b660.wav")}, output("mix.m4a"));
    EXPECT_TRUE(channel.isEnded()) << "the file is complete when the call returns";
    const QJsonObject facts = probe(output("mix.m4a"));
    const QJsonArray streams = facts.value(QStringLiteral("streams")).toArray();
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(streams.at(0).toObject().value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    EXPECT_NEAR(
        facts.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble(), 3.0,
        0.1);
    EXPECT_EQ(filesIn(m_out.path()), QStringList{QStringLiteral("mix.m4a")});
}

TEST_F(AudioExport, TheAudioMapChoosesTheBackEndAndGivesItemsAndTracks)
{
    QFile text(output("plain.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("words, not sound");
    text.close();

    Audio::AudioMap readable({source(fixture("two-tracks.m4a"))});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return readable.isLoaded(); }));
    const Audio::AudioItem item = readable.items().first();
    ASSERT_EQ(item.tracks.size(), 2);
    Audio::Exporter::forAudio(readable).exportTracks(item, {item.tracks.at(1)}, output("silence.m4a"));
    EXPECT_LT(meanVolume(output("silence.m4a")), -80.0) << "the second track, the silent one";
    drain(Audio::Exporter::forAudio(readable).exportItems(readable.items(), output("all.m4a")));
    EXPECT_GT(meanVolume(output("all.m4a")), -40.0);

    Audio::AudioMap unreadable({source(fixture("two-tracks.m4a")), source(output("plain.txt"))});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return unreadable.isLoaded(); }));
    ASSERT_FALSE(unreadable.isCompatible());
    try {
        Audio::Exporter::forAudio(unreadable).exportTracks(item, {item.tracks.at(0)}, output("track.m4a"));
        ADD_FAILURE() << "per-track export went through the fallback";
    } catch (const Audio::ExportError& error) {
        EXPECT_EQ(error.userMessage(), QStringLiteral("per track export is not supported in FFMpeg fallback"));
    }
    EXPECT_FALSE(QFile::exists(output("track.m4a")));
}

namespace {

struct LongFirstCase {
    const char* name;
    const char* file;
    int widestChannels;

    friend void PrintTo(const LongFirstCase& c, std::ostream* out) { *out << c.name; }
};

enum class MixWay { chosenTracks, chosenTracksReversed, combined, throughTheConverter };

const char* const kMixWays[] = {"Tracks12", "Tracks21", "Combined", "ThroughTheConverter"};

void PrintTo(MixWay way, std::ostream* out)
{
    *out << kMixWays[int(way)];
}

std::string longFirstName(const ::testing::TestParamInfo<std::tuple<LongFirstCase, MixWay>>& info)
{
    return std::string(std::get<0>(info.param).name) + kMixWays[int(std::get<1>(info.param))];
}

class AudioExportLongFirst : public AudioExport,
                             public ::testing::WithParamInterface<std::tuple<LongFirstCase, MixWay>> { };

} // namespace

// ffmpeg's amix ends with the shorter of two streams read through one input:
// a mix of a file's tracks must not lose the end of its long first one.
TEST_P(AudioExportLongFirst, AMixOfOneFilesTracksLastsAsLongAsItsLongestTrack)
{
    const auto& [file, way] = GetParam();
    const QString source = fixture(file.file);
    const QString destination = output("mix.m4a");
    int channels = file.widestChannels;
    switch (way) {
    case MixWay::chosenTracks:
        native().exportTracks(source, {1, 2}, destination);
        break;
    case MixWay::chosenTracksReversed:
        native().exportTracks(source, {2, 1}, destination);
        break;
    case MixWay::combined:
        drain(native().exportItems({source}, destination));
        break;
    case MixWay::throughTheConverter:
        drain(Audio::Exporter(Audio::FfmpegFallbackExportingStrategyFactory().build())
                  .exportItems({source}, destination));
        channels = 2;
        break;
    }
    EXPECT_NEAR(durationOf(destination), 6.0, 0.1);
    EXPECT_EQ(channelsOf(destination), channels);
}

INSTANTIATE_TEST_SUITE_P(Layouts, AudioExportLongFirst,
    ::testing::Combine(::testing::Values(LongFirstCase{"MonoMono", "long-first mono+mono.m4a", 1},
                           LongFirstCase{"StereoMono", "long-first stereo+mono.m4a", 2},
                           LongFirstCase{"StereoStereo", "long-first stereo+stereo.m4a", 2}),
        ::testing::Values(
            MixWay::chosenTracks, MixWay::chosenTracksReversed, MixWay::combined, MixWay::throughTheConverter)),
    longFirstName);

// The converter mixes what the native path mixes: every track of every file,
// each at its own level, in stereo.
TEST_F(AudioExport, TheConverterMixesEveryTrackOfEveryFileInStereo)
{
    const struct {
        const char* name;
        QStringList sources;
        const char* tone; // as loud in the mix as on its own
    } cases[] = {
        {"the tone in a second track", {fixture("tone-second.m4a")}, "b660.wav"},
        {"a second track after a silent file", {fixture("stereo-silence.wav"), fixture("tone-second.m4a")}, "b660.wav"},
        {"one mono file", {fixture("b660.wav")}, "b660.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString destination = output("mix.m4a");
        drain(Audio::Exporter(Audio::FfmpegFallbackExportingStrategyFactory().build())
                  .exportItems(c.sources, destination));
        EXPECT_EQ(channelsOf(destination), 2);
        EXPECT_NEAR(meanVolume(destination), meanVolume(fixture(c.tone)), 1.0);
    }
}
