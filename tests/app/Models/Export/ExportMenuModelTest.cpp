/*
 * Checks the export menu from its structure to the files it writes. The structure tests call the
 * static builders with hand-made audio maps and source lists. The others build models over one
 * fixture, whose save panel, audio exporter, alerts and reveal calls are fakes that record what
 * happened. An export asks the panel for a file, marks the shared BusyProcess, works in the
 * background and comes back through the event loop, so tests set the panel's answer first and then
 * wait for the busy state to clear.
 */
#include "Models/Export/ExportMenuModel.h"

#include "../Settings/UsageRecorder.h"
#include "ExportFixtures.h"
#include "Models/Export/ExportPreviewRequests.h"
#include "Models/BusyProcess/BusyProcess.h"
#include "Processing/AudioExport/AudioExporter.h"
#include "Models/Transcriber/WorkingJobs.h"
#include "Utilities/Audio/AudioMap.h"

#include "TestSupport/WaitUntil.h"

#include <QFile>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>

#include <gmock/gmock.h>

using Entry = ExportMenuModel::Entry;
using Kind = Entry::Kind;
using Action = ExportMenuModel::Action;

namespace {

Audio::TrackItem track(qint32 id, QString description = {})
{
    Audio::TrackItem t;
    t.id = id;
    t.description = std::move(description);
    return t;
}

// The path is built from the name, so "rec" gives "/media/rec.m4a". No such file has to exist: the
// tests only compare the path or pass it to a strategy that never opens it.
Audio::AudioItem item(QString name, QList<Audio::TrackItem> tracks)
{
    Audio::AudioItem i;
    i.name = name;
    i.ext = QStringLiteral("m4a");
    i.binary = QStringLiteral("/media/") + name + QStringLiteral(".m4a");
    i.tracks = std::move(tracks);
    return i;
}

// A line of the Audio submenu as "kind:title".
QStringList lines(const QList<Entry>& entries)
{
    QStringList out;
    for (const Entry& entry : entries) {
        // Separators become "---" and headers get a "# " in front, while every other kind is
        // reduced to its title. Actions and ids are therefore not covered by these lines and are
        // checked separately.
        switch (entry.kind) {
        case Kind::separator:
            out.append(QStringLiteral("---"));
            break;
        case Kind::header:
            out.append(QStringLiteral("# ") + entry.title);
            break;
        default:
            out.append(entry.title);
        }
    }
    return out;
}

struct StructureCase {
    const char* name;
    QList<Audio::AudioItem> items;
    bool compatible;
    QStringList expected;
};

TEST(ExportMenuStructure, AudioSubmenuFollowsTheAudioMap)
{
    const QString combined = QStringLiteral("Combined audio (.m4a)");
    // The amount of audio decides the layout. A single track, or an empty map, gives the plain
    // ".m4a" entry. Several tracks in one item are listed by description, several items with one
    // track each by item name, and several items with more tracks as groups under headers.
    // Incompatible audio falls back to whole items: "b" has two tracks there, yet appears as one
    // line. A track without a description is numbered by its position, so track id 7 in second
    // place reads "Track 2".
    const QList<StructureCase> cases{
        {"one item, one track", {item("a", {track(1)})}, true, {".m4a"}},
        {"one item, two tracks", {item("rec", {track(1, "voice"), track(2, "system")})}, true,
            {combined, "---", "voice (.m4a)", "system (.m4a)"}},
        {"two items, one track each", {item("a", {track(1)}), item("b", {track(1)})}, true,
            {combined, "---", "a", "b"}},
        {"two items, two tracks each",
            {item("a", {track(1, "x"), track(2, "y")}), item("b", {track(1, "u"), track(2, "v")})}, true,
            {combined, "---", "# a", "x (.m4a)", "y (.m4a)", "---", "# b", "u (.m4a)", "v (.m4a)"}},
        {"incompatible audio", {item("a", {}), item("b", {track(1), track(2)})}, false, {combined, "---", "a", "b"}},
        {"empty description in second position", {item("rec", {track(1, "voice"), track(7)})}, true,
            {combined, "---", "voice (.m4a)", "Track 2 (.m4a)"}},
        {"empty map", {}, true, {".m4a"}},
    };
    for (const StructureCase& c : cases)
        EXPECT_EQ(lines(ExportMenuModel::audioEntries(c.items, c.compatible)), c.expected) << c.name;

    // Track entries carry their item and track; item entries their file.
    const QList<Entry> tracks = ExportMenuModel::audioEntries({item("rec", {track(3, "voice"), track(9)})}, true);
    EXPECT_EQ(tracks.last().action, Action::track);
    // The entry carries the track's own id, 9, although its title counts positions and would say
    // 2. The exporter is given this id.
    EXPECT_EQ(tracks.last().trackId, 9);
    EXPECT_EQ(tracks.last().binary, QStringLiteral("/media/rec.m4a"));
    const QList<Entry> items = ExportMenuModel::audioEntries({item("a", {track(1)}), item("b", {track(1)})}, true);
    EXPECT_EQ(items.last().action, Action::item);
    EXPECT_EQ(items.last().binary, QStringLiteral("/media/b.m4a"));
    EXPECT_EQ(items.first().action, Action::allAudio);
}

TEST(ExportMenuStructure, VideoEntryFollowsTheFirstVideoSource)
{
    using Source = ExportMenuModel::SourceFile;
    EXPECT_FALSE(ExportMenuModel::firstVideo({{"/a/talk.m4a", "m4a"}, {"/a/notes.wav", "wav"}}));
    // List order decides and the case of the extension is ignored: clip.MOV wins over b.mp4
    // because it comes first, and the m4a before it is passed over.
    const auto mov = ExportMenuModel::firstVideo({{"/a/talk.m4a", "m4a"}, {"/a/clip.MOV", "MOV"}, {"/a/b.mp4", "mp4"}});
    ASSERT_TRUE(mov);
    EXPECT_EQ(mov->path, QStringLiteral("/a/clip.MOV"));
    // A recording (an mp4 with audio only) counts by its extension.
    EXPECT_TRUE(ExportMenuModel::firstVideo({Source{"/a/Recording.mp4", "mp4"}}));
}

// Supplies models with a fake exporter and recording services. All models made in one test share
// its audio map, busy state and job id, which lets a test run two menus of the same job side by
// side.
class ExportMenu : public ExportFixture {
protected:
    ExportMenu()
    {
        // Each call builds a new exporter, and its strategy points back to the fixture. Results
        // and failures thus meet in one place, and the fixture has to outlive running exports.
        services.audioExporter = [this](const Audio::AudioMap&) {
            return std::make_shared<Audio::Exporter>(std::make_unique<FakeStrategy>(this));
        };
        services.reveal = [this](const QUrl& url) { revealed.append(url); };
        services.showAlert
            = [this](const QString& message, const QString& detail) { alerts.append(message + u'|' + detail); };
        audio.setItems({item("rec", {track(1, "voice"), track(2, "system")})});
    }

    std::unique_ptr<ExportMenuModel> makeModel(QList<ExportMenuModel::SourceFile> sources = {})
    {
        ExportMenuModel::Job job;
        job.id = QStringLiteral("job-7");
        job.audio = &audio;
        job.title = [] { return QStringLiteral("Weekly sync"); };
        job.sources = [sources] { return sources; };
        // Looks up the fixture's function at the time of the call, so a test can replace
        // savePackage after the model has been built.
        job.savePackage = [this] { return savePackage(); };
        job.setSaved = [this](bool value) { saved = value; };
        return std::make_unique<ExportMenuModel>(job, busy, services);
    }

    // Writes what the test asks for, or fails with `audioFailure`.
    struct FakeStrategy : Audio::ExportingStrategy {
        explicit FakeStrategy(ExportMenu* test)
            : test(test)
        {
        }
        void exportTracks(
            const QList<qint32>& ids, const QString& source, const QString& destination, std::stop_token) override
        {
            produce(QStringLiteral("tracks %1 of %2").arg(ids.size()).arg(source), destination);
        }
        // Reports a failure through the channel, whereas exportTracks lets the exception out. The
        // file is written before the channel is returned, so a reader that sees the final progress
        // of 1.0 can count on the output.
        Core::Channel<float> exportCombined(
            const QStringList& sources, const QString& destination, std::stop_token) override
        {
            Core::Channel<float> channel;
            try {
                produce(QStringLiteral("combined ") + sources.join(u','), destination);
                channel.push(1.0f);
                channel.finish();
            } catch (const Audio::ExportError& error) {
                channel.fail(error);
            }
            return channel;
        }
        // Writes a description of the request as the file's content, so reading the file back
        // shows which call was made: one track of rec gives "tracks 1 of /media/rec.m4a", where 1
        // is the number of tracks and not an id. A requested failure is thrown before the file is
        // opened, so a failed export leaves nothing behind.
        void produce(const QString& what, const QString& destination)
        {
            // Records the hold before a possible throw, while the export is certainly still
            // running.
            test->heldWhileWriting = WorkingJobs::isHeld(QStringLiteral("job-7"));
            if (!test->audioFailure.isEmpty())
                throw Audio::ExportError(test->audioFailure);
            QFile file(destination);
            file.open(QIODevice::WriteOnly);
            file.write(what.toUtf8());
        }
        ExportMenu* test;
    };

    QString readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    Audio::AudioMap audio;
    Model::BusyProcess busy;
    ExportMenuModel::Services services;
    std::function<QFuture<bool>()> savePackage = [] { return QtFuture::makeReadyFuture(true); };
    // Empty until the model reports a result, which tells "never set" apart from "set to false".
    std::optional<bool> saved;
    QString audioFailure;
    // Atomic because it is written during the export, away from the test's own thread. The failure
    // text is a plain string and must be set before an export starts.
    std::atomic<bool> heldWhileWriting{false};
    QList<QUrl> revealed;
    QStringList alerts;
    QTemporaryDir folder;
};

TEST_F(ExportMenu, WholeMenuHoldsTextAudioVideoAndPackage)
{
    auto model = makeModel({{QStringLiteral("/m/clip.MOV"), QStringLiteral("MOV")}});
    const QList<Entry> entries = model->entries();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries.at(0).title, QStringLiteral("Text"));
    EXPECT_EQ(entries.at(1).title, QStringLiteral("Audio"));
    EXPECT_EQ(entries.at(1).kind, Kind::submenu);
    EXPECT_EQ(entries.at(2).title, QStringLiteral("Video"));
    ASSERT_EQ(entries.at(2).entries.size(), 1);
    EXPECT_EQ(entries.at(2).entries.first().title, QStringLiteral(".mov"));
    EXPECT_EQ(entries.at(3).title, QStringLiteral("Orvanta"));
    EXPECT_EQ(entries.at(3).entries.first().title, QStringLiteral(".ov"));
    EXPECT_EQ(entries.at(3).entries.first().shortcut, QStringLiteral("Ctrl+S"));

    // Without a video among the sources the whole Video submenu is left out, so the package moves
    // from index 3 to index 2.
    EXPECT_EQ(makeModel({{QStringLiteral("/m/a.wav"), QStringLiteral("wav")}})->entries().size(), 3);
}

TEST_F(ExportMenu, TextEntryAsksForTheWizardOfItsOwnJob)
{
    UsageRecorder usage;
    auto model = makeModel();
    // The request goes through an object shared by all menus, so the job id in the signal is what
    // tells a receiver which wizard to open.
    QSignalSpy requests(&ExportPreviewRequests::shared(), &ExportPreviewRequests::openExportPreview);
    model->trigger(model->entries().first());
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().first().toString(), QStringLiteral("job-7"));
    EXPECT_THAT(usage.reports(),
        ::testing::ElementsAre(UsageReport{
            QStringLiteral("ExportMenu_PreviewOpened"), {{QStringLiteral("type"), QStringLiteral("fullTranscript")}}}));
}

TEST_F(ExportMenu, CancelledPanelClearsTheBusyStateAndWritesNothing)
{
    auto model = makeModel({{QStringLiteral("/m/clip.mp4"), QStringLiteral("mp4")}});
    // The panel's answer is unset here, which counts as cancelling. The stale message makes sure
    // that a cancelled export really clears the state and does not merely leave it untouched.
    busy.show(QStringLiteral("left over"));
    model->exportAllAudio();
    EXPECT_FALSE(busy.isBusy());
    EXPECT_TRUE(busy.message().isEmpty());
    model->exportVideo();
    model->exportTrack(QStringLiteral("/media/rec.m4a"), 2);
    EXPECT_FALSE(busy.isBusy());
    ASSERT_EQ(panels->asked.size(), 3);
    EXPECT_EQ(panels->asked.first().suggestedName, QStringLiteral("Weekly sync.m4a"));
    // The video name takes the extension of the source, while audio is always offered as m4a.
    EXPECT_EQ(panels->asked.at(1).suggestedName, QStringLiteral("Weekly sync.mp4"));
    // The panel asks for a file name, and its title says what is saved.
    EXPECT_EQ(panels->asked.at(0).message, QStringLiteral("Export Audio"));
    EXPECT_EQ(panels->asked.at(1).message, QStringLiteral("Export Video"));
    EXPECT_EQ(panels->asked.at(2).message, QStringLiteral("Export Audio"));
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(ExportMenu, AudioExportsShowBusyRevealAndClear)
{
    auto model = makeModel();
    const QString path = folder.filePath(QStringLiteral("out.m4a"));
    panels->answer = QUrl::fromLocalFile(path);
    QList<bool> busyStates;
    QObject::connect(&busy, &Model::BusyProcess::isBusyChanged, [&](bool value) { busyStates.append(value); });

    model->exportTrack(QStringLiteral("/media/rec.m4a"), 2);
    // The busy state is set before exportTrack returns, and it can be checked here without a race
    // because its end is only handled once the event loop runs.
    EXPECT_TRUE(busy.isBusy());
    EXPECT_EQ(busy.message(), QStringLiteral("Exporting..."));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !busy.isBusy(); }));
    EXPECT_EQ(readAll(path), QStringLiteral("tracks 1 of /media/rec.m4a"));

    model->exportAllAudio();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !busy.isBusy(); }));
    EXPECT_EQ(readAll(path), QStringLiteral("combined /media/rec.m4a"));
    EXPECT_EQ(revealed.size(), 2);
    // Each export gives one change to busy and one back, so nothing flickers between the steps of
    // a single export.
    EXPECT_THAT(busyStates, ::testing::ElementsAre(true, false, true, false));
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(ExportMenu, AJobIsHeldWhileItsMediaAreExportedEvenWithoutItsMenu)
{
    auto model = makeModel();
    panels->answer = QUrl::fromLocalFile(folder.filePath(QStringLiteral("out.m4a")));
    model->exportAllAudio();
    // The window that asked may close while the worker reads the media.
    model.reset();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !busy.isBusy(); }));
    EXPECT_TRUE(heldWhileWriting);
    // The hold is waited for on its own, since it may be released slightly after the busy state
    // clears.
    EXPECT_TRUE(TestSupport::waitUntil([] { return !WorkingJobs::isHeld(QStringLiteral("job-7")); }));
}

// The busy state is shared, so it has to count the running exports and not just switch on and off.
// The signal exportEnded tells when each of them is over.
TEST_F(ExportMenu, OverlayStaysUntilTheLastOfTwoExportsEnds)
{
    auto first = makeModel();
    auto second = makeModel();
    panels->answer = QUrl::fromLocalFile(folder.filePath(QStringLiteral("one.m4a")));
    int ended = 0;
    QObject::connect(first.get(), &ExportMenuModel::exportEnded, [&] { ++ended; });
    QObject::connect(second.get(), &ExportMenuModel::exportEnded, [&] { ++ended; });
    // The panel is asked during the call, so its answer can be changed for the second export while
    // the first is still running.
    first->exportAllAudio();
    panels->answer = QUrl::fromLocalFile(folder.filePath(QStringLiteral("two.m4a")));
    second->exportAllAudio();
    // A panel cancelled meanwhile does not hide the running exports' overlay.
    panels->answer.reset();
    first->exportAllAudio();
    EXPECT_TRUE(busy.isBusy());
    // Only the two real exports may be counted. If the cancelled one also sent exportEnded, the
    // count would reach 2 with an export still running, and the next check could fail.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ended == 2; }));
    EXPECT_FALSE(busy.isBusy());
}

TEST_F(ExportMenu, AudioFailureRaisesAnAlertAndClearsBusy)
{
    audioFailure = QStringLiteral("ffmpeg could not read the file");
    auto model = makeModel();
    panels->answer = QUrl::fromLocalFile(folder.filePath(QStringLiteral("out.m4a")));
    model->exportItem(QStringLiteral("/media/rec.m4a"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !busy.isBusy(); }));
    // The recorder joins message and detail with a bar: the message is the menu's own text, the
    // detail is the exporter's error passed on unchanged.
    EXPECT_THAT(
        alerts, ::testing::ElementsAre(QStringLiteral("Unable to export audio|ffmpeg could not read the file")));
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("out.m4a"))));
}

TEST_F(ExportMenu, VideoCopyReplacesAConfirmedFileWithItsOwnExtension)
{
    const QString source = folder.filePath(QStringLiteral("clip.MOV"));
    QFile in(source);
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(QByteArray(3 << 20, 'v')); // more than one copy chunk
    in.close();
    const QString target = folder.filePath(QStringLiteral("chosen.mov"));
    // The target already exists, as after the user has confirmed replacing it. A plain QFile::copy
    // refuses an existing target, so the export has to deal with the old file itself.
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    auto model = makeModel({{QStringLiteral("/m/a.wav"), QStringLiteral("wav")}, {source, QStringLiteral("MOV")}});
    panels->answer = QUrl::fromLocalFile(target);
    model->exportVideo();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !busy.isBusy(); }));
    // 3 << 20 is 3,145,728 bytes, so both the old three bytes and a copy that stopped after its
    // first chunk would show here.
    EXPECT_EQ(QFileInfo(target).size(), qint64(3 << 20));
    EXPECT_THAT(revealed, ::testing::ElementsAre(QUrl::fromLocalFile(target)));
    ASSERT_EQ(panels->asked.size(), 1);
    EXPECT_EQ(panels->asked.first().suggestedName, QStringLiteral("Weekly sync.mov"));

    // A source that went away: an alert, and the chosen file is left alone.
    QFile::remove(source);
    // Exports to the same target again, now without a source. The old size below shows that the
    // target is not emptied or removed before the source has been opened.
    model->exportVideo();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !busy.isBusy() && !alerts.isEmpty(); }));
    // Only the beginning is compared, because the detail after the bar is the reason for the
    // failed read.
    EXPECT_THAT(alerts.first().toStdString(), ::testing::StartsWith("Unable to export video|"));
    EXPECT_EQ(QFileInfo(target).size(), qint64(3 << 20));
}

TEST_F(ExportMenu, PackageSaveSetsSavedOnlyWhenWrittenAndReportsFailures)
{
    UsageRecorder usage;
    auto model = makeModel();

    // A future that yields false stands for a save the user cancelled, true for a written package
    // and an exception for a failure.
    savePackage = [] { return QtFuture::makeReadyFuture(false); };
    model->saveDocument();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return usage.reports().size() == 1; }));
    EXPECT_FALSE(saved.has_value()) << "cancelling leaves the flag as it was";

    savePackage = [] { return QtFuture::makeReadyFuture(true); };
    model->saveDocument();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return usage.reports().size() == 2; }));
    EXPECT_EQ(saved, true);

    // Cleared so that a value set by the failing save would be noticed; the true from the save
    // before would hide it.
    saved.reset();
    // Builds a future that has already finished with an exception. The future shares the promise's
    // state, so it stays valid after the local promise is gone.
    savePackage = [] {
        QPromise<bool> promise;
        promise.start();
        promise.setException(std::make_exception_ptr(Core::Error(QStringLiteral("The disk is full."))));
        promise.finish();
        return promise.future();
    };
    model->saveDocument();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return usage.reports().size() == 3; }));
    // The whole text, reason included, is passed as the message and the detail is empty, so the
    // recorded line ends with the bar.
    EXPECT_THAT(alerts, ::testing::ElementsAre(QStringLiteral("Unable to save document: The disk is full.|")));
    EXPECT_FALSE(saved.has_value());
    const UsageReport clicked{QStringLiteral("App_Transcript_saveAs_clicked"), {}};
    // Three saves give three reports, one for each outcome: the cancelled and the written save
    // count as clicked, and the failed one is reported as failed instead of clicked, not in
    // addition to it.
    EXPECT_THAT(usage.reports(),
        ::testing::ElementsAre(clicked, clicked,
            UsageReport{QStringLiteral("App_Transcript_saveAs_failed"),
                {{QStringLiteral("error"), QStringLiteral("The disk is full.")}}}));
}

} // namespace
