// The transcript screen without widgets: what it plays, what it starts and
// cancels, the flags it shares with the job, and the video split.

#include "../../Processing/Transcriber/TranscriberFixture.h"
#include "../Settings/UsageRecorder.h"

#include "Models/Export/ExportPreviewRequests.h"
#include "Models/Settings/General.h"
#include "Models/Settings/Transcript.h"
#include "Screens/Transcript/Models/PlayableMedia.h"
#include "Screens/Transcript/Models/TranscriptScreen.h"
#include "Screens/Transcript/Models/VideoSplit.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Store/Files/FilesJobStore.h"

#include "Sonari/VoiceModels.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace TranscriptView;
using Key = Model::JobTasks::JobTaskKey;

namespace {

// The path need not exist: the tests that use it compare URLs, and their video probes look at the
// name at most.
QUrl file(const QString& name)
{
    return QUrl::fromLocalFile(QStringLiteral("/media/") + name);
}

// ---- what plays ----

struct SourceCase {
    // Names the case in the test's name and in failure messages. An empty expected value means
    // that nothing may be played.
    const char* name;
    QList<PlayableSource> sources;
    std::optional<PlayableMedia> expected;
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of its
// raw bytes.
void PrintTo(const SourceCase& c, std::ostream* out)
{
    *out << c.name;
}

// The tracks and the conversion are handed over as functions, since the real ones are read only
// when asked for and may fail, as throwing() shows. Each closure holds its own copy of the value.
PlayableSource source(const QString& name, std::optional<double> offset, QList<QUrl> tracks = {},
    std::optional<QUrl> transcoding = std::nullopt)
{
    return {file(name), offset, [tracks] { return tracks; }, [transcoding] { return transcoding; }};
}

class PlayableMediaTest : public ::testing::TestWithParam<SourceCase> { };

TEST_P(PlayableMediaTest, EachSourcePlaysAsItselfItsTracksOrItsConversion)
{
    // Files named *.mp4 hold a video here.
    const auto probe = [](const QUrl& url) { return url.path().endsWith(QStringLiteral(".mp4")); };
    // The order of choice shows in the cases: a video wins over its conversion, tracks win over a
    // conversion, a conversion wins over the file itself. For "tracks", tc.wav is given but
    // voice.m4a and system.m4a are expected, both at 2.5. A source without an offset starts at 0.
    EXPECT_EQ(choosePlayableMedia(GetParam().sources, probe), GetParam().expected);
}

// Only the tracks throw. The name must not end in .mp4, or the source could be chosen as a video
// without its tracks being asked for.
PlayableSource throwing(const QString& name)
{
    return {file(name), std::nullopt, []() -> QList<QUrl> { throw std::runtime_error("unreadable metadata"); },
        []() -> std::optional<QUrl> { return std::nullopt; }};
}

INSTANTIATE_TEST_SUITE_P(Sources, PlayableMediaTest,
    ::testing::Values(
        // A video plays as itself even when it has a conversion.
        SourceCase{
            "video", {source("film.mp4", 1.5, {}, file("tc_film.wav"))}, PlayableMedia{{file("film.mp4")}, {1.5}}},
        // A recording's tracks, in link order, share the source's offset.
        SourceCase{"tracks", {source("rec.m4a", 2.5, {file("voice.m4a"), file("system.m4a")}, file("tc.wav"))},
            PlayableMedia{{file("voice.m4a"), file("system.m4a")}, {2.5, 2.5}}},
        SourceCase{"conversion", {source("talk.m4a", std::nullopt, {}, file("tc_talk.wav"))},
            PlayableMedia{{file("tc_talk.wav")}, {0}}},
        SourceCase{"plain", {source("talk.wav", 4)}, PlayableMedia{{file("talk.wav")}, {4}}},
        SourceCase{"mixed", {source("a.wav", 0, {}, file("tc_a.wav")), source("b.mp4", 30), source("c.wav", 60)},
            PlayableMedia{{file("tc_a.wav"), file("b.mp4"), file("c.wav")}, {0, 30, 60}}},
        // One unreadable link: nothing at all is played.
        SourceCase{"throwing", {source("a.wav", 0), throwing("b.wav")}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlayableMediaProbe, AVideoFileIsToldFromAnAudioFileByItsTracks)
{
    QTemporaryDir dir;
    const QString video = dir.filePath("clip.mp4");
    const QString audio = dir.filePath("tone.m4a");
    // A real one-second clip of five 64x48 frames with no sound, so the probe has a video track to
    // find and cannot go by an audio track.
    ASSERT_TRUE(TestSupport::makeMedia(
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=1", "-pix_fmt", "yuv420p"}, video));
    ASSERT_TRUE(TestSupport::makeMedia(TestSupport::tone(440, 1.0), audio));
    EXPECT_TRUE(fileHasVideo(QUrl::fromLocalFile(video)));
    EXPECT_FALSE(fileHasVideo(QUrl::fromLocalFile(audio)));
    // A missing file counts as having no video in spite of its .mp4 name, and the probe must not
    // throw for it.
    EXPECT_FALSE(fileHasVideo(QUrl::fromLocalFile(dir.filePath("missing.mp4"))));
}

// ---- the screen ----

class FakePlayer final : public ScreenPlayer {
public:
    // Every command goes into one list, so the tests can check the order across different methods
    // and not just that each was called.
    void reset() override { calls.append("reset"); }
    void stop() override { calls.append("stop"); }
    void load(const PlayableMedia& media) override
    {
        calls.append("load");
        loads.append(media);
    }
    bool hasVideo() const override { return video; }
    bool detachedVideoShown() const override { return detached; }
    void setDetachedVideoShown(bool shown) override
    {
        // Logged even when the state stays the same. That is why "attach" appears when the screen
        // leaves a job whose video was never detached.
        calls.append(shown ? "detach" : "attach");
        detached = shown;
    }

    QStringList calls;
    QList<PlayableMedia> loads;
    bool video = false;
    bool detached = false;
};

// Records what the screen asks of a job's work; cancels complete when the
// test says so.
class WorkSpy final : public JobWork {
public:
    // Only records the request: it does not add the job to the running tasks. A test that wants
    // something to cancel fills the running set itself.
    void start(Model::TranscribeJob& job) override { calls.append("start " + job.id()); }
    bool has(const Model::TranscribeJob&, JobTaskKey key) const override { return running.contains(key); }
    // The call is logged before it can throw, so a refused cancel still shows in the order of
    // calls. Otherwise the returned future stays open until finish() or TearDown() ends it, which
    // lets a test look at the time in between.
    QFuture<void> cancel(Model::TranscribeJob&, JobTaskKey key) override
    {
        calls.append(key == Key::speakers ? "cancel speakers" : "cancel transcript");
        if (key == Key::speakers && speakersThrow)
            throw std::runtime_error("the registry refused");
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        pending[key] = promise;
        return promise->future();
    }
    // The key must have an open cancel, because take() gives a null pointer for a missing one.
    // With fail set the future ends with an exception; finish() is still needed after
    // setException() for it to count as finished.
    void finish(JobTaskKey key, bool fail = false)
    {
        const auto promise = pending.take(key);
        if (fail)
            promise->setException(std::make_exception_ptr(std::runtime_error("the detection would not stop")));
        promise->finish();
    }

    QStringList calls;
    QSet<JobTaskKey> running;
    bool speakersThrow = false;
    QMap<JobTaskKey, std::shared_ptr<QPromise<void>>> pending;
};

class TranscriptScreenTest : public TranscriberTesting::TranscriberTest {
protected:
    void SetUp() override
    {
        TranscriberTest::SetUp();
        m_wav = media("talk.wav", TestSupport::tone(440, 0.5, 16000));
    }
    void TearDown() override
    {
        // The screen goes first, so that ending the open cancels below does not set it off on
        // further work. The fixture's own shared pointers keep the player and the work spy alive
        // after it.
        m_screen.reset();
        for (const auto& promise : std::as_const(m_work->pending))
            promise->finish();
        m_work->pending.clear();
        QThreadPool::globalInstance()->waitForDone();
        // The jobs' stores end their writes before the process does.
        for (const auto& job : m_jobs) {
            QFuture<void> flushed = job->store()->flush();
            EXPECT_TRUE(TestSupport::waitUntil([&] { return flushed.isFinished(); }));
        }
        // Weak pointers are taken before the jobs are let go, so the loop below can tell whether
        // each store is really released. A store that something still holds fails the test instead
        // of leaking into the next one.
        std::vector<std::weak_ptr<Store::JobStore>> stores;
        for (const auto& job : m_jobs)
            stores.push_back(job->store());
        m_jobs.clear();
        TestSupport::processPendingEvents();
        for (const auto& store : stores)
            EXPECT_TRUE(TestSupport::waitUntil([&] { return store.expired(); })) << "a job's store stays open";
        TranscriberTest::TearDown();
    }

    Model::TranscribeJobPtr makeJob(const QStringList& inputs)
    {
        // Keeping the job in m_jobs is what gets its store flushed and checked in TearDown(). A
        // job obtained in another way must be appended by the test.
        m_jobs.append(TranscriberTest::makeJob(inputs));
        return m_jobs.last();
    }

    // A screen whose jobs' sources are named after the job (one file
    // "<id>.wav" each) unless the test gives its own.
    TranscriptScreen& makeScreen(TranscriptScreen::Sources sources = {})
    {
        // The reference returned is valid until the next makeScreen() or TearDown(), as m_screen
        // owns the object. With hasVideo answering false and the default sources having neither
        // tracks nor a conversion, a job "x" loads just /media/x.wav.
        TranscriptScreen::Dependencies deps;
        deps.player = m_player;
        deps.work = m_work;
        deps.settings = EditorSettings::from(*m_settings);
        deps.sources = sources ? sources : [](const Model::TranscribeJob& job) {
            return QList<PlayableSource>{source(job.id() + ".wav", std::nullopt)};
        };
        deps.hasVideo = [](const QUrl&) { return false; };
        deps.reveal = [this](const QList<QUrl>& files) { m_revealed.append(files); };
        m_screen = std::make_unique<TranscriptScreen>(std::move(deps));
        return *m_screen;
    }

    // Every load chosen so far has arrived.
    void settle()
    {
        // The order matters: the choice of media runs on the pool and its result comes back
        // through the event loop. Processing events first could miss a result that a worker has
        // yet to post.
        QThreadPool::globalInstance()->waitForDone();
        TestSupport::processPendingEvents();
    }

    QString m_wav;
    std::shared_ptr<FakePlayer> m_player = std::make_shared<FakePlayer>();
    std::shared_ptr<WorkSpy> m_work = std::make_shared<WorkSpy>();
    std::unique_ptr<TranscriptScreen> m_screen;
    QList<QList<QUrl>> m_revealed;
    QList<Model::TranscribeJobPtr> m_jobs;
};

TEST_F(TranscriptScreenTest, ShowingAJobLoadsItsMediaAndStartsItOnceUnlessDone)
{
    const auto fresh = makeJob({m_wav});
    auto& screen = makeScreen();
    screen.show(fresh);
    settle();
    EXPECT_EQ(m_work->calls, QStringList({"start " + fresh->id()}));
    ASSERT_EQ(m_player->loads.size(), 1);
    EXPECT_EQ(m_player->loads[0].files, QList<QUrl>({file(fresh->id() + ".wav")}));
    EXPECT_EQ(m_player->calls, QStringList({"reset", "load"})) << "emptied before it is filled";

    const auto done = makeJob({m_wav});
    done->status()->progress(Model::TranscribeStatus::Stage::done);
    m_work->calls.clear();
    m_player->calls.clear();
    screen.show(done);
    settle();
    EXPECT_EQ(m_work->calls, QStringList()) << "a done job starts nothing; the other had no work running";
    // The first three calls are the screen leaving the first job, the last two are the new job
    // being emptied and filled. No cancel is expected because the spy's running set is empty.
    EXPECT_EQ(m_player->calls, QStringList({"stop", "attach", "reset", "reset", "load"}));
}

TEST_F(TranscriptScreenTest, AnInterruptedJobWaitsForTheRestartInsteadOfStartingByItself)
{
    // The job as the next start finds it after a run died with its process.
    QString directory;
    // A weak pointer, so that watching the store does not itself keep it open.
    std::weak_ptr<Store::JobStore> earlierStore;
    {
        const auto earlier = makeJob({m_wav});
        directory = QFileInfo(earlier->meta().toLocalFile()).absolutePath();
        earlierStore = earlier->store();
        QFuture<void> begun = earlier->store()->beginTranscribing();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return begun.isFinished(); }));
        // Drops the fixture's reference to the job; the local one goes at the end of this block.
        // The run was begun and never ended, which is the state a dead process leaves in the
        // folder.
        m_jobs.clear();
    }
    QThreadPool::globalInstance()->waitForDone();
    // The first store must be gone before the same folder is opened again, so that the second one
    // reads what was written and the two do not overlap.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return earlierStore.expired(); }));
    QFuture<Model::TranscribeJobPtr> opened
        = Model::TranscribeJob::open(Store::FilesJobStore::open(directory), *m_settings);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return opened.isFinished(); }));
    const auto interrupted = opened.result();
    m_jobs.append(interrupted);
    ASSERT_TRUE(interrupted->waitsForRestart());

    auto& screen = makeScreen();
    screen.show(interrupted);
    settle();
    EXPECT_EQ(m_work->calls, QStringList()) << "nothing starts behind the user's back";
    EXPECT_EQ(interrupted->status()->stage(), Model::TranscribeStatus::Stage::failed);
    EXPECT_EQ(m_player->loads.size(), 1) << "its media still play";

    // The tools bar's restart is the way on.
    screen.startTranscript();
    EXPECT_EQ(m_work->calls, QStringList({"start " + interrupted->id()}));
}

TEST_F(TranscriptScreenTest, ALanguageOrModelChangeRestartsTheTranscription)
{
    const auto job = makeJob({m_wav});
    makeScreen().show(job);
    // Showing the fresh job has already asked for a start. That entry is removed so that only
    // restarts are counted from here on.
    m_work->calls.clear();

    job->language()->setRequested(job->language()->requested());
    job->setModel(job->model());
    EXPECT_EQ(m_work->calls, QStringList()) << "the same values again change nothing";

    job->language()->setRequested(Sonari::VoiceLanguage::de);
    EXPECT_EQ(m_work->calls, QStringList({"start " + job->id()}));
    // A new settings object around an equal model: the pointer differs, yet no restart may follow.
    // So the comparison has to be by the model and not by the address. The English base model
    // below is a real change and brings the count from 1 to 2.
    job->setModel(std::make_shared<VoiceConfig::ModelSettings>(
        Sonari::AnyVoiceModel(TranscriberTesting::ScriptedModel(m_script, false))));
    EXPECT_EQ(m_work->calls.size(), 1) << "the same model made anew is no change";
    job->setModel(
        std::make_shared<VoiceConfig::ModelSettings>(Sonari::AnyVoiceModel(Sonari::VoiceModels::baseEnglish())));
    EXPECT_EQ(m_work->calls.size(), 2);
}

// The two failures differ in time: speakersThrow makes cancel() itself throw, speakersFail makes
// its future end with an exception later. Both have meaning only with speakersRunning set.
struct CancelCase {
    const char* name;
    bool speakersRunning;
    bool speakersThrow;
    bool speakersFail;
};

void PrintTo(const CancelCase& c, std::ostream* out)
{
    *out << c.name;
}

class CancelTest : public TranscriptScreenTest, public ::testing::WithParamInterface<CancelCase> { };

TEST_P(CancelTest, AJobChangeCancelsSpeakersThenTheTranscription)
{
    const CancelCase& c = GetParam();
    const auto first = makeJob({m_wav});
    // Both jobs are done, so showing them starts nothing and the call log holds cancels alone.
    first->status()->progress(Model::TranscribeStatus::Stage::done);
    const auto second = makeJob({m_wav});
    second->status()->progress(Model::TranscribeStatus::Stage::done);
    auto& screen = makeScreen();
    screen.show(first);
    // Set after the first job is shown and before the second, so the tasks count as running at the
    // moment the screen changes jobs.
    m_work->running = {Key::transcript};
    if (c.speakersRunning)
        m_work->running.insert(Key::speakers);
    m_work->speakersThrow = c.speakersThrow;
    // The capture must be in place before the change of jobs, as a cancel that throws can be
    // logged during show() itself.
    TestSupport::LogCapture log("TranscriptView", QtWarningMsg);

    screen.show(second);
    if (c.speakersRunning && !c.speakersThrow) {
        // Gives a transcription cancel that came too early the chance to show up before the
        // speakers' cancel is ended.
        TestSupport::processPendingEvents();
        EXPECT_EQ(m_work->calls, QStringList({"cancel speakers"})) << "the transcription waits for the speakers";
        m_work->finish(Key::speakers, c.speakersFail);
    }
    // A failed speakers' cancel must not hold up the transcription's. "SpeakersFailToStop" and
    // "SpeakersThrow" therefore expect the same two calls as "Both", plus a logged warning.
    const QStringList expected = c.speakersRunning ? QStringList({"cancel speakers", "cancel transcript"})
                                                   : QStringList({"cancel transcript"});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_work->calls == expected; }))
        << m_work->calls.join(", ").toStdString();
    if (c.speakersThrow || c.speakersFail)
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !log.messages().isEmpty(); })) << "the failure is logged";
}

INSTANTIATE_TEST_SUITE_P(Cases, CancelTest,
    ::testing::Values(CancelCase{"TranscriptOnly", false, false, false}, CancelCase{"Both", true, false, false},
        CancelCase{"SpeakersFailToStop", true, false, true}, CancelCase{"SpeakersThrow", true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranscriptScreenTest, AJobChangeWhileItsMediaIsChosenLoadsOnlyTheNewJobsMedia)
{
    const auto first = makeJob({m_wav});
    const auto second = makeJob({m_wav});
    // The first job's links are read slowly: its choice ends when the test
    // lets it.
    auto gate = std::make_shared<QSemaphore>();
    auto& screen = makeScreen([gate, slow = first->id()](const Model::TranscribeJob& job) {
        PlayableSource only = source(job.id() + ".wav", std::nullopt);
        // The semaphore starts at zero, so reading the first job's tracks blocks its worker until
        // release(). The second job's source is not held up.
        if (job.id() == slow)
            only.tracks = [gate] {
                gate->acquire();
                return QList<QUrl>();
            };
        return QList<PlayableSource>{only};
    });
    screen.show(first);
    screen.show(second);
    // The second job's media arrive while the first choice is still blocked. Only then is the gate
    // opened, so the outdated result comes last and would replace the right media if it were not
    // dropped.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_player->loads.isEmpty(); }));
    gate->release();
    settle();
    ASSERT_EQ(m_player->loads.size(), 1);
    EXPECT_EQ(m_player->loads[0].files, QList<QUrl>({file(second->id() + ".wav")}));

    // Leaving voids a choice still under way, too.
    screen.show(first);
    screen.leave();
    // A second permit is needed, because the first choice used up the one released earlier.
    // Without it settle() would wait for the blocked worker without end.
    gate->release();
    settle();
    EXPECT_EQ(m_player->loads.size(), 1);
    // Only the last three calls are compared, since the log also holds those of the earlier
    // changes of job. They are the ones leave() makes.
    EXPECT_EQ(m_player->calls.mid(m_player->calls.size() - 3), QStringList({"stop", "attach", "reset"}));
}

TEST_F(TranscriptScreenTest, AnUnreadableLinkLoadsNothing)
{
    makeScreen([](const Model::TranscribeJob&) {
        // The exception is thrown while the media are chosen. It has to end there as "nothing to
        // play": it may not reach the test, and load() may not be called.
        return QList<PlayableSource>{throwing("a.wav")};
    }).show(makeJob({m_wav}));
    settle();
    EXPECT_TRUE(m_player->loads.isEmpty());
}

struct FlagCase {
    const char* name;
    // Pointers to the getter and setter on each side let one test body run for every flag. A new
    // shared flag needs only another case in the list below.
    bool (Model::TranscribeJob::*jobRead)() const;
    void (Model::TranscribeJob::*jobWrite)(bool);
    bool (TranscriptScreen::*screenRead)() const;
    void (TranscriptScreen::*screenWrite)(bool);
};

void PrintTo(const FlagCase& c, std::ostream* out)
{
    *out << c.name;
}

class FlagTest : public TranscriptScreenTest, public ::testing::WithParamInterface<FlagCase> { };

TEST_P(FlagTest, TheScreenFlagFollowsTheJobFlagBothWays)
{
    const FlagCase& c = GetParam();
    const auto job = makeJob({m_wav});
    ((*job).*c.jobWrite)(true);
    auto& screen = makeScreen();
    screen.show(job);
    // The flag was set before the screen existed, so it can only have been read from the job by
    // show(), not passed on by a change signal.
    EXPECT_TRUE((screen.*c.screenRead)()) << "the job's value when the screen comes";

    (screen.*c.screenWrite)(false); // a sidebar's close button, the alert's button
    EXPECT_FALSE(((*job).*c.jobRead)());
    ((*job).*c.jobWrite)(true); // another view opens it
    EXPECT_TRUE((screen.*c.screenRead)());

    // A screen that left its job no longer writes into it.
    screen.leave();
    (screen.*c.screenWrite)(false);
    // The job's flag was last set to true while the screen showed it. It stays true although the
    // screen's own flag is set to false after leave().
    EXPECT_TRUE(((*job).*c.jobRead)());
}

INSTANTIATE_TEST_SUITE_P(Flags, FlagTest,
    ::testing::Values(
        FlagCase{"Speakers", &Model::TranscribeJob::manageSpeakers, &Model::TranscribeJob::setManageSpeakers,
            &TranscriptScreen::showSpeakersSidebar, &TranscriptScreen::setShowSpeakersSidebar},
        FlagCase{"Properties", &Model::TranscribeJob::showTranscriptProperties,
            &Model::TranscribeJob::setShowTranscriptProperties, &TranscriptScreen::showPropertiesSidebar,
            &TranscriptScreen::setShowPropertiesSidebar},
        FlagCase{"SummaryProperties", &Model::TranscribeJob::showSummaryProperties,
            &Model::TranscribeJob::setShowSummaryProperties, &TranscriptScreen::showSummaryPropertiesSidebar,
            &TranscriptScreen::setShowSummaryPropertiesSidebar},
        FlagCase{"SaveInProgressAlert", &Model::TranscribeJob::showSaveInProgressAlert,
            &Model::TranscribeJob::setShowSaveInProgressAlert, &TranscriptScreen::showSaveInProgressAlert,
            &TranscriptScreen::setShowSaveInProgressAlert}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranscriptScreenTest, TheStoredPresentationChoosesSegmentsOrRunningTextRebuilt)
{
    for (const QString& stored : {QStringLiteral("segments"), QStringLiteral("transcript"), QString()}) {
        SCOPED_TRACE(stored.toStdString());
        m_settings->general()->setPresentation(stored);
        const auto job = makeJob({m_wav});
        // Starting from segments makes the switch to running text a real change. The spy is
        // attached before show(), so it catches a rebuild that happens inside it.
        job->setPresentation(Model::TranscribeJob::Presentation::segments);
        QSignalSpy rebuilt(job->transcript().get(), &Model::Transcript::plainChanged);
        makeScreen().show(job);
        const bool segments = stored == QStringLiteral("segments");
        EXPECT_EQ(job->presentation(),
            segments ? Model::TranscribeJob::Presentation::segments : Model::TranscribeJob::Presentation::transcript);
        // The plain text is rebuilt exactly when running text is chosen. With "segments" stored no
        // rebuild may take place.
        EXPECT_EQ(rebuilt.count() > 0, !segments);
    }
}

TEST_F(TranscriptScreenTest, OpenAudioRevealsTheInputsThatStillExistInOneRequest)
{
    const QString second = media("second.wav", TestSupport::tone(880, 0.5, 16000));
    const auto job = makeJob({m_wav, second});
    auto& screen = makeScreen();
    screen.show(job);
    EXPECT_TRUE(screen.openAudio());
    // Two inputs but one request: the list holds a single entry with both files, in the order in
    // which the job got them.
    ASSERT_EQ(m_revealed.size(), 1);
    EXPECT_EQ(m_revealed[0], QList<QUrl>({QUrl::fromLocalFile(m_wav), QUrl::fromLocalFile(second)}));

    QFile::remove(m_wav);
    QFile::remove(second);
    EXPECT_FALSE(screen.openAudio());
    EXPECT_EQ(m_revealed.size(), 1) << "nothing to show, no file manager";
}

TEST_F(TranscriptScreenTest, TheExportRequestOpensOneWizardForItsOwnJobOnly)
{
    UsageRecorder usage;
    const auto job = makeJob({m_wav});
    auto& screen = makeScreen();
    screen.show(job);
    // The spy has to be connected before the requests are posted, since signals emitted earlier
    // are not replayed.
    QSignalSpy opened(&screen, &TranscriptScreen::exportPreviewRequested);

    ExportPreviewRequests::shared().post(QStringLiteral("another-job"));
    EXPECT_EQ(opened.count(), 0);
    // A request for another job must leave no trace, neither a wizard nor a usage report. The
    // recorder is made at the start of the test to cover this too.
    EXPECT_TRUE(usage.reports().isEmpty());

    ExportPreviewRequests::shared().post(job->id());
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(usage.reports(), QList<UsageReport>({{QStringLiteral("ExportPreview_Opened_Via_Notification"), {}}}));
}

// ---- the video split ----

struct SplitCase {
    const char* name;
    bool storedCollapsed;
    // A drag of this share of the height, or a tap when none.
    std::optional<double> drag;
    // The state expected after the gesture: the pane's share of the height, whether it is
    // collapsed, and how the change should be shown.
    double ratio;
    bool collapsed;
    VideoSplit::Motion motion;
};

void PrintTo(const SplitCase& c, std::ostream* out)
{
    *out << c.name;
}

class VideoSplitTest : public ::testing::TestWithParam<SplitCase> {
protected:
    // Declared before the settings, which refer to it: members are built in this order and
    // destroyed in reverse.
    std::unique_ptr<SettingsStore> m_store = SettingsStore::inMemory();
    Settings m_settings{SettingsSection::general, *m_store};
};

TEST_P(VideoSplitTest, DragsAndTapsSnapCollapseAndExpand)
{
    const SplitCase& c = GetParam();
    m_settings.general()->setVideoPlayerCollapsed(c.storedCollapsed);
    VideoSplit split(m_settings.general());
    split.restore();
    EXPECT_DOUBLE_EQ(split.ratio(), c.storedCollapsed ? 0.01 : 0.4);
    const double height = 500;
    // drag() takes a distance in the units of the height, while the case names the share to reach.
    // "SnapsToTheMinimum" goes from 0.4 to 0.17, so it passes (0.17 - 0.4) * 500 = -115.
    // "ASmallDragOpensACollapsedPane" passes (0.05 - 0.01) * 500 = 20.
    const auto motion = c.drag ? split.drag((*c.drag - split.ratio()) * height, height) : split.tap();
    // Compared with a tolerance, because the share is turned into a distance and back, which may
    // cost the last digits.
    EXPECT_NEAR(split.ratio(), c.ratio, 1e-9);
    EXPECT_EQ(split.isCollapsed(), c.collapsed);
    EXPECT_EQ(motion, c.motion);
    EXPECT_EQ(m_settings.general()->videoPlayerCollapsed(), c.collapsed) << "stored";
}

// For an open pane the share ends between 0.2 and 0.8, or at 0.01 when collapsed: 0.17 is lifted
// to 0.2, 0.1 collapses, 0.95 is cut to 0.8. A collapsed pane opens to 0.2 on a tap or a short
// drag, whereas a drag to 0.5 leaves it collapsed.
INSTANTIATE_TEST_SUITE_P(Requests, VideoSplitTest,
    ::testing::Values(SplitCase{"SnapsToTheMinimum", false, 0.17, 0.2, false, VideoSplit::Motion::instant},
        SplitCase{"Collapses", false, 0.1, 0.01, true, VideoSplit::Motion::spring},
        SplitCase{"FollowsTheDrag", false, 0.55, 0.55, false, VideoSplit::Motion::instant},
        SplitCase{"StopsAtItsLargest", false, 0.95, 0.8, false, VideoSplit::Motion::instant},
        SplitCase{"ATapOnAnOpenPaneDoesNothing", false, std::nullopt, 0.4, false, VideoSplit::Motion::none},
        SplitCase{"ATapOpensACollapsedPane", true, std::nullopt, 0.2, false, VideoSplit::Motion::spring},
        SplitCase{"ASmallDragOpensACollapsedPane", true, 0.05, 0.2, false, VideoSplit::Motion::spring},
        SplitCase{"ALongDragLeavesACollapsedPane", true, 0.5, 0.01, true, VideoSplit::Motion::none}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VideoSplitLayout, PaneBarAndContentFillTheAreaExactly)
{
    using Layout = VideoSplit::Layout;
    // Open: the pane's share less half the bar plus 16, the bar, the rest.
    EXPECT_EQ(VideoSplit::layout(0.4, false, true, false, 500), (Layout{true, true, 213, 281}));
    // The bar takes 6, so half of it is 3 and the pane gets 0.8 * 100 - 3 + 16 = 93. That leaves
    // 100 - 93 - 6 = 1 for the content.
    EXPECT_EQ(VideoSplit::layout(0.8, false, true, false, 100), (Layout{true, true, 93, 1}));
    // A collapsed pane takes no height but keeps its bar, by which it can be opened again: 500 - 6
    // = 494. The two cases after it lose the bar as well and leave the content the full 500.
    EXPECT_EQ(VideoSplit::layout(0.01, true, true, false, 500), (Layout{false, true, 0, 494}));
    EXPECT_EQ(VideoSplit::layout(0.4, false, true, true, 500), (Layout{false, false, 0, 500})) << "detached";
    EXPECT_EQ(VideoSplit::layout(0.4, false, false, false, 500), (Layout{false, false, 0, 500})) << "audio only";
    // Heights where the parts do not come out even. At 731 a ratio of 0.4 gives 292.4 + 13 =
    // 305.4, so the fraction must not be lost or counted twice. At 6 the bar alone would fill the
    // area, and the sum still has to be 6.
    for (const double ratio : {0.2, 0.4, 0.8})
        for (const int height : {6, 120, 731}) {
            const Layout parts = VideoSplit::layout(ratio, false, true, false, height);
            EXPECT_EQ(parts.pane + (parts.barShown ? VideoSplit::barThickness : 0) + parts.content, height)
                << ratio << " of " << height;
        }
}

} // namespace
