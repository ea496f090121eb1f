#include "MainFakes.h"

#include "Models/Document/Document.h"
#include "Screens/Main/Models/Main.h"
#include "Models/Settings/Settings.h"
#include "Services/MediaPlayer/MediaPlayer.h"

#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void waitUntilSettled(QFuture<void> future)
{
    EXPECT_TRUE(TestSupport::waitUntil([&] { return future.isFinished(); }));
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class MainTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_store = SettingsStore::inMemory();
        m_settings = std::make_unique<Settings>(SettingsSection::general, *m_store);
        m_model = std::make_unique<Model::Main>(nullptr, m_jobs);
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }

    // A readable transcript package with one medium.
    void package(const QString& name)
    {
        const QString folder = path(name);
        QDir().mkpath(folder);
        writeBytes(folder + "/talk.wav", "RIFF");
        writeBytes(folder + "/transcript.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>cells</key><array><string>Hi</string></array>
<key>segments</key><array><dict><key>start</key><integer>1</integer><key>end</key><integer>2</integer>
<key>content</key><string>Hi</string></dict></array></dict></plist>)");
        writeBytes(folder + "/metadata.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>sources</key><array><string>talk.wav</string></array>
<key>model</key><dict><key>variant</key><string>base-ggml</string><key>lang</key><string>auto</string></dict>
<key>lang</key><dict><key>requested</key><string>auto</string><key>detected</key><string>auto</string></dict>
</dict></plist>)");
    }

    QTemporaryDir m_dir;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<Settings> m_settings;
    std::shared_ptr<FakeJobFactory> m_jobs = std::make_shared<FakeJobFactory>();
    std::unique_ptr<Model::Main> m_model;
};

struct OpenCase {
    const char* name;
    std::function<QUrl(MainTest&)> prepare;
    FakeJobFactory::Failure failure;
    // Expected: which branch made a job (none, media, document) and the alert.
    enum { none, media, document } branch;
    const char* title;
    const char* message;
};

class OpenFileTest : public MainTest, public ::testing::WithParamInterface<int> { };

const OpenCase openCases[] = {
    {"package",
        [](MainTest& t) {
            t.package("x.ov");
            return QUrl::fromLocalFile(t.m_dir.filePath("x.ov"));
        },
        FakeJobFactory::Failure::none, OpenCase::document, "", ""},
    {"package extension in capitals",
        [](MainTest& t) {
            t.package("x.OV");
            return QUrl::fromLocalFile(t.m_dir.filePath("x.OV"));
        },
        FakeJobFactory::Failure::none, OpenCase::none, "Error", "File is a directory"},
    {"plain folder",
        [](MainTest& t) {
            QDir().mkpath(t.m_dir.filePath("folder"));
            return QUrl::fromLocalFile(t.m_dir.filePath("folder"));
        },
        FakeJobFactory::Failure::none, OpenCase::none, "Error", "File is a directory"},
    {"file named like a package",
        [](MainTest& t) {
            writeBytes(t.m_dir.filePath("y.ov"), "RIFF");
            return QUrl::fromLocalFile(t.m_dir.filePath("y.ov"));
        },
        FakeJobFactory::Failure::none, OpenCase::media, "", ""},
    {"missing path", [](MainTest& t) { return QUrl::fromLocalFile(t.m_dir.filePath("gone.wav")); },
        FakeJobFactory::Failure::none, OpenCase::none, "Error", "File not found"},
    {"web address", [](MainTest&) { return QUrl("https://example.com/talk.wav"); }, FakeJobFactory::Failure::none,
        OpenCase::none, "Error", "File not found"},
    {"corrupt package",
        [](MainTest& t) {
            QDir().mkpath(t.m_dir.filePath("broken.ov"));
            return QUrl::fromLocalFile(t.m_dir.filePath("broken.ov"));
        },
        FakeJobFactory::Failure::none, OpenCase::none, "Unable to open", "Document is corrupted"},
    {"media job fails",
        [](MainTest& t) {
            writeBytes(t.m_dir.filePath("a.wav"), "RIFF");
            return QUrl::fromLocalFile(t.m_dir.filePath("a.wav"));
        },
        FakeJobFactory::Failure::failsLater, OpenCase::media, "Unable to open", "Unknown error: disk full"},
    {"media job throws at once",
        [](MainTest& t) {
            writeBytes(t.m_dir.filePath("a.wav"), "RIFF");
            return QUrl::fromLocalFile(t.m_dir.filePath("a.wav"));
        },
        FakeJobFactory::Failure::throwsAtOnce, OpenCase::media, "Unable to open", "Unknown error: disk full"},
    {"package job fails",
        [](MainTest& t) {
            t.package("x.ov");
            return QUrl::fromLocalFile(t.m_dir.filePath("x.ov"));
        },
        FakeJobFactory::Failure::failsLater, OpenCase::document, "Unable to open", "Unknown error: disk full"},
    // The reason crosses the pool's wrapper intact.
    {"package job fails on a worker",
        [](MainTest& t) {
            t.package("x.ov");
            return QUrl::fromLocalFile(t.m_dir.filePath("x.ov"));
        },
        FakeJobFactory::Failure::failsOnAWorker, OpenCase::document, "Unable to open", "Unknown error: disk full"},
};

TEST_P(OpenFileTest, OpensWhatTheAddressNames)
{
    const OpenCase& c = openCases[GetParam()];
    SCOPED_TRACE(c.name);
    const auto previous = std::make_shared<FakeJob>(QStringLiteral("previous"));
    m_model->setCurrentJob(previous);
    m_jobs->failure = c.failure;
    bool busyShown = false;
    QObject::connect(&m_model->busy(), &Model::BusyProcess::isBusyChanged, [&](bool busy) { busyShown |= busy; });

    waitUntilSettled(m_model->openFile(c.prepare(*this), *m_settings));

    EXPECT_EQ(m_jobs->requests.size(), c.branch == OpenCase::media ? 1 : 0);
    EXPECT_EQ(m_jobs->documents.size(), c.branch == OpenCase::document ? 1 : 0);
    EXPECT_EQ(busyShown, c.branch != OpenCase::none) << "\"Loading...\" while a job is made";
    EXPECT_FALSE(m_model->busy().isBusy());
    const bool fails = *c.title != 0;
    EXPECT_EQ(m_model->alert().isVisible(), fails);
    if (fails) {
        EXPECT_EQ(m_model->alert().title(), QString::fromUtf8(c.title));
        EXPECT_EQ(m_model->alert().message(), QString::fromUtf8(c.message));
        EXPECT_EQ(m_model->currentJob(), previous);
    } else {
        ASSERT_TRUE(m_model->currentJob());
        EXPECT_EQ(m_model->currentJob()->id(), QStringLiteral("job-1"));
    }
    if (c.branch == OpenCase::media && !m_jobs->requests.isEmpty()) {
        EXPECT_EQ(m_jobs->requests[0].category, Store::JobCategory::standard);
        EXPECT_EQ(m_jobs->requests[0].inputs.size(), 1);
        EXPECT_FALSE(m_jobs->requests[0].name.has_value());
    }
    if (c.branch == OpenCase::document && !m_jobs->documents.isEmpty()) {
        EXPECT_EQ(m_jobs->documents[0]->sources().size(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Addresses, OpenFileTest, ::testing::Range(0, int(std::size(openCases))), [](const auto& info) {
    QString name = QString::fromUtf8(openCases[info.param].name);
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return name.toStdString();
});

TEST_F(MainTest, AFileFromOutsideWaitsWhileTheJobOnScreenRuns)
{
    writeBytes(path("a.wav"), "RIFF");
    writeBytes(path("b.wav"), "RIFF");
    const auto running = std::make_shared<FakeJob>(QStringLiteral("running"), false);
    m_model->setCurrentJob(running);

    m_model->openFromOutside(url("a.wav"), *m_settings);
    EXPECT_TRUE(m_model->showJobInterruptionNotice());
    EXPECT_EQ(m_model->pendingFile(), url("a.wav"));
    EXPECT_TRUE(m_jobs->requests.isEmpty());

    m_model->stayWithCurrentJob();
    EXPECT_FALSE(m_model->showJobInterruptionNotice());
    EXPECT_FALSE(m_model->pendingFile());
    EXPECT_EQ(m_model->currentJob(), running);

    m_model->openFromOutside(url("b.wav"), *m_settings);
    m_model->leaveCurrentJob(*m_settings);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_model->currentJob() != running; }));
    ASSERT_EQ(m_jobs->requests.size(), 1);
    EXPECT_EQ(m_jobs->requests[0].inputs, QList<QUrl>{url("b.wav")});

    // A finished job on screen gives way at once.
    m_model->openFromOutside(url("a.wav"), *m_settings);
    EXPECT_FALSE(m_model->showJobInterruptionNotice());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_jobs->requests.size() == 2; }));
}

// Whoever waits for the job on screen learns when it stops working: its
// transcription ends, its summary ends, or another job takes its place; and
// when a job that works comes on screen.
TEST_F(MainTest, TheJobOnScreenTellsWhenItStartsAndStopsWorking)
{
    QList<bool> told;
    QObject::connect(m_model.get(), &Model::Main::currentJobWorksChanged, [&](bool works) { told.append(works); });
    const auto first = std::make_shared<FakeJob>(QStringLiteral("first"), false);
    m_model->setCurrentJob(first);
    EXPECT_EQ(told, QList<bool>{true});

    // Done, but still summarizing: it works on until the summary ends.
    first->setSummarizing(true);
    first->finish();
    EXPECT_EQ(told, QList<bool>{true});
    first->setSummarizing(false);
    EXPECT_EQ(told, (QList<bool>{true, false}));

    // A job that works in place of a done one, then the landing page.
    const auto second = std::make_shared<FakeJob>(QStringLiteral("second"), false);
    m_model->setCurrentJob(second);
    m_model->setCurrentJob(nullptr);
    EXPECT_EQ(told, (QList<bool>{true, false, true, false}));
    // A job no longer on screen is not followed.
    second->finish();
    first->setSummarizing(true);
    EXPECT_EQ(told, (QList<bool>{true, false, true, false}));
}

TEST_F(MainTest, ItemsArriveBeforeTheBatchSheet)
{
    QList<QUrl> seen;
    QObject::connect(m_model.get(), &Model::Main::batchTranscribeShownChanged, [&] { seen = m_model->droppedItems(); });
    m_model->openBatchTranscribeView({url("a.wav"), url("b.wav")});
    EXPECT_EQ(seen.size(), 2);
    EXPECT_TRUE(m_model->batchTranscribeShown());
}

TEST_F(MainTest, AnEmptyListLeavesThePlayerAlone)
{
    auto player = std::make_unique<MediaPlayer>(nullptr, QString());
    MediaPlayer* raw = player.get();
    Model::Main model(std::move(player), m_jobs);
    model.loadMediaIntoPlayer({}, false);
    EXPECT_FALSE(raw->duration().has_value());
    EXPECT_FALSE(raw->isReady());
}

TEST_F(MainTest, TheJobOnScreenIsInUse)
{
    EXPECT_FALSE(m_model->activeJobIDs().contains(QStringLiteral("shown")));
    m_model->setCurrentJob(std::make_shared<FakeJob>(QStringLiteral("shown")));
    EXPECT_TRUE(m_model->activeJobIDs().contains(QStringLiteral("shown")));
}

// Stopping a recording from the tray.
struct StopCase {
    const char* name;
    bool meeting;
    bool autoTranscribe;
    FakeJobFactory::Failure failure;
    Recording::State::Kind stopEndsIn;
    bool hasFile;
    // Expected.
    bool jobMade;
    bool becomesCurrent;
    bool historyLoaded;
    bool alerted;
    // The job is kept without the meeting's link and service.
    bool detailsUnstored;
};

class StopRecordingTest : public MainTest, public ::testing::WithParamInterface<StopCase> { };

TEST_P(StopRecordingTest, MakesARecordingJob)
{
    const StopCase& c = GetParam();
    FakeRecorder recorder;
    FakeHistory history;
    m_model->setRecordingManager(&recorder);
    m_model->setHistory(&history);
    recorder.setState({Recording::State::recording});
    if (c.hasFile)
        recorder.file = url("Recording.mp4");
    if (c.meeting)
        recorder.meeting = CalendarIntegration::Meeting{.title = QStringLiteral("Weekly sync"),
            .meetingURL = QStringLiteral("https://meet.example/abc"),
            .meetingService = QStringLiteral("Meet")};
    recorder.stopEndsIn = c.stopEndsIn;
    m_settings->general()->setAutoTranscribeAfterRecording(c.autoTranscribe);
    m_jobs->failure = c.failure;
    if (c.detailsUnstored)
        m_jobs->unstored = QStringLiteral("The meeting's link and service could not be saved: disk full");

    const QFuture<void> done = m_model->stopRecordingAndCreateTranscribeJob(*m_settings, nullptr);
    waitUntilSettled(done);

    EXPECT_EQ(m_jobs->requests.size(), c.jobMade ? 1 : 0);
    if (!m_jobs->requests.isEmpty()) {
        const auto& request = m_jobs->requests[0];
        EXPECT_EQ(request.category, Store::JobCategory::recording);
        EXPECT_EQ(request.inputs, QList<QUrl>{url("Recording.mp4")});
        EXPECT_EQ(request.name, c.meeting ? std::optional<QString>(QStringLiteral("Weekly sync")) : std::nullopt);
        EXPECT_EQ(request.meetingURL.has_value(), c.meeting);
        EXPECT_EQ(request.meetingService.has_value(), c.meeting);
    }
    EXPECT_EQ(bool(m_model->currentJob()), c.becomesCurrent);
    EXPECT_EQ(history.loads, c.historyLoaded ? 1 : 0);
    EXPECT_EQ(m_model->alert().isVisible(), c.alerted);
    if (c.alerted) {
        EXPECT_TRUE(m_model->alert().message().contains(path("Recording.mp4")))
            << m_model->alert().message().toStdString();
        EXPECT_EQ(done.isCanceled(), !c.detailsUnstored) << "only a failure reaches the caller";
    }
    if (c.detailsUnstored) {
        EXPECT_EQ(m_model->alert().title(), QStringLiteral("Could not save the meeting's link"));
        EXPECT_TRUE(m_model->alert().message().contains(QStringLiteral("disk full")));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StopRecordingTest,
    ::testing::Values(StopCase{"meeting", true, true, FakeJobFactory::Failure::none, Recording::State::finished, true,
                          true, true, true, false, false},
        StopCase{"meeting_details_unstored", true, true, FakeJobFactory::Failure::none, Recording::State::finished,
            true, true, true, true, true, true},
        StopCase{"auto_transcribe_off", false, false, FakeJobFactory::Failure::none, Recording::State::finished, true,
            true, false, true, false, false},
        StopCase{"job_fails", false, true, FakeJobFactory::Failure::failsLater, Recording::State::finished, true, true,
            false, false, true, false},
        StopCase{"not_finished", false, true, FakeJobFactory::Failure::none, Recording::State::idle, true, false, false,
            false, false, false},
        StopCase{"no_file", false, true, FakeJobFactory::Failure::none, Recording::State::finished, false, false, false,
            false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
