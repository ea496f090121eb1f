/*
 * Drives the download bar by typing, Return and clicks, and checks what it shows in the different
 * states of a download. A real controller sits between the view and fakes: starting a run hands
 * out a record channel that the test keeps, and the test plays the downloader by pushing records
 * into it and finishing it. Questions go to a recording asker, and plug-in installs to a fake
 * manager that finishes on request. Pushed records travel through the event loop, so tests wait
 * before they look. Some tests skip the controller and set the shared download's state directly.
 */
#include "Screens/Main/Views/DownloadView/DownloadView.h"

#include "Processing/Downloading/Download.h"
#include "Screens/Main/Models/DownloadController.h"
#include "Screens/Main/Models/LeaveConfirmation.h"
#include "Screens/Main/Models/Main.h"
#include "Models/NewFeatures/LabelManager.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "Services/UpdateManager/UpdateManager.h"
#include "Utilities/KeyStore/KeyStore.h"
#include "Views/Components/CircleProgressView.h"
#include "Views/Components/InlineCancelButton.h"
#include "Views/Components/SettingsButton.h"
#include "Views/Components/Sheet.h"
#include "Screens/Main/Views/DownloadView/DownloadSettingsButton.h"
#include "Screens/Main/Views/DownloadView/PluginInstallationSheet.h"
#include "Screens/Main/Views/DownloadView/ProgressView.h"
#include "Screens/Main/Views/DownloadView/StartDownloadButton.h"
#include "Screens/Main/Views/DownloadView/UrlView.h"
#include "Screens/Main/Views/LandingView/LandingView.h"

#include "../../../Models/Main/MainFakes.h"
#include "../../../Processing/Downloading/FakePluginManager.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

using Model::Download;
using Status = Download::Status;

namespace {

// Answers every question with "confirm" or not, and keeps them.
class RecordingAsker final : public Model::LeaveAsker {
public:
    bool askToLeave(const QString&, const QString&) override { return false; }
    // Answers at once, with no dialog, so the caller goes straight on. Title and message are kept
    // apart because a failure with its own reason puts the reason only in the message, while an
    // update offer has the same text in both.
    Answer ask(const Question& question) override
    {
        questions.append(question.title);
        messages.append(question.message);
        return {confirm, false};
    }
    QStringList questions;
    QStringList messages;
    bool confirm = false;
};

class DownloadViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The key store is shared by the whole process, so the one found here is kept and put back
        // in TearDown().
        m_previousKeys = KeyStore::replaceShared(std::make_unique<InMemoryKeyStore>());
        m_store = SettingsStore::inMemory();
        m_settings = std::make_unique<Settings>(SettingsSection::general, *m_store);
        m_model = std::make_unique<Model::Main>(nullptr, std::make_shared<FakeJobFactory>());
        // Tests start with the plug-in in place; those about installing it call removeFiles()
        // before pressing Return.
        m_plugIns->installed();
        // Stands in for the real downloader: each start adds one channel to m_records, so its size
        // counts the runs. The copy kept here and the one given to the controller belong to the
        // same channel, so what a test pushes reaches the controller.
        m_controller = std::make_unique<Model::DownloadController>(*m_model, *m_settings, m_plugIns,
            [this](const QUrl&, const Model::DownloadController::Options&) {
                Core::Channel<Model::DownloadController::Record> records;
                m_records.append(records);
                return Model::DownloadController::Run{records, [this] { ++m_cancels; }};
            });
        m_previousWindow = SettingsButton::setWindow([this] { return &m_settingsWindow; });
        m_view = new Views::DownloadView(*m_controller, *m_settings, m_asker);
        m_window.setLayout(new QVBoxLayout);
        m_window.layout()->addWidget(m_view);
        m_window.show();
        TestSupport::processPendingEvents();
    }
    void TearDown() override
    {
        SettingsButton::setWindow(std::move(m_previousWindow));
        // The view refers to the controller, so it goes first. Deleting it also takes it out of
        // m_window, so the window does not delete it again.
        delete m_view;
        m_controller.reset();
        KeyStore::replaceShared(std::move(m_previousKeys));
    }

    Views::UrlView& bar() const { return *m_view->urlView(); }
    Download& download() const { return m_model->currentDownload(); }
    void type(const QString& text)
    {
        // Replaces the text key by key, so the field's edit signals run as they do for a user.
        // Without the selection and Backspace the new text would be added to the old; an empty
        // text just leaves the field cleared.
        bar().field()->selectAll();
        QTest::keyClick(bar().field(), Qt::Key_Backspace);
        QTest::keyClicks(bar().field(), text);
    }
    // Asks whether the widget would be visible with m_window on screen, so the answer depends on
    // the bar's own hiding and showing and not on the window system.
    bool showing(QWidget* widget) const { return widget->isVisibleTo(&m_window); }

    std::unique_ptr<KeyStore> m_previousKeys;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<Model::Main> m_model;
    std::shared_ptr<FakePluginManager> m_plugIns = std::make_shared<FakePluginManager>();
    std::shared_ptr<RecordingAsker> m_asker = std::make_shared<RecordingAsker>();
    std::unique_ptr<Model::DownloadController> m_controller;
    QList<Core::Channel<Model::DownloadController::Record>> m_records;
    int m_cancels = 0;
    QWidget m_settingsWindow;
    SettingsButton::Window m_previousWindow;
    QWidget m_window;
    Views::DownloadView* m_view = nullptr;
};

} // namespace

TEST_F(DownloadViewTest, ShowsThePercentageAndTheRingAtAWidthThatStays)
{
    download().setUrl(QStringLiteral("https://example.com/watch"));
    download().setStatus(Status::downloading);
    const Views::DownloadProgressView& progress = *bar().progressView();
    QList<int> widths;
    // From 0 to 1 the percentage grows from one digit to three, where a label sized to its text
    // would widen. Each pass adds the label's width and then the field's, so even entries belong
    // to the label and odd ones to the field.
    for (const double fraction : {0.0, 0.37, 0.999, 1.0}) {
        download().setProgress(fraction);
        TestSupport::processPendingEvents();
        widths.append(progress.percentLabel()->width());
        widths.append(bar().field()->width());
    }
    download().setProgress(0.37);
    EXPECT_EQ(progress.percentLabel()->text(), "37%");
    EXPECT_TRUE(showing(progress.ring()));
    EXPECT_DOUBLE_EQ(progress.ring()->progress(), 0.37);
    // Four fractions give eight entries; 2 to 7 are compared with the first pair, so entry 5, a
    // field width, is checked against entry 1.
    for (qsizetype i = 2; i < widths.size(); ++i)
        EXPECT_EQ(widths[i], widths[i % 2]) << "the bar keeps its width as the number grows";

    struct Case {
        Status status;
        QString url;
        QString text; // empty: nothing
    };
    // The same status can speak or stay silent: a failure with an address reads "Failed", but with
    // the address emptied there is nothing to report. None of these states shows the ring.
    const Case cases[] = {
        {Status::failed, "https://example.com/watch", "Failed"},
        {Status::starting, "https://example.com/watch", "Preparing..."},
        {Status::failed, "", ""},
        {Status::finished, "https://example.com/watch", ""},
    };
    for (const Case& c : cases) {
        download().setUrl(c.url);
        download().setStatus(c.status);
        EXPECT_EQ(showing(progress.statusLabel()), !c.text.isEmpty());
        if (!c.text.isEmpty()) {
            EXPECT_EQ(progress.statusLabel()->text(), c.text);
        }
        EXPECT_FALSE(showing(progress.ring()));
    }
}

TEST_F(DownloadViewTest, StartShowsOnlyForADownloadableAddress)
{
    // In these cases the scheme decides, not the host: a local name or an address with a port
    // counts, ftp does not. The text reaches the model even when it cannot be started.
    const std::pair<QString, bool> cases[] = {
        {"https://example.com/watch?v=1", true},
        {"https://example.com/", true},
        {"ftp://example.com/watch", false},
        {"http://localhost/watch", true},
        {"http://127.0.0.1:8123/clip.mp4", true},
        {"", false},
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(text.toStdString());
        type(text);
        EXPECT_EQ(download().url(), text);
        EXPECT_EQ(showing(bar().startButton()), valid);
    }
}

TEST_F(DownloadViewTest, WhileDownloadingTheFieldIsLockedAndCancelFreesIt)
{
    type(QStringLiteral("https://example.com/watch"));
    QTest::keyClick(bar().field(), Qt::Key_Return);
    // Return starts the run within the key event, so there is no wait here; the ASSERT keeps the
    // later checks from running on a download that did not begin.
    ASSERT_EQ(m_records.size(), 1);
    EXPECT_EQ(download().status(), Status::starting);
    EXPECT_FALSE(bar().field()->isEnabled());
    EXPECT_TRUE(showing(bar().cancelButton()));
    EXPECT_FALSE(showing(bar().startButton()));
    EXPECT_TRUE(showing(bar().settingsButton()));

    QTest::mouseClick(bar().cancelButton(), Qt::LeftButton);
    EXPECT_EQ(m_cancels, 1);
    EXPECT_EQ(download().status(), Status::cancelled);
    EXPECT_TRUE(bar().field()->isEnabled());
    EXPECT_FALSE(showing(bar().cancelButton()));
    EXPECT_FALSE(showing(bar().progressView()->statusLabel()));
}

// What no plug-in update mends is told with its reason, once, and no update
// is offered; an ordinary failure still offers one.
TEST_F(DownloadViewTest, AFailureIsToldWithItsReasonOrOffersAnUpdate)
{
    const QString reason = QStringLiteral("Unable to download: the disk is almost full: only 20 MiB is free in “/d”.");
    const QString offer
        = QStringLiteral("Download has failed\n\n Would you like to check for a new version of the download plugin?");
    struct Case {
        const char* name;
        QString reason;
        QStringList questions;
        QStringList messages;
    };
    const Case cases[] = {
        {"at the limits", reason, {QStringLiteral("Download has failed")}, {reason}},
        {"anything else", QString(), {offer}, {offer}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both passes share the asker, so it is emptied to see each pass's questions alone. The
        // channels pile up instead, which is why the latest is taken with last().
        m_asker->questions.clear();
        m_asker->messages.clear();
        type(QStringLiteral("https://example.com/watch"));
        QTest::keyClick(bar().field(), Qt::Key_Return);
        ASSERT_FALSE(m_records.isEmpty());
        m_records.last().push({QStringLiteral("Unable to download"), std::nullopt, Status::failed, 0, c.reason});
        m_records.last().finish();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !m_asker->questions.isEmpty(); }));
        // The wait ends at the first question; handling what is still queued gives a second one
        // the chance to appear and fail the comparison.
        TestSupport::processPendingEvents();
        EXPECT_EQ(m_asker->questions, c.questions);
        EXPECT_EQ(m_asker->messages, c.messages);
        EXPECT_EQ(m_controller->failureMessage(), QString()) << "told once";
    }
}

// While the server gives no size, the bar counts the bytes instead of a
// percentage that would stay at 0.
TEST_F(DownloadViewTest, AnUnknownSizeShowsTheBytesSoFar)
{
    download().setUrl(QStringLiteral("https://example.com/watch"));
    download().setStatus(Status::downloading);
    // 3 * 1048576 + 524288 is 3670016 bytes, exactly 3.5 in units of 1024 * 1024. The false says
    // that the total is not known.
    download().setBytes(3 * 1024 * 1024 + 512 * 1024, false);
    const Views::DownloadProgressView& progress = *bar().progressView();
    EXPECT_TRUE(showing(progress.bytesLabel()));
    EXPECT_FALSE(showing(progress.percentLabel()));
    EXPECT_EQ(progress.bytesLabel()->text(), QLocale().formattedDataSize(3 * 1024 * 1024 + 512 * 1024, 1,
        QLocale::DataSizeTraditionalFormat));
    EXPECT_TRUE(progress.bytesLabel()->text().contains(QLocale().toString(3.5, 'f', 1)))
        << progress.bytesLabel()->text().toStdString();

    download().setBytes(1000, true);
    download().setProgress(0.5);
    EXPECT_FALSE(showing(progress.bytesLabel()));
    EXPECT_TRUE(showing(progress.percentLabel()));
}

// A failure says why under the bar and offers "Retry", which starts the
// same address again; an address that cannot be fetched says why when it
// is started, until it is edited.
TEST_F(DownloadViewTest, AFailureSaysWhyAndOffersRetry)
{
    QLabel* message = m_view->messageLabel();
    type(QStringLiteral("ftp://example.com/talk.mp3"));
    QTest::keyClick(bar().field(), Qt::Key_Return);
    EXPECT_TRUE(m_records.isEmpty());
    EXPECT_TRUE(showing(message));
    EXPECT_EQ(message->text(), m_controller->addressProblem());
    EXPECT_FALSE(message->text().isEmpty());
    type(QStringLiteral("http://127.0.0.1:8123/missing.mp4"));
    EXPECT_FALSE(showing(message));

    QTest::keyClick(bar().field(), Qt::Key_Return);
    ASSERT_EQ(m_records.size(), 1);
    const QString reason = QStringLiteral("Unable to download webpage: HTTP Error 404: Not Found");
    // Here the fifth field is empty and the reason is in the last one, so it goes under the bar as
    // the text of the failure. The asker still has confirm at false, so any offer it gets is
    // declined.
    m_records.last().push(
        {QStringLiteral("Unable to download"), std::nullopt, Status::failed, 0, {}, 0, true, reason});
    m_records.last().finish();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return download().status() == Status::failed; }));
    EXPECT_TRUE(showing(message));
    EXPECT_EQ(message->text(), reason);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_TRUE(showing(bar().retryButton()));
    EXPECT_FALSE(showing(bar().startButton()));

    QTest::mouseClick(bar().retryButton(), Qt::LeftButton);
    EXPECT_EQ(m_records.size(), 2);
    EXPECT_EQ(download().status(), Status::starting);
    EXPECT_FALSE(showing(message));
    EXPECT_FALSE(showing(bar().retryButton()));
}

TEST_F(DownloadViewTest, TheSettingsButtonOpensTheDownloadsPage)
{
    m_settings->setSection(SettingsSection::general);
    QTest::mouseClick(bar().settingsButton(), Qt::LeftButton);
    EXPECT_EQ(m_settings->section(), SettingsSection::downloads);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_settingsWindow.isVisible(); }));
    EXPECT_EQ(bar().settingsButton()->toolTip(), "Download settings");
}

TEST_F(DownloadViewTest, TheInstallationSheetInstallsOnOpeningAndReportsFailureInPlace)
{
    m_plugIns->removeFiles();
    // The missing plug-in brings up a question before any run, and confirm must be true for the
    // sheet to follow.
    m_asker->confirm = true;
    type(QStringLiteral("https://example.com/watch"));
    QTest::keyClick(bar().field(), Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_view->installationSheet() != nullptr; }));
    EXPECT_EQ(m_asker->questions, QStringList{"Video Downloader plugin is required for transcribing online content"});
    EXPECT_EQ(m_plugIns->waiting(QStringLiteral("install")), 1) << "the install starts as the sheet opens";
    auto* content = m_view->installationSheet()->findChild<Views::PluginInstallationSheet*>();
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->bar()->isVisibleTo(content));

    m_plugIns->finish(QStringLiteral("install"), false);
    EXPECT_TRUE(content->errorLabel()->isVisibleTo(content));
    EXPECT_EQ(content->errorLabel()->text(), "Failed to install plugin");
    EXPECT_FALSE(content->bar()->isVisibleTo(content));

    const int cleanups = m_plugIns->cleanups;
    // A QPointer turns null when the sheet is deleted, so the wait sees it really gone and not
    // merely hidden.
    QPointer<Sheet> sheet = m_view->installationSheet();
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sheet; }));
    EXPECT_EQ(m_plugIns->cleanups, cleanups + 1);
    EXPECT_TRUE(m_records.isEmpty()) << "Escape restarts nothing";
}

TEST_F(DownloadViewTest, ASuccessfulInstallationClosesTheSheetAndStartsOnce)
{
    m_plugIns->removeFiles();
    m_asker->confirm = true;
    type(QStringLiteral("https://example.com/watch"));
    QTest::keyClick(bar().field(), Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_view->installationSheet() != nullptr; }));
    QPointer<Sheet> sheet = m_view->installationSheet();
    m_plugIns->finish(QStringLiteral("install"), true);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sheet; }));
    // Gives a second start, if one were queued, time to show before the runs are counted.
    TestSupport::processPendingEvents();
    EXPECT_EQ(m_records.size(), 1);
    EXPECT_EQ(download().status(), Status::starting);
}

TEST_F(DownloadViewTest, TheLandingPageHoldsTheBar)
{
    UpdateManager updates(*m_store, QUrl(), QStringLiteral("1.0"));
    LabelManager labels(*m_store, QStringLiteral("0.1.0"));
    Views::LandingView landing(*m_model, *m_settings, updates, labels);
    // A second view on the same controller: the one in m_window stays alive beside it, so the
    // search below looks only under the landing page and must find one bar.
    landing.downloadSlot()->layout()->addWidget(new Views::DownloadView(*m_controller, *m_settings, m_asker));
    landing.resize(900, 600);
    landing.show();
    download().setUrl(QStringLiteral("https://example.com/watch"));
    download().setStatus(Status::downloading);
    download().setProgress(0.37);
    TestSupport::processPendingEvents();
    const QList<Views::UrlView*> bars = landing.findChildren<Views::UrlView*>();
    ASSERT_EQ(bars.size(), 1);
    EXPECT_TRUE(bars[0]->isVisible());
    EXPECT_LE(bars[0]->width(), 600);
    // save() does not create missing folders. SCREENS_DIR has to be a string literal macro, as the
    // compiler joins it to the file name.
    QDir().mkpath(SCREENS_DIR);
    EXPECT_TRUE(landing.grab().save(QStringLiteral(SCREENS_DIR "/LandingPage.png")));
}
