/*
 * Tests mixing several dropped audio files into one transcription, from the file list and its
 * alignment offsets to the job that comes out. Where the job factory holds its answer, a test can
 * look at the waiting state and then let creation succeed or fail. Durations come from a table
 * keyed by path, except in one case that runs the real factory on generated audio. Drops and
 * answers take effect later, so these cases wait for a condition before they check results. The
 * last test covers the duration and size texts alone.
 */
#include "MainFakes.h"

#include "../../Processing/Transcriber/TranscriberFixture.h"
#include "../Settings/UsageRecorder.h"

#include "Screens/Main/Models/Main.h"
#include "Screens/Main/Models/MixAndTranscribe.h"
#include "Screens/Main/Models/MixFilesModel.h"
#include "Models/Formatting/TrackFormatting.h"
#include "Screens/Main/Models/TranscribeJobFactory.h"
#include "Services/MediaPlayer/MediaPlayer.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>

#include <cmath>

using namespace TranscriberTesting;
using Model::MixAndTranscribe;
using Stage = Model::TranscribeStatus::Stage;

namespace {

// Answers each job only when the test says, so the sheet can be seen while
// it waits.
class HeldJobFactory final : public Model::JobFactory {
public:
    // Each call replaces the promise, so succeed() and fail() answer the latest request only.
    // Neither may run before the first call, because promise is still null then.
    QFuture<Model::ShownJobPtr> make(const Request& request, Settings&) override
    {
        requests.append(request);
        promise = std::make_unique<QPromise<Model::ShownJobPtr>>();
        promise->start();
        return promise->future();
    }
    // The other two overloads return empty futures and record nothing, so requests counts only
    // jobs asked for through a Request.
    QFuture<Model::ShownJobPtr> make(std::shared_ptr<Document>, Settings&) override { return {}; }
    QFuture<Model::ShownJobPtr> open(std::shared_ptr<Store::JobStore>, Settings&) override { return {}; }

    void succeed()
    {
        // The result has to go in before finish(), since a finished promise takes no more results.
        promise->addResult(std::make_shared<FakeJob>(QStringLiteral("mixed")));
        promise->finish();
    }
    void fail(const QString& message)
    {
        // The error travels as an exception inside the future, so reading the result rethrows it
        // as Core::Error.
        promise->setException(std::make_exception_ptr(Core::Error(message)));
        promise->finish();
    }

    QList<Request> requests;
    std::unique_ptr<QPromise<Model::ShownJobPtr>> promise;
};

class MixTest : public TranscriberTest {
protected:
    // Empty files whose durations the fake reader knows by name.
    QUrl listed(const QString& name, double seconds)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        m_durations.insert(path, seconds);
        return QUrl::fromLocalFile(path);
    }

    // The returned function captures the fixture and looks the path up when called, so files
    // listed after reader() are found too. A path missing from the table gives nullopt, which is
    // distinct from a listed duration of 0.
    Model::MediaDurations::Reader reader()
    {
        return [this](const QString& path) -> std::optional<double> {
            if (!m_durations.contains(path))
                return std::nullopt;
            return m_durations.value(path);
        };
    }

    // Waits for the total in the list, not for the number newly added, so urls must name
    // everything the list should hold afterwards. A failed ASSERT leaves only this helper, and the
    // calling test goes on.
    void add(MixAndTranscribe& mix, const QList<QUrl>& urls)
    {
        for (const QUrl& url : urls)
            mix.dropped(url);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return mix.urls().size() == urls.size(); }));
    }

    QHash<QString, double> m_durations;
};

TEST_F(MixTest, OffsetsAlignFilesByTheirFinishAndNoneByTheirStart)
{
    UsageRecorder usage;
    auto jobs = std::make_shared<HeldJobFactory>();
    Model::Main main(nullptr, jobs);
    MixAndTranscribe mix(main, *m_settings, reader());
    QSignalSpy finished(&mix, &MixAndTranscribe::finished);
    const QList<QUrl> files{
        listed(QStringLiteral("a.wav"), 30), listed(QStringLiteral("b.wav"), 90), listed(QStringLiteral("c.wav"), 60)};
    // One file is not enough to mix.
    add(mix, {files.at(0)});
    EXPECT_FALSE(mix.canMix());
    // a.wav is dropped a second time here. The wait for three entries holds only because the
    // duplicate adds no row.
    add(mix, files);
    EXPECT_TRUE(mix.canMix());

    EXPECT_EQ(mix.offsets(), std::nullopt);
    mix.setTrailingAlignment(true);
    EXPECT_TRUE(main.trailingAlignment());
    // Each offset is the longest duration minus the file's own: 90 - 30 = 60, 90 - 90 = 0 and 90 -
    // 60 = 30.
    EXPECT_EQ(mix.offsets(), (QList<double>{60, 0, 30}));

    Model::MixFilesModel rows(mix);
    EXPECT_EQ(rows.index(0).data(Qt::ToolTipRole).toString(), QStringLiteral("Delay: 1:00,  Duration: 30s"));
    EXPECT_EQ(rows.index(1).data(Qt::ToolTipRole).toString(), QStringLiteral("Delay: 0s,  Duration: 1:30"));
    // The fractions are parts of the longest file: a.wav waits 60 of 90 seconds and then plays for
    // 30 of 90, so its bar ends at the right edge.
    EXPECT_NEAR(rows.index(0).data(Model::MixFilesModel::DelayFractionRole).toDouble(), 2.0 / 3, 1e-9);
    EXPECT_NEAR(rows.index(0).data(Model::MixFilesModel::LengthFractionRole).toDouble(), 1.0 / 3, 1e-9);
    EXPECT_EQ(rows.index(2).data(Model::MixFilesModel::DurationTextRole).toString(), QStringLiteral("01:00"));

    mix.mixAndTranscribe();
    EXPECT_TRUE(mix.isCreating());
    // Three files are still listed, but a creation in progress blocks a second start until the
    // factory answers.
    EXPECT_FALSE(mix.canMix());
    ASSERT_EQ(jobs->requests.size(), 1);
    EXPECT_EQ(jobs->requests.first().inputs, files);
    EXPECT_EQ(jobs->requests.first().offsets, (QList<double>{60, 0, 30}));
    EXPECT_EQ(jobs->requests.first().category, Store::JobCategory::standard);
    jobs->succeed();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return finished.size() == 1; }));
    EXPECT_EQ(main.currentJob()->id(), QStringLiteral("mixed"));
    // The report numbers the durations from 1 in list order and sends every value as text, in
    // whole seconds.
    EXPECT_TRUE(usage.reports().contains(UsageReport{QStringLiteral("App_mixAndTranscribe_transcription_started"),
        {{QStringLiteral("duration 1"), QStringLiteral("30")}, {QStringLiteral("duration 2"), QStringLiteral("90")},
            {QStringLiteral("duration 3"), QStringLiteral("60")},
            {QStringLiteral("alignTracks"), QStringLiteral("true")},
            {QStringLiteral("filesCount"), QStringLiteral("3")}}}));

    // Aligned by start, the job gets no offsets at all.
    mix.setTrailingAlignment(false);
    // The same sheet can start again after a success. This second request is never answered, as
    // only its recorded offsets matter.
    mix.mixAndTranscribe();
    ASSERT_EQ(jobs->requests.size(), 2);
    EXPECT_EQ(jobs->requests.last().offsets, std::nullopt);
}

TEST_F(MixTest, AFailedCreationIsShownAndTheSheetStays)
{
    UsageRecorder usage;
    auto jobs = std::make_shared<HeldJobFactory>();
    Model::Main main(nullptr, jobs);
    MixAndTranscribe mix(main, *m_settings, reader());
    QSignalSpy finished(&mix, &MixAndTranscribe::finished);
    // A duration of 0 does not stop a file from being mixed: canMix() is still true for this pair
    // at the end.
    add(mix, {listed(QStringLiteral("a.wav"), 3), listed(QStringLiteral("b.wav"), 0)});
    mix.mixAndTranscribe();
    jobs->fail(QStringLiteral("No space left on the disk."));
    // The end of the creating state is the signal to wait for, as finished is not emitted on
    // failure.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !mix.isCreating(); }));
    EXPECT_TRUE(mix.alert().isVisible());
    EXPECT_EQ(mix.alert().message(), QStringLiteral("No space left on the disk."));
    EXPECT_EQ(main.currentJob(), nullptr);
    EXPECT_EQ(finished.size(), 0);
    EXPECT_EQ(mix.urls().size(), 2);
    EXPECT_TRUE(mix.canMix());
    // The started report belongs to a successful creation, so a failed one must leave no trace of
    // it.
    for (const UsageReport& report : usage.reports())
        EXPECT_NE(report.name, QStringLiteral("App_mixAndTranscribe_transcription_started"));
}

TEST_F(MixTest, ADroppedFileIsListedOnceAndEveryDropIsCounted)
{
    UsageRecorder usage;
    Model::Main main(nullptr, std::make_shared<HeldJobFactory>());
    MixAndTranscribe mix(main, *m_settings, reader());
    const QUrl file = listed(QStringLiteral("talk.mp3"), 12);
    add(mix, {file});
    mix.dropped(file);
    mix.dropped(QUrl(QStringLiteral("https://example.com/talk.mp3")));
    // The condition never holds, so this simply lets 100 ms pass. A wrongly added second row would
    // have time to show up before the list is checked.
    TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(mix.urls(), QList<QUrl>{file});
    EXPECT_EQ(mix.alert().message(), QStringLiteral("Failed to load the dropped file."));
    const QList<UsageReport> reports = usage.reports();
    // Both drops of talk.mp3 are counted although the list holds it once. The remote address
    // counts as a failure, and its report carries no file extension.
    EXPECT_EQ(reports.count(UsageReport{QStringLiteral("App_mixAndTranscribeView_dragAndDropFile_added"),
                  {{QStringLiteral("fileExt"), QStringLiteral("mp3")}}}),
        2);
    EXPECT_EQ(reports.count(UsageReport{QStringLiteral("App_mixAndTranscribeView_dragAndDropFile_failed"), {}}), 1);

    mix.setTrailingAlignment(true);
    // Resetting empties the list but keeps the alignment choice, which lives in main rather than
    // in the sheet's files.
    mix.reset();
    EXPECT_TRUE(mix.urls().isEmpty());
    EXPECT_TRUE(main.trailingAlignment());
}

TEST_F(MixTest, TheMixedJobKeepsItsTracksOnOneTimeline)
{
    Model::Main main(nullptr, std::make_shared<Model::TranscribeJobFactory>());
    // Without a reader argument the durations are measured from the real files, so the offsets
    // below depend on actual audio.
    MixAndTranscribe mix(main, *m_settings);
    const QString shorter = media(QStringLiteral("short.wav"), TestSupport::tone(440, 2, 16000));
    const QString longer = media(QStringLiteral("long.m4a"), TestSupport::tone(660, 4, 44100));
    add(mix, {QUrl::fromLocalFile(shorter), QUrl::fromLocalFile(longer)});
    mix.setTrailingAlignment(true);
    mix.mixAndTranscribe();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return main.currentJob() != nullptr; }, std::chrono::seconds(30)));
    const auto onScreen = std::dynamic_pointer_cast<Model::TranscribeJobOnScreen>(main.currentJob());
    ASSERT_TRUE(onScreen);
    const Model::TranscribeJobPtr job = onScreen->job();

    const QList<Store::LinkableArtefact> originals = job->originals();
    ASSERT_EQ(originals.size(), 2);
    EXPECT_EQ(QFileInfo(originals.at(0).binaryPath()).suffix(), QStringLiteral("wav"));
    EXPECT_EQ(QFileInfo(originals.at(1).binaryPath()).suffix(), QStringLiteral("m4a"));
    const double offset = originals.at(0).offset().value_or(0);
    // The tones last 2 and 4 seconds, so the shorter one is delayed by about 4 - 2 = 2. The
    // tolerance allows for a measured length of the encoded file that is not exactly 4.
    EXPECT_NEAR(offset, 2.0, 0.1);
    EXPECT_NEAR(originals.at(1).offset().value_or(0), 0.0, 1e-9);

    // The job's audio has to be loaded before the run starts.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return job->audio()->isLoaded(); }));
    job->setModel(std::make_shared<VoiceConfig::ModelSettings>(Sonari::AnyVoiceModel(ScriptedModel(m_script))));
    run(job, defaultConfig());
    ASSERT_EQ(job->status()->stage(), Stage::done) << qPrintable(job->status()->description());

    for (const Store::LinkableArtefact& original : job->originals()) {
        // Each original must link to its own converted file. The checks below expect one format
        // for both, although the inputs differ in container and sample rate.
        const std::optional<Store::LinkableArtefact> converted = original.link(Store::TranscodingLink());
        ASSERT_TRUE(converted);
        const QJsonObject probed
            = TestSupport::ffprobe(converted->binaryPath(), QStringLiteral("stream=codec_name,sample_rate,channels"));
        const QJsonObject stream = probed.value(QStringLiteral("streams")).toArray().at(0).toObject();
        EXPECT_EQ(stream.value(QStringLiteral("codec_name")).toString(), QStringLiteral("pcm_s16le"));
        // ffprobe writes the sample rate as a JSON string but the channel count as a number, hence
        // the two kinds of comparison.
        EXPECT_EQ(stream.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("16000"));
        EXPECT_EQ(stream.value(QStringLiteral("channels")).toInt(), 1);
    }
    // Each track gave one segment, 0.1 s into it: the shorter track's lies
    // after its offset on the common timeline.
    QList<qint64> starts;
    for (const auto& segment : job->transcript()->visibleSegments())
        starts.append(segment->startTimeMillis());
    // Sorted so that the check does not depend on which track's segment comes first in the
    // transcript.
    std::sort(starts.begin(), starts.end());
    ASSERT_EQ(starts.size(), 2);
    EXPECT_LT(starts.first(), 1000);
    // With an offset of about 2 s the later segment starts near 2100 ms, while the earlier one
    // stays near 100 ms. Had the offset been lost, both would start below 1000 ms.
    EXPECT_GE(starts.last(), qint64(offset * 1000));
}

TEST(TrackTexts, DurationsSizesAndTimesReadAsTheRowsShowThem)
{
    using namespace TrackFormatting;
    // Fractions of a second are cut off, not rounded: 59.9 reads 00:59. The hour field appears
    // only above 3600 seconds, so exactly 3600 is still 60:00 while 3600.5 is 01:00:00. NaN and
    // negative values give a question mark.
    const std::pair<double, const char*> durations[] = {{0, "00:00"}, {59.9, "00:59"}, {3599, "59:59"}, {3600, "60:00"},
        {3600.5, "01:00:00"}, {3601, "01:00:01"}, {NAN, "?"}, {-1, "?"}};
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(formattedDuration(seconds), QString::fromLatin1(text)) << seconds;
    // Remaining time has no hour field: 3725.9 is 62 minutes and 5 seconds.
    const std::pair<double, const char*> remaining[] = {{59.9, "00:59"}, {3725.9, "62:05"}, {0, "00:00"}};
    for (const auto& [seconds, text] : remaining)
        EXPECT_EQ(formatTimeRemaining(seconds), QString::fromLatin1(text)) << seconds;
    // The short form uses plain seconds below 60 and unpadded minutes from 60 on, again without
    // hours.
    const std::pair<double, const char*> short_[] = {{59.9, "59s"}, {60, "1:00"}, {0, "0s"}, {3725, "62:05"}};
    for (const auto& [seconds, text] : short_)
        EXPECT_EQ(formatDuration(seconds), QString::fromLatin1(text)) << seconds;
    EXPECT_EQ(formattedSize(QStringLiteral("/nonexistent/file.wav")), QStringLiteral("?"));
    // Units are decimal: 2,500,000 bytes divided by 1,000,000 gives 2.5.
    EXPECT_EQ(formatByteCount(2'500'000), QStringLiteral("2.5 MB"));

    // Aligned by start, the text leaves out the delay even though the file is 60 seconds shorter
    // than the longest.
    EXPECT_EQ(MixAndTranscribe::tooltip(30, 90, false), QStringLiteral("Duration: 30s"));
    // Unknown durations: the whole bar is the file, nothing delays it.
    EXPECT_EQ(MixAndTranscribe::delayFraction(0, 0, true), 0);
    // The longest duration is 0 here, so a plain division would be 0 / 0. The expected answer is a
    // full bar instead.
    EXPECT_EQ(MixAndTranscribe::lengthFraction(0, 0), 1);
}

} // namespace
