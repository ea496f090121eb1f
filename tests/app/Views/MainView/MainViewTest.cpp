// The main window's content offscreen, over real transcription jobs whose
// speech model is scripted.

#include "../../Processing/Transcriber/TranscriberFixture.h"

#include "Features/History/Models/Model.h"
#include "Features/History/Models/ListModel.h"
#include "Features/History/Views/View.h"
#include "Screens/Main/Models/LeaveConfirmation.h"
#include "Screens/Main/Models/Main.h"
#include "Screens/Main/Models/TranscribeJobFactory.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "Services/MediaPlayer/SilentAudioOutput.h"
#include "Utilities/FileSystem/Directories.h"
#include "Screens/Main/Views/DnDViews/AlertOverlay.h"
#include "Screens/Main/Views/DnDViews/DropZoneOverlay.h"
#include "Screens/Main/Views/DropDecoration.h"
#include "Screens/Main/Views/MainView.h"
#include "Screens/Main/Views/MainWindow.h"
#include "Screens/Transcript/Views/TranscriptView.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QStackedWidget>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The application's own jobs, with the scripted speech model in place of
// the configured one.
class ScriptedJobs final : public Model::JobFactory {
public:
    explicit ScriptedJobs(std::shared_ptr<TranscriberTesting::Script> script)
        : m_script(std::move(script))
    {
    }
    // All three factory calls go to the real factory and pass its future through scripted(), so a
    // request, a document and a stored job alike reach the window with the scripted model.
    QFuture<Model::ShownJobPtr> make(const Request& request, Settings& settings) override
    {
        return scripted(m_jobs.make(request, settings));
    }
    QFuture<Model::ShownJobPtr> make(std::shared_ptr<Document> document, Settings& settings) override
    {
        return scripted(m_jobs.make(std::move(document), settings));
    }
    QFuture<Model::ShownJobPtr> open(std::shared_ptr<Store::JobStore> store, Settings& settings) override
    {
        return scripted(m_jobs.open(std::move(store), settings));
    }

private:
    // Chains the model swap onto the real factory's future and returns the chained one, so whoever
    // waits for it gets the job after the swap. If making the job fails or is cancelled, the step
    // is skipped and that outcome passes on.
    QFuture<Model::ShownJobPtr> scripted(QFuture<Model::ShownJobPtr> made)
    {
        // With qApp as context the step runs in the application object's thread, whichever thread
        // finished the job. The script is captured by value, so the step does not need this
        // factory to be alive.
        return made.then(qApp, [script = m_script](Model::ShownJobPtr job) {
            const auto onScreen = std::dynamic_pointer_cast<Model::TranscribeJobOnScreen>(job);
            onScreen->job()->setModel(std::make_shared<VoiceConfig::ModelSettings>(
                Sonari::AnyVoiceModel(TranscriberTesting::ScriptedModel(script))));
            return job;
        });
    }

    std::shared_ptr<TranscriberTesting::Script> m_script;
    Model::TranscribeJobFactory m_jobs;
};

class AnsweringAsker final : public Model::LeaveAsker {
public:
    bool askToLeave(const QString&, const QString& message) override
    {
        asked.append(message);
        return leave;
    }
    bool leave = true;
    // Grows by one entry per question and is not cleared, so an empty list proves that nothing was
    // asked and a one-entry match proves a single question.
    QStringList asked;
};

class MainViewTest : public TranscriberTesting::TranscriberTest {
protected:
    void SetUp() override
    {
        TranscriberTest::SetUp();
        // Jobs left in the folder by an earlier test would bring the history sidebar up, so it is
        // emptied before the model and the view exist.
        QDir(Directories::jobs()).removeRecursively();
        m_model = std::make_unique<Model::Main>(
            std::make_unique<MediaPlayer>(std::make_unique<MediaPlayback::SilentAudioOutput>(), QString()),
            std::make_shared<ScriptedJobs>(m_script));
        m_model->setHistory(&m_history);
        // The last argument stands in for the rename prompt. It notes the title it was offered and
        // answers with m_newTitle, an empty optional until a test fills it.
        m_view = std::make_unique<Views::MainView>(
            *m_model, *m_settings, m_asker, [this](QWidget*, const QString& current) -> std::optional<QString> {
                m_offeredTitle = current;
                return m_newTitle;
            });
        m_view->resize(900, 600);
    }
    void TearDown() override
    {
        // The view was built on a reference to the model, so it goes first. Events still queued
        // then run before the base fixture is torn down.
        m_view.reset();
        m_model.reset();
        TestSupport::processPendingEvents();
        TranscriberTest::TearDown();
    }

    // Returns once the history has loaded. The signal is connected before show(), since a load
    // that ended during that call would otherwise be missed and the wait would time out.
    void showView()
    {
        bool loaded = false;
        QObject::connect(m_view.get(), &Views::MainView::historyLoaded, [&] { loaded = true; });
        m_view->show();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return loaded; }));
    }

    static void drag(QWidget* target, const QMimeData& data)
    {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
    }
    static void leave(QWidget* target)
    {
        QDragLeaveEvent leaving;
        QApplication::sendEvent(target, &leaving);
    }
    // A real drop follows a drag that entered the widget, so the enter event is sent first. Both
    // are delivered before the call returns, with no pointer or platform drag involved.
    static void drop(QWidget* target, const QMimeData& data)
    {
        drag(target, data);
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
    }

    // Null while anything but a transcript view is shown, because the cast fails then; a test can
    // therefore poll it while a job is still being opened.
    std::shared_ptr<Model::TranscribeJob> shownJob() const
    {
        auto* view = qobject_cast<TranscriptView::TranscriptView*>(m_view->jobContent());
        return view ? view->job() : nullptr;
    }

    History::Model m_history;
    std::shared_ptr<AnsweringAsker> m_asker = std::make_shared<AnsweringAsker>();
    std::unique_ptr<Model::Main> m_model;
    std::unique_ptr<Views::MainView> m_view;
    QString m_offeredTitle;
    std::optional<QString> m_newTitle;
};

TEST_F(MainViewTest, AFileDroppedOnTheLandingPageIsTranscribedOnScreen)
{
    showView();
    EXPECT_FALSE(m_view->historyVisible()) << "no jobs, no sidebar";
    const QString talk = media("talk.wav", TestSupport::tone(440, 1.0, 16000));

    // Logs each change of the busy state: the message when work starts, "done" when it ends. The
    // comparison below wants exactly these two entries, so a second message or a flicker would
    // fail it.
    QStringList busy;
    QObject::connect(&m_model->busy(), &Model::BusyProcess::isBusyChanged,
        [&] { busy.append(m_model->busy().isBusy() ? m_model->busy().message() : QStringLiteral("done")); });
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(talk)});
    drop(m_view->landingDecoration(), data);

    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_view->showsJob(); }, 30s));
    EXPECT_EQ(busy, QStringList({"Loading...", "done"}));
    const auto job = shownJob();
    ASSERT_TRUE(job);
    EXPECT_EQ(m_view->navigationTitle(), job->name()->title());
    EXPECT_EQ(m_view->navigationTitle(), "talk");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return job->transcript()->plain().contains("chunk0"); }, 60s))
        << job->status()->description().toStdString();

    // Renamed from the title menu: the title follows.
    m_newTitle = QStringLiteral("Morning talk");
    // m_newTitle has to be filled before this call, because the prompt is answered within it;
    // m_offeredTitle can therefore be checked without a wait.
    m_view->rename();
    EXPECT_EQ(m_offeredTitle, "talk");
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_view->navigationTitle() == "Morning talk"; }));
    EXPECT_EQ(m_view->titleButton()->text(), "Morning talk");

    // Done: back to the landing page, without a question; the history now
    // holds the job and comes forward the next time the window shows.
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return job->status()->stage() == Model::TranscribeStatus::Stage::done; }, 30s));
    // The steps after the transcript (notification, copy, title) end too.
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return !job->tasks().has(Model::JobTasks::JobTaskKey::transcript); }, 30s));
    m_view->backButton()->click();
    EXPECT_FALSE(m_view->showsJob());
    EXPECT_TRUE(m_asker->asked.isEmpty());
    m_view->hide();
    showView();
    EXPECT_TRUE(m_view->historyVisible());
    ASSERT_EQ(m_history.sourceItems().size(), 1);
}

TEST_F(MainViewTest, LeavingAWorkingJobCancelsItAndEmptiesThePlayer)
{
    // Set before the file opens, so the script is in force at the model's first run. Waiting for
    // holding to rise above zero then shows that the job is caught in the middle of its work.
    m_script->holdFromRun = 0;
    showView();
    const QString talk = media("talk.wav", TestSupport::tone(440, 1.0, 16000));
    m_model->openFile(QUrl::fromLocalFile(talk), *m_settings);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_script->holding > 0; }, 30s));
    // Holding the job here keeps it alive after the view lets go of it, so its stage and tasks can
    // still be read at the end.
    const auto job = shownJob();
    ASSERT_TRUE(job);

    m_asker->leave = false;
    m_view->backButton()->click();
    TestSupport::processPendingEvents();
    EXPECT_EQ(m_asker->asked, QStringList{"Transcription is running. If you leave it will be cancelled."});
    EXPECT_TRUE(m_view->showsJob()) << "Stay keeps it";

    m_asker->leave = true;
    m_view->backButton()->click();
    TestSupport::processPendingEvents();
    EXPECT_FALSE(m_view->showsJob());
    EXPECT_EQ(job->status()->stage(), Model::TranscribeStatus::Stage::cancelled);
    // Cancelling marks the job at once, but its task still has to unwind. The count of held runs
    // is compared with zero after that wait, not before it.
    EXPECT_TRUE(
        TestSupport::waitUntil([&] { return !job->tasks().has(Model::JobTasks::JobTaskKey::transcript); }, 30s));
    EXPECT_EQ(m_script->holding, 0);
    EXPECT_FALSE(m_model->player()->isReady());
}

TEST_F(MainViewTest, ADragCoversTheAlertAndTheMixSheetHidesBoth)
{
    showView();
    Views::DropDecoration* landing = m_view->landingDecoration();
    m_model->alert().show("Error", "Something failed");
    ASSERT_TRUE(landing->alertOverlay()->isBannerShown());

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/a.wav")});
    drag(landing, data);
    EXPECT_TRUE(landing->dropZone()->isVisible());
    // The banner is hidden, not dismissed: the model's alert is still set, which is what brings it
    // back when the drag leaves.
    EXPECT_FALSE(landing->alertOverlay()->isBannerShown());
    EXPECT_EQ(landing->contentBlur(), Views::DropDecoration::blurRadius);
    leave(landing);
    EXPECT_FALSE(landing->dropZone()->isVisible());
    EXPECT_TRUE(landing->alertOverlay()->isBannerShown()) << "the alert shows again";

    // Setting the flag on the model is enough; the test opens no sheet. While it is set, the
    // landing page shows neither the alert nor, when a drag enters, the drop zone.
    m_model->setMixAndTranscribeShown(true);
    EXPECT_FALSE(landing->alertOverlay()->isBannerShown());
    drag(landing, data);
    EXPECT_FALSE(landing->dropZone()->isVisible());
    // Ends the ignored drag before the flag is cleared, so the banner's return depends on the flag
    // alone.
    leave(landing);
    m_model->setMixAndTranscribeShown(false);
    EXPECT_TRUE(landing->alertOverlay()->isBannerShown());
}

TEST_F(MainViewTest, TheHistoryFollowsTheJobsFolderAndTheUserHidesIt)
{
    showView();
    EXPECT_FALSE(m_view->historyVisible()) << "no jobs, no sidebar";
    EXPECT_FALSE(m_view->historyToggle()->isEnabled());

    // A job made while the window shows is listed without showing it again.
    const QString talk = media("talk.wav", TestSupport::tone(440, 1.0, 16000));
    const QString id = makeJob({talk})->id();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_view->historyVisible(); }));
    ASSERT_EQ(m_history.sourceItems().size(), 1);
    EXPECT_EQ(m_history.sourceItems().first().id, id);

    // Hidden by the user, it stays hidden as jobs come and go.
    m_view->historyToggle()->click();
    EXPECT_FALSE(m_view->historyVisible());
    EXPECT_TRUE(m_view->historyView()->isHidden());
    const QString second = makeJob({talk})->id();
    // Waits on the history's own list. Checking the sidebar straight away would prove nothing, as
    // it is hidden before the second job is noticed too.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_history.sourceItems().size() == 2; }));
    EXPECT_FALSE(m_view->historyVisible());
    m_view->historyToggle()->click();
    EXPECT_TRUE(m_view->historyVisible());

    // A job folder deleted is dropped; with none left the sidebar goes.
    ASSERT_TRUE(QDir(History::Model::jobFolder(second).value_or(QString())).removeRecursively());
    ASSERT_TRUE(QDir(History::Model::jobFolder(id).value_or(QString())).removeRecursively());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_history.sourceItems().isEmpty(); }));
    EXPECT_FALSE(m_view->historyVisible());
}

TEST_F(MainViewTest, AJobChosenInTheHistoryOpensAndLeavingItsSummaryKeepsItDone)
{
    const QString talk = media("talk.wav", TestSupport::tone(440, 1.0, 16000));
    const QString id = makeJob({talk})->id();
    showView();
    ASSERT_TRUE(m_view->historyVisible());
    const History::ListModel& rows = *m_view->historyView()->listModel();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return rows.rowOf(id) >= 0; }));
    m_view->historyView()->open(rows.rowOf(id));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shownJob() && shownJob()->id() == id; }, 30s));
    const auto job = shownJob();
    EXPECT_TRUE(m_view->historyView()->isHidden() || !m_view->historyView()->isVisible());
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return job->status()->stage() == Model::TranscribeStatus::Stage::done; }, 60s));
    // The steps after the transcript (notification, copy, title) end too.
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return !job->tasks().has(Model::JobTasks::JobTaskKey::transcript); }, 30s));

    // Raises the flag by hand, so no summary has to run. That is enough to make leaving ask, in
    // the wording for a summary.
    job->setIsSummarizing(true);
    m_view->backButton()->click();
    TestSupport::processPendingEvents();
    EXPECT_EQ(m_asker->asked, QStringList{"Summarization is running. If you leave it will be cancelled."});
    EXPECT_FALSE(m_view->showsJob());
    // Unlike a job left while it transcribes, this one is not marked cancelled: leaving clears the
    // summary flag and keeps the stage.
    EXPECT_EQ(job->status()->stage(), Model::TranscribeStatus::Stage::done) << "the transcript stays done";
    EXPECT_FALSE(job->isSummarizing());
}

// The first window fits the screen's free area with the title bar's room
// above it and, where the toolkit draws one itself (Wayland), with its
// decoration around it.
TEST(MainWindowFirstFrame, FitsTheFreeAreaWithTheDecorationTheToolkitDraws)
{
    struct Case {
        const char* name;
        QRect available;
        QMargins decoration;
        QSize size;
    };
    // Without a drawn decoration the 800 high screen leaves 760, so 40 go to the title bar's room.
    // Margins run left, top, right, bottom: {3, 30, 3, 3} takes 6 from the width and 33 from the
    // height. That gives 800 - 40 - 33 = 727 on the laptop, and 800 - 6 = 794 by 600 - 40 - 33 =
    // 527 on the small screen.
    const Case cases[] = {
        {"large screen", {0, 0, 1920, 1080}, {}, Views::MainWindow::preferredSize},
        {"laptop, decoration outside", {0, 0, 1280, 800}, {}, {1000, 760}},
        {"laptop, decoration drawn", {0, 0, 1280, 800}, {3, 30, 3, 3}, {1000, 727}},
        {"small, decoration drawn", {0, 0, 800, 600}, {3, 30, 3, 3}, {794, 527}},
    };
    for (const Case& c : cases) {
        const QRect frame = Views::MainWindow::firstFrame(c.available, c.decoration);
        EXPECT_EQ(frame.size(), c.size) << c.name;
        // Grows the frame by its decoration and then upwards by the title bar's room. For the
        // decorated laptop 727 + 33 + 40 is exactly 800, so its frame fits in one vertical
        // position, starting at y = 70.
        const QRect whole = frame.marginsAdded(c.decoration).adjusted(0, -Views::MainWindow::titleBarAllowance, 0, 0);
        EXPECT_TRUE(c.available.contains(whole)) << c.name;
    }
}

} // namespace
