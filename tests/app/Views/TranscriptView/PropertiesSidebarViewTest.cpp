// The properties sidebar and the window toolbar of the transcript screen,
// offscreen, over real jobs: the sections and their dividers, the record's
// facts arriving, titles and names as plain text, the metric switch, the
// quality question, the close button, and the summary mode with a summary
// view of the test's own.

#include "../../Models/Settings/UsageRecorder.h"
#include "TranscriptScreenFixture.h"

#include "Core/Error.h"
#include "Features/Summarization/Views/SummaryView.h"
#include "Features/TitleGeneration/Services/Service.h"
#include "Models/Settings/Transcript.h"
#include "Screens/Transcript/Models/TitleEditing.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Views/Components/SettingsButton.h"
#include "Screens/Transcript/Views/PropertiesSidebar/EditableTitleSection.h"
#include "Screens/Transcript/Views/PropertiesSidebar/JobDetailsSections.h"
#include "Screens/Transcript/Views/PropertiesSidebar/PropertiesSidebar.h"
#include "Screens/Transcript/Views/PropertiesSidebar/QualityFeedbackSection.h"
#include "Screens/Transcript/Views/PropertiesSidebar/SourceRowView.h"
#include "Screens/Transcript/Views/TranscriptToolbar/TranscriptToolbar.h"
#include "Screens/Transcript/Views/TranscriptView.h"

#include "TestSupport/WaitUntil.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <future>

using namespace TranscriptView;
using TestSupport::waitUntil;

namespace {

// Answers once the test lets it, or fails when the test says so.
class HeldTitleService final : public TitleGeneration::Service {
public:
    explicit HeldTitleService(std::shared_future<QString> answer)
        : m_answer(std::move(answer))
    {
    }

    QString generateTitle(const QString&, const std::shared_ptr<Store::JobStore>&, const ::Settings&) override
    {
        // Blocks the calling thread until the test sets the promise, so a title request stays
        // running for as long as the test needs. A shared future can be read again, so a second
        // request would get the same answer.
        const QString answer = m_answer.get();
        // An empty answer stands for a failure. The alert test compares the alert's informative
        // text with this exact message, so the two must change together.
        if (answer.isEmpty())
            throw Core::Error(QStringLiteral("The model did not answer."));
        return answer;
    }

private:
    std::shared_future<QString> m_answer;
};

// Opens a finished two-second job for each test and lends the sidebar or the whole screen over it.
// The settings window provider, the shared title service and the summary view maker are
// process-wide, so whatever a test puts there is undone in TearDown before the next test starts.
class PropertiesSidebarViewTest : public TranscriptViewTesting::TranscriptScreenFixture {
protected:
    void SetUp() override
    {
        TranscriptScreenFixture::SetUp();
        // The setter hands back the provider it replaces, which TearDown puts back. With a
        // provider that answers null, a click on a settings button can be tested through the
        // chosen section, with no real window behind it.
        m_previousWindow = SettingsButton::setWindow([] { return static_cast<QWidget*>(nullptr); });
        // The two seconds come back in the tests as "0:00:02" in the duration row and as "2.0" in
        // the usage report.
        openDoneJob(2.0);
    }
    void TearDown() override
    {
        // The sidebar was built over the job and a reference to the settings, so it and the view
        // go before releaseJob and the base TearDown take those away.
        m_sidebar.reset();
        m_view.reset();
        TitleGeneration::Service::replaceShared(nullptr);
        // An empty maker means no summary view. The test that expects no mode switch registers
        // nothing itself and depends on this state.
        Summarization::SummaryView::registerMaker({});
        SettingsButton::setWindow(m_previousWindow);
        releaseJob();
        TranscriptScreenFixture::TearDown();
    }

    // Returns once the record's facts have been read, so a test can check rows without waiting
    // again. The checks are EXPECT and not ASSERT because a fatal assertion needs a function
    // returning void; after a failed wait the test still goes on with the sidebar.
    PropertiesSidebar& showSidebar()
    {
        m_sidebar = std::make_unique<PropertiesSidebar>(m_job, *m_settings);
        m_sidebar->resize(300, 900);
        m_sidebar->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_sidebar.get()));
        EXPECT_TRUE(waitUntil([&] { return m_sidebar->metadataLoaded(); }));
        return *m_sidebar;
    }

    TranscriptView::TranscriptView& showScreen()
    {
        return openScreen(std::make_shared<TranscriptViewTesting::StillPlayer>(),
            std::make_shared<TranscriptViewTesting::NoWork>(), {1000, 700});
    }

    std::unique_ptr<PropertiesSidebar> m_sidebar;
    SettingsButton::Window m_previousWindow;
};

// Tags are added to a sidebar that is already on screen, so the section has to follow the live
// transcript and not just its state at opening.
TEST_F(PropertiesSidebarViewTest, SpeakersAddTheirSectionAndItsDividerNamesReadLiterally)
{
    PropertiesSidebar& sidebar = showSidebar();
    EXPECT_EQ(sidebar.shownDividers(), 4);
    EXPECT_TRUE(sidebar.speakers()->isHidden());

    // The unassigned speaker alone is no speaker.
    m_job->transcript()->tags()->tag(QStringLiteral("Unknown"));
    EXPECT_EQ(sidebar.shownDividers(), 4);

    m_job->transcript()->tags()->tag(QStringLiteral("<b>x</b>"));
    // The divider and the section are checked straight after the tag, without a wait, while the
    // rows may arrive later and are waited for.
    EXPECT_EQ(sidebar.shownDividers(), 5);
    EXPECT_FALSE(sidebar.speakers()->isHidden());
    // A row reads as name=value. No segment belongs to this speaker, so the value is 0.
    EXPECT_TRUE(waitUntil([&] { return sidebar.speakers()->shownRows() == QStringList({"<b>x</b>=0"}); }));
    const auto* name = sidebar.speakers()->findChild<QLabel*>(QStringLiteral("SpeakerName"));
    ASSERT_TRUE(name);
    // Left to detect the format itself, a QLabel would take this name for rich text and draw a
    // bold x without the tags.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);

    // A title that looks like markup is shown as typed.
    QFuture<void> renamed = m_job->rename(QStringLiteral("<b>x</b>"));
    // Waits on the label and not on the rename's future, because the test is about the new title
    // reaching the sidebar.
    ASSERT_TRUE(waitUntil([&] { return sidebar.titleSection()->titleLabel()->text() == QStringLiteral("<b>x</b>"); }));
    EXPECT_EQ(sidebar.titleSection()->titleLabel()->textFormat(), Qt::PlainText);
}

TEST_F(PropertiesSidebarViewTest, TheRecordsFactsArriveAndEachShowingReadsThemAgain)
{
    PropertiesSidebar& sidebar = showSidebar();
    BasicInfoSection* info = sidebar.basicInfo();
    EXPECT_EQ(info->durationRow()->value(), QStringLiteral("0:00:02"));
    // Checks that a date took the place of "N/A", not which date it is.
    EXPECT_NE(info->createdRow()->value(), QStringLiteral("N/A"));
    EXPECT_NE(info->changedRow()->value(), QStringLiteral("N/A"));
    ASSERT_TRUE(info->sourceRow());
    const auto* file = info->sourceRow()->findChild<QWidget*>(QStringLiteral("SourceFileRow"));
    ASSERT_TRUE(file);
    // The row's accessible description carries the file name, so the test can read it without
    // knowing how the row draws it.
    EXPECT_EQ(file->accessibleDescription(), QStringLiteral("talk.wav"));

    EXPECT_EQ(sidebar.details()->row(QStringLiteral("Segments"))->value(), QStringLiteral("0"));

    // An answer is given; hidden and shown again, the sidebar asks again
    // and reads the record anew.
    sidebar.feedback()->accurateButton()->click();
    EXPECT_TRUE(sidebar.feedback()->feedbackGiven());
    // A QPointer turns null when its widget is destroyed. That lets the wait below tell a newly
    // built source row from the old one still standing.
    const QPointer<SourceRowView> firstSource = info->sourceRow();
    sidebar.hide();
    sidebar.show();
    // The question must be open again as soon as the sidebar shows, before the second read of the
    // record has finished.
    EXPECT_FALSE(sidebar.feedback()->feedbackGiven());
    // The loaded flag alone would not prove a second read, so the wait also asks for a source row
    // to exist and for the first one to be gone.
    EXPECT_TRUE(waitUntil([&] { return sidebar.metadataLoaded() && info->sourceRow() && !firstSource; }));
    EXPECT_EQ(info->durationRow()->value(), QStringLiteral("0:00:02"));
}

TEST_F(PropertiesSidebarViewTest, TheQualityAnswerIsSentOnceAndThanked)
{
    // Stands before the click so that the report lands in it. One click must leave exactly one
    // report.
    UsageRecorder usage;
    PropertiesSidebar& sidebar = showSidebar();
    sidebar.feedback()->notAccurateButton()->click();
    EXPECT_TRUE(sidebar.feedback()->feedbackGiven());
    const QList<UsageReport> reports = usage.reports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().name, QStringLiteral("App_Transcript_Quality_NotAccurate"));
    EXPECT_EQ(reports.first().parameters.value(QStringLiteral("duration")), QStringLiteral("2.0"));
}

TEST_F(PropertiesSidebarViewTest, AClickOnTheMetricHeaderSwitchesTheMetricForEveryJob)
{
    // Tagged before the sidebar opens, so the speakers section and its header are there to be
    // clicked from the start.
    m_job->transcript()->tags()->tag(QStringLiteral("Ana"));
    PropertiesSidebar& sidebar = showSidebar();
    WordsPerSpeakerSection* speakers = sidebar.speakers();
    EXPECT_EQ(speakers->headerTitle()->text(), QStringLiteral("Words per Speaker"));
    QTest::mouseClick(speakers->header(), Qt::LeftButton);
    // The choice is kept in the settings and not in the job, which is what makes it hold for other
    // jobs too. It is written during the click, while the header text may follow later.
    EXPECT_EQ(m_settings->transcript()->propertiesSpeakerMetric(), QStringLiteral("characters"));
    EXPECT_TRUE(waitUntil([&] { return speakers->headerTitle()->text() == QStringLiteral("Characters per Speaker"); }));
    // The first click went from words to characters and these four lead back to words. Five clicks
    // therefore make one full round, and adding or removing a metric changes this count.
    for (int click = 0; click < 4; ++click)
        QTest::mouseClick(speakers->header(), Qt::LeftButton);
    EXPECT_EQ(m_settings->transcript()->propertiesSpeakerMetric(), QStringLiteral("words"));

    // A speaker added while the sidebar is closed is listed when it opens.
    sidebar.hide();
    m_job->transcript()->tags()->tag(QStringLiteral("Ben"));
    sidebar.show();
    EXPECT_TRUE(waitUntil([&] {
        // The rows are compared as an ordered list, so Ben must come after Ana. On failure the
        // rows last shown are printed.
        return speakers->shownRows() == QStringList({"Ana=0", "Ben=0"});
    })) << speakers->shownRows().join(' ').toStdString();
}

TEST_F(PropertiesSidebarViewTest, TheTitleIsEditedInPlaceReturnRenamesEscapeCancels)
{
    PropertiesSidebar& sidebar = showSidebar();
    EditableTitleSection* title = sidebar.titleSection();
    const QString before = title->titleLabel()->text();

    // The click goes to the widget around the label, which is the part that opens the editor.
    QTest::mouseClick(title->titleLabel()->parentWidget(), Qt::LeftButton);
    ASSERT_TRUE(title->field()->isVisible());
    title->field()->selectAll();
    QTest::keyClicks(title->field(), QStringLiteral("Discarded"));
    QTest::keyClick(title->field(), Qt::Key_Escape);
    // Cancelling needs no wait: the field closes and the old title stands within the key press.
    EXPECT_FALSE(title->field()->isVisible());
    EXPECT_EQ(title->titleLabel()->text(), before);

    QTest::mouseClick(title->titleLabel()->parentWidget(), Qt::LeftButton);
    // The field is filled from the current title each time it opens, so the text discarded above
    // must not come back.
    EXPECT_EQ(title->field()->text(), before);
    title->field()->selectAll();
    // The blanks around the title are trimmed: "  Weekly sync " is stored as "Weekly sync".
    QTest::keyClicks(title->field(), QStringLiteral("  Weekly sync "));
    QTest::keyClick(title->field(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return title->titleLabel()->text() == QStringLiteral("Weekly sync"); }));
    // Unlike Escape, Return starts a rename that finishes later, so both the label and the closing
    // of the field are waited for.
    EXPECT_TRUE(waitUntil([&] { return !title->field()->isVisible(); }));
    EXPECT_TRUE(title->errorLabel()->isHidden());

    // "Generate AI Title" is always offered; without a model it says so.
    const auto menu = title->makeMenu();
    // The returned menu is held in a local because its actions are read on this line and the next.
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->objectName(), QStringLiteral("GenerateAITitle"));
}

// Holds the title service at its answer to look at the menu while the request runs, then lets it
// fail.
TEST_F(PropertiesSidebarViewTest, GenerateAITitleIsGreyedWhileItRunsAndAFailureIsAlertedInPlainText)
{
    std::promise<QString> answer;
    TitleGeneration::Service::replaceShared(std::make_unique<HeldTitleService>(answer.get_future().share()));
    EditableTitleSection* title = showSidebar().titleSection();
    // Builds a new menu at each call, so the state is the one a user would see on opening it now.
    // A menu without entries gives an empty optional, which equals neither true nor false and
    // fails either check.
    const auto entry = [&] {
        const auto menu = title->makeMenu();
        return menu->actions().isEmpty() ? std::optional<bool>() : menu->actions().first()->isEnabled();
    };
    EXPECT_EQ(entry(), true);
    // The answer is set further down on this same thread, so the trigger has to return while the
    // service still waits. A service called directly from the trigger would block here for good.
    title->makeMenu()->actions().first()->trigger();
    EXPECT_EQ(entry(), false);

    // The empty answer releases the service and makes it throw.
    answer.set_value(QString());
    ASSERT_TRUE(waitUntil([&] { return title->failureAlert() != nullptr; }));
    EXPECT_EQ(title->failureAlert()->informativeText(), QStringLiteral("The model did not answer."));
    EXPECT_EQ(title->failureAlert()->textFormat(), Qt::PlainText);
    // The entry is offered again as soon as the failure is shown, even with the alert still open.
    EXPECT_EQ(entry(), true);
    title->failureAlert()->close();
}

TEST_F(PropertiesSidebarViewTest, TheCloseButtonClearsTheJobsFlagSoTheToggleOpensItAgain)
{
    TranscriptView::TranscriptView& view = showScreen();
    QWidget* slot = view.sidebarSlot(TranscriptView::TranscriptView::Sidebar::properties);
    // The sidebar is already in its slot before the job's flag is set; the flag decides whether it
    // is seen.
    auto* sidebar = slot->findChild<PropertiesSidebar*>();
    ASSERT_TRUE(sidebar);
    m_job->setShowTranscriptProperties(true);
    ASSERT_TRUE(waitUntil([&] { return sidebar->isVisible() && sidebar->metadataLoaded(); }));
    sidebar->closeButton()->click();
    // The flag is cleared within the click, while the slot hides later. Hiding the widget and
    // leaving the flag set would make the next line that sets it true no change at all.
    EXPECT_FALSE(m_job->showTranscriptProperties());
    EXPECT_TRUE(waitUntil([&] { return slot->isHidden(); }));
    m_job->setShowTranscriptProperties(true);
    EXPECT_TRUE(waitUntil([&] { return sidebar->isVisible(); }));
}

TEST_F(PropertiesSidebarViewTest, WithoutASummaryViewThereIsNoModeSwitch)
{
    TranscriptView::TranscriptView& view = showScreen();
    EXPECT_FALSE(view.toolbar()->showsModeSwitch());
    EXPECT_FALSE(view.toolbar()->transcriptButton()->isVisible());
    EXPECT_TRUE(view.toolbar()->settingsButton()->isVisible());
    EXPECT_EQ(view.toolbar()->settingsButton()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    // Transcript mode leads to the transcription section. The summary test checks that the same
    // button leads elsewhere in summary mode.
    view.toolbar()->settingsButton()->click();
    EXPECT_EQ(m_settings->section(), SettingsSection::transcription);
}

TEST_F(PropertiesSidebarViewTest, SummaryModeHidesTheSpeakersSidebarAndBringsItBack)
{
    // Filled by the maker and declared before it, since the lambda holds it by reference. It is
    // first looked at after the switch to summary mode.
    QPointer<QWidget> pane;
    Summarization::SummaryView::registerMaker([&](const Model::TranscribeJobPtr&, QWidget* parent) {
        pane = new QLabel(QStringLiteral("A summary"), parent);
        return pane.data();
    });
    // The maker is registered before the screen is built, as the toolbar is expected to show the
    // switch from the start.
    TranscriptView::TranscriptView& view = showScreen();
    TranscriptToolbar* toolbar = view.toolbar();
    ASSERT_TRUE(toolbar->showsModeSwitch());
    EXPECT_TRUE(toolbar->transcriptButton()->isChecked());

    QWidget* speakers = view.sidebarSlot(TranscriptView::TranscriptView::Sidebar::speakers);
    view.setSidebar(TranscriptView::TranscriptView::Sidebar::speakers, new QLabel(QStringLiteral("Speakers")));
    m_job->setManageSpeakers(true);
    ASSERT_TRUE(waitUntil([&] { return speakers->isVisible(); }));

    toolbar->summaryButton()->click();
    EXPECT_EQ(view.screen().mode(), TranscriptScreen::Mode::summary);
    EXPECT_TRUE(toolbar->summaryButton()->isChecked());
    EXPECT_FALSE(toolbar->transcriptButton()->isChecked());
    ASSERT_TRUE(pane);
    EXPECT_TRUE(waitUntil([&] { return pane->isVisible() && speakers->isHidden(); }));
    // The mode hides the slot but leaves the job's flag alone. That is why the speakers return
    // below without anyone setting the flag again.
    EXPECT_TRUE(m_job->manageSpeakers());
    toolbar->settingsButton()->click();
    EXPECT_EQ(m_settings->section(), SettingsSection::summarySettings);

    toolbar->transcriptButton()->click();
    EXPECT_EQ(view.screen().mode(), TranscriptScreen::Mode::transcript);
    EXPECT_TRUE(waitUntil([&] { return speakers->isVisible(); }));
}

TEST_F(PropertiesSidebarViewTest, AssistiveTechnologyTogglesTheModes)
{
    Summarization::SummaryView::registerMaker(
        [](const Model::TranscribeJobPtr&, QWidget* parent) { return new QLabel(QStringLiteral("A summary"), parent); });
    TranscriptView::TranscriptView& view = showScreen();
    TranscriptToolbar* toolbar = view.toolbar();
    ASSERT_TRUE(toolbar->showsModeSwitch());
    // A screen reader toggles the segment through its action, without a click.
    const auto toggle = [](QAbstractButton* button) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        // A failed assertion in the lambda leaves the lambda and not the test, which then fails at
        // the mode checks below.
        ASSERT_TRUE(accessible && accessible->actionInterface());
        ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        // Qt's toggle action changes the checked state and sends toggled but not clicked, so a
        // mode switch tied to clicked alone would miss it.
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    toggle(toolbar->summaryButton());
    EXPECT_EQ(view.screen().mode(), TranscriptScreen::Mode::summary);
    toggle(toolbar->transcriptButton());
    EXPECT_EQ(view.screen().mode(), TranscriptScreen::Mode::transcript);
    EXPECT_TRUE(toolbar->transcriptButton()->isChecked());
}

} // namespace
