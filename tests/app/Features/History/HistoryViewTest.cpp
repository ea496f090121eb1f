#include "HistoryFixture.h"

#include "../../Models/Main/MainFakes.h"

#include "Features/History/Models/ListModel.h"
#include "Features/History/Models/RowActions.h"
#include "Models/JobState/JobState.h"
#include "Models/TrascribeJob/JobName.h"
#include "Features/History/Views/ItemDelegate.h"
#include "Features/History/Views/View.h"
#include "Store/Model/StoredJob.h"
#include "Screens/Main/Models/LeaveConfirmation.h"
#include "Screens/Main/Models/Main.h"
#include "Models/Settings/General.h"
#include "Models/Settings/Settings.h"
#include "Models/Settings/SettingsSection.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "Utilities/FileSystem/Directories.h"

#include "TestSupport/Contrast.h"
#include "TestSupport/WaitUntil.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <deque>
#include <set>

namespace {

using namespace HistoryTesting;

class HistoryViewTest : public HistoryFixture {
protected:
    void SetUp() override
    {
        HistoryFixture::SetUp();
        m_settings = std::make_unique<Settings>(SettingsSection::general, *m_store);
        m_main = std::make_unique<Model::Main>(nullptr, m_jobs);
        m_main->setHistory(m_history.get());
    }
    void TearDown() override
    {
        m_view.reset();
        m_main.reset();
        HistoryFixture::TearDown();
    }

    void showView()
    {
        load();
        m_view = std::make_unique<History::View>(*m_main, *m_settings, *m_history, m_asker);
        m_view->resize(320, 600);
        m_view->show();
        settle();
    }

    void settle()
    {
        m_view->listModel()->flush();
        TestSupport::processPendingEvents();
    }

    void clickRowOf(const QString& id)
    {
        const int row = m_view->listModel()->rowOf(id);
        ASSERT_GE(row, 0);
        const QRect rect = m_view->list()->visualRect(m_view->listModel()->index(row));
        QTest::mouseClick(m_view->list()->viewport(), Qt::LeftButton, {}, rect.center());
    }

    QString shownId() const { return m_main->currentJob() ? m_main->currentJob()->id() : QString(); }

    std::unique_ptr<SettingsStore> m_store = SettingsStore::inMemory();
    std::unique_ptr<Settings> m_settings;
    std::shared_ptr<FakeJobFactory> m_jobs = std::make_shared<FakeJobFactory>();
    std::shared_ptr<ScriptedAsker> m_asker = std::make_shared<ScriptedAsker>();
    std::unique_ptr<Model::Main> m_main;
    std::unique_ptr<History::View> m_view;
};

TEST_F(HistoryViewTest, PlaceholdersSayWhyNothingShows)
{
    showView();
    EXPECT_TRUE(m_view->showsPlaceholder());
    EXPECT_EQ(m_view->placeholderText()->text(), "No history items");

    storedJob({"interview", utc(2025, 2, 1)});
    load();
    settle();
    EXPECT_FALSE(m_view->showsPlaceholder());

    // A filter that leaves nothing reads as an empty history.
    m_history->setFilterMode(History::FilterMode::download);
    settle();
    EXPECT_TRUE(m_view->showsPlaceholder());
    EXPECT_EQ(m_view->placeholderText()->text(), "No history items");
    EXPECT_EQ(m_view->filterButton()->property("symbol").toString(), "line.3.horizontal.decrease.circle.fill");
    m_history->setFilterMode(History::FilterMode::all);
    EXPECT_EQ(m_view->filterButton()->property("symbol").toString(), "line.3.horizontal.decrease.circle");

    QTest::keyClicks(m_view->searchField(), "zzz");
    settle();
    EXPECT_TRUE(m_view->showsPlaceholder());
    EXPECT_EQ(m_view->placeholderText()->text(), "No matching results for\n \"zzz\"");
    EXPECT_EQ(m_view->placeholderText()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(m_view->clearButton()->isVisibleTo(m_view.get()));
    m_view->clearButton()->click();
    settle();
    EXPECT_FALSE(m_view->showsPlaceholder());
    EXPECT_FALSE(m_view->clearButton()->isVisibleTo(m_view.get()));
}

TEST_F(HistoryViewTest, TheFilterMenuHoldsTwoExclusiveGroups)
{
    storedJob({"recording", utc(2025, 2, 1), std::nullopt, Store::JobCategory::recording});
    storedJob({"project", utc(2025, 2, 2)});
    showView();
    QStringList entries;
    for (QAction* action : m_view->filterMenu()->actions())
        entries.append(action->isSeparator() ? "[" + action->text() + "]" : action->text());
    EXPECT_EQ(entries, QStringList({"[Type]", "All", "Meetings", "Recordings", "Downloads", "[Sort by]", "Date Created",
                           "Date Modified"}));
    const auto triggerEntry = [&](const QString& text) {
        for (QAction* action : m_view->filterMenu()->actions()) {
            if (action->text() == text)
                action->trigger();
        }
    };
    triggerEntry("Recordings");
    EXPECT_EQ(m_history->filterMode(), History::FilterMode::recording);
    triggerEntry("Date Modified");
    EXPECT_EQ(m_history->sortMode(), History::SortMode::modified);
    EXPECT_EQ(m_view->filterButton()->property("symbol").toString(), "line.3.horizontal.decrease.circle.fill");
    settle();
    EXPECT_EQ(m_view->listModel()->rowCount(), 2) << "one header, one job";
}

TEST_F(HistoryViewTest, AClickOpensItsJobAndTheOpenJobIsNotMadeAgain)
{
    const QString first = storedJob({"first", utc(2025, 2, 1)});
    const QString second = storedJob({"second", utc(2025, 2, 2)});
    showView();
    m_main->setTrailingAlignment(false);

    clickRowOf(first);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shownId() == first; }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_main->trailingAlignment(); }))
        << "a job without offsets plays its tracks aligned at their ends";
    EXPECT_EQ(m_jobs->stores.size(), 1);

    clickRowOf(first);
    settle();
    EXPECT_EQ(m_jobs->stores.size(), 1) << "the open job builds no job model";

    // Opened elsewhere, the job is picked in the list.
    m_main->setCurrentJob(std::make_shared<FakeJob>(second));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_view->currentItem() && m_view->currentItem()->id == second; }));
    const QModelIndex selected = m_view->list()->selectionModel()->currentIndex();
    EXPECT_EQ(selected.data(History::ListModel::idRole).toString(), second);
    EXPECT_EQ(m_jobs->stores.size(), 1);

    m_main->setCurrentJob(nullptr);
    EXPECT_FALSE(m_view->currentItem());
    EXPECT_FALSE(m_view->list()->selectionModel()->hasSelection());
}

TEST_F(HistoryViewTest, AJobOpenedElsewhereThatIsNotListedComesFirst)
{
    storedJob({"older", utc(2025, 2, 1)});
    showView();
    const QString fresh = storedJob({"fresh", utc(2024, 1, 1)});
    m_main->setCurrentJob(std::make_shared<FakeJob>(fresh));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_view->currentItem() && m_view->currentItem()->id == fresh; }));
    EXPECT_TRUE(m_history->find(fresh));
    settle();
    EXPECT_EQ(m_view->list()->selectionModel()->currentIndex().data(History::ListModel::idRole).toString(), fresh);
}

TEST_F(HistoryViewTest, AJobThatCannotOpenIsReportedAndTheOpenOneStays)
{
    const QString id = storedJob({"broken", utc(2025, 2, 1)});
    showView();
    m_main->setCurrentJob(std::make_shared<FakeJob>("already-open"));
    m_jobs->failure = FakeJobFactory::Failure::failsLater;
    m_view->open(m_view->listModel()->rowOf(id));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_main->alert().isVisible(); }));
    EXPECT_EQ(m_main->alert().title(), "Unable to open project");
    EXPECT_EQ(m_main->alert().message(), "Error while openning the project: disk full");
    EXPECT_EQ(shownId(), "already-open");
    ASSERT_TRUE(m_view->currentItem());
    EXPECT_EQ(m_view->currentItem()->id, id);
}

TEST_F(HistoryViewTest, PickingAJobDuringADownloadAsksFirst)
{
    const QString id = storedJob({"job", utc(2025, 2, 1)});
    showView();
    int cancels = 0;
    Model::Download& download = m_main->currentDownload();
    download.setUrl("https://example.org/talk");
    download.setStatus(Model::Download::Status::downloading);
    download.setTask([&] { ++cancels; });

    m_asker->answers.push_back({false, false});
    clickRowOf(id);
    settle();
    EXPECT_EQ(m_asker->asked, QStringList({"Download in progress"}));
    EXPECT_FALSE(m_view->currentItem()) << "Wait";
    EXPECT_TRUE(shownId().isEmpty());
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(download.status(), Model::Download::Status::downloading);

    m_asker->answers.push_back({true, false});
    clickRowOf(id);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shownId() == id; }));
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(download.status(), Model::Download::Status::none);
    EXPECT_TRUE(download.url().isEmpty());
}

TEST_F(HistoryViewTest, SelectionModeTicksRowsAndAsksBeforeDeleting)
{
    QStringList ids;
    for (int day = 1; day <= 3; ++day)
        ids.append(storedJob({QStringLiteral("job %1").arg(day), utc(2025, 2, day)}));
    showView();
    EXPECT_FALSE(m_view->selectionPanel()->isVisibleTo(m_view.get()));
    m_view->selectionButton()->click();
    EXPECT_TRUE(m_history->isSelecting());
    EXPECT_TRUE(m_view->selectionPanel()->isVisibleTo(m_view.get()));
    EXPECT_EQ(m_view->selectionButton()->toolTip(), "Cancel selection");
    EXPECT_FALSE(m_view->deleteSelectedButton()->isEnabled());

    clickRowOf(ids[0]);
    EXPECT_EQ(m_history->selectedItems(), QSet<QString>({ids[0]}));
    EXPECT_FALSE(m_view->currentItem()) << "a click in selection mode opens nothing";
    EXPECT_TRUE(m_view->deleteSelectedButton()->isEnabled());

    // One ticked: the question names one item; its box turns asking off.
    m_asker->answers.push_back({false, true});
    m_view->deleteSelectedButton()->click();
    EXPECT_EQ(m_asker->asked.last(), "Delete 1 item?");
    EXPECT_EQ(m_asker->boxes.last(), "Do not ask again");
    EXPECT_FALSE(m_settings->general()->showDeleteConfirmation());
    EXPECT_TRUE(QFileInfo::exists(folderOf(ids[0]))) << "cancelled";

    m_settings->general()->setShowDeleteConfirmation(true);
    m_view->toggleAllButton()->click();
    EXPECT_EQ(m_history->selectedItems().size(), 3);
    settle();
    EXPECT_EQ(m_view->toggleAllButton()->text(), "Deselect All");
    m_view->toggleAllButton()->click();
    EXPECT_TRUE(m_history->selectedItems().isEmpty());
    EXPECT_TRUE(m_history->isSelecting()) << "Deselect All keeps the mode";
    settle();
    EXPECT_EQ(m_view->toggleAllButton()->text(), "Select All");

    m_view->toggleAllButton()->click();
    m_asker->answers.push_back({true, false});
    m_view->deleteSelectedButton()->click();
    EXPECT_EQ(m_asker->asked.last(), "Delete 3 items?");
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return std::none_of(ids.cbegin(), ids.cend(), [](const QString& id) { return QFileInfo::exists(folderOf(id)); });
    }));
    EXPECT_FALSE(m_history->isSelecting());
    settle();
    EXPECT_TRUE(m_view->showsPlaceholder());
    EXPECT_FALSE(m_view->selectionPanel()->isVisibleTo(m_view.get()));
}

TEST_F(HistoryViewTest, ABatchHoldingTheOpenJobClosesItFirstAndEndsEvenWhenARemovalFails)
{
    const QString open = storedJob({"open", utc(2025, 2, 3)});
    const QString broken = storedJob({"broken", utc(2025, 2, 2)});
    const QString other = storedJob({"other", utc(2025, 2, 1)});
    showView();
    const auto job = std::make_shared<FakeJob>(open, false);
    m_main->setCurrentJob(job);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_view->currentItem() && m_view->currentItem()->id == open; }));
    // The folder holds another job's record: its removal fails.
    QFile::remove(folderOf(broken) + "/job.plist");
    ASSERT_TRUE(QFile::copy(folderOf(other) + "/job.plist", folderOf(broken) + "/job.plist"));

    m_settings->general()->setShowDeleteConfirmation(false);
    m_history->setIsSelecting(true);
    m_history->setSelectedItems({open, broken});
    bool closedBeforeDeletion = false;
    QObject::connect(m_main.get(), &Model::Main::currentJobChanged, m_view.get(),
        [&] { closedBeforeDeletion = !m_main->currentJob() && QFileInfo::exists(folderOf(open)); });
    m_view->deleteSelectedButton()->click();
    // Done when the failed one is back, after its turn emptied the selection.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return m_history->selectedItems().isEmpty() && m_history->find(broken) && !QFileInfo::exists(folderOf(open));
    }));
    TestSupport::processPendingEvents();
    EXPECT_FALSE(m_history->isSelecting());
    EXPECT_TRUE(m_asker->asked.isEmpty());
    EXPECT_TRUE(closedBeforeDeletion);
    EXPECT_GE(job->cancelled, 1) << "its work ended before its files went";
    EXPECT_FALSE(QFileInfo::exists(folderOf(open)));
    EXPECT_TRUE(QFileInfo::exists(folderOf(broken)));
    EXPECT_TRUE(m_history->find(broken));
    EXPECT_TRUE(m_history->selectedItems().isEmpty());
}

// The context menu's lines: texts, "-" for dividers, "!" after disabled ones.
QStringList menuLines(const QMenu& menu)
{
    QStringList lines;
    for (QAction* action : menu.actions())
        lines.append(action->isSeparator() ? QStringLiteral("-") : action->text() + (action->isEnabled() ? "" : "!"));
    return lines;
}

QAction* entryOf(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

TEST_F(HistoryViewTest, TheRenameFieldStoresTrimmedNamesAndOnlyEscapeLeavesItUnchanged)
{
    const QString id = storedJob({"Old name", utc(2025, 2, 1)});
    showView();
    const int row = m_view->listModel()->rowOf(id);
    std::unique_ptr<QMenu> menu(m_view->makeContextMenu(row));
    ASSERT_TRUE(menu);
    // No language model is set up, so no title is offered.
    EXPECT_EQ(menuLines(*menu),
        QStringList({"Open", "-", "Show in File Manager", "-", "Copy Transcript", "-", "Rename", "-", "Pin", "-",
            "Delete"}));
    entryOf(*menu, "Rename")->trigger();
    settle();

    const auto field = [&] {
        return qobject_cast<QLineEdit*>(m_view->list()->indexWidget(m_view->listModel()->index(m_view->listModel()->rowOf(id))));
    };
    ASSERT_TRUE(field());
    EXPECT_EQ(field()->placeholderText(), "New name");
    EXPECT_EQ(field()->text(), "Old name");
    EXPECT_TRUE(field()->hasFocus());
    menu.reset(m_view->makeContextMenu(row));
    EXPECT_FALSE(entryOf(*menu, "Rename")->isEnabled()) << "disabled while renaming";

    // A blank name: the red frame, the field stays, and losing the focus
    // does not close it.
    field()->selectAll();
    QTest::keyClicks(field(), "   ");
    QTest::keyClick(field(), Qt::Key_Return);
    settle();
    ASSERT_TRUE(field());
    EXPECT_TRUE(field()->property("invalid").toBool());
    m_view->searchField()->setFocus();
    settle();
    ASSERT_TRUE(field());
    QTest::keyClick(field(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(field());
    EXPECT_EQ(titleOf(*m_history->find(id)), "Old name");

    // Reopened, the frame is clear again; Return stores the trimmed name.
    m_view->rowActions(m_view->listModel()->rowOf(id))->startRename();
    settle();
    ASSERT_TRUE(field());
    EXPECT_FALSE(field()->property("invalid").toBool());
    field()->selectAll();
    QTest::keyClicks(field(), "  Board review  ");
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !field(); }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return titleOf(*m_history->find(id)) == "Board review"; }));
    settle();
    EXPECT_EQ(m_view->listModel()->data(m_view->listModel()->index(m_view->listModel()->rowOf(id)),
                  History::ListModel::titleRole),
        "Board review");
}

TEST_F(HistoryViewTest, TheHoverButtonsAndTheDeleteKeyActOnTheirRow)
{
    const QString first = storedJob({"first", utc(2025, 2, 2)});
    const QString second = storedJob({"second", utc(2025, 2, 1)});
    showView();

    // The right button picks no row: the menu's job is not opened.
    const QRect secondRect
        = m_view->list()->visualRect(m_view->listModel()->index(m_view->listModel()->rowOf(second)));
    QTest::mousePress(m_view->list()->viewport(), Qt::RightButton, {}, secondRect.center());
    QTest::mouseRelease(m_view->list()->viewport(), Qt::RightButton, {}, secondRect.center());
    settle();
    EXPECT_FALSE(m_view->currentItem());
    EXPECT_EQ(m_view->openings(), 0);

    // Pin and Unpin on the hovered row.
    m_view->showHoverActions(m_view->listModel()->rowOf(second));
    ASSERT_TRUE(m_view->hoverActions()->isVisible());
    EXPECT_EQ(m_view->hoverPinButton()->accessibleName(), "Pin");
    EXPECT_EQ(m_view->hoverDeleteButton()->accessibleName(), "Delete");
    m_view->hoverPinButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_history->find(second)->state->isPinned(); }));
    settle();
    m_view->showHoverActions(m_view->listModel()->rowOf(second));
    EXPECT_EQ(m_view->hoverPinButton()->accessibleName(), "Unpin");

    // Delete asks first while the setting says so; cancelled, nothing goes.
    m_view->hoverDeleteButton()->click();
    EXPECT_EQ(m_asker->asked, QStringList{"Do you want to delete?"});
    EXPECT_TRUE(QFileInfo::exists(folderOf(second)));

    // The Delete key on the current row makes the same request.
    m_view->setCurrentItem(m_history->find(first));
    m_view->list()->setFocus();
    m_asker->answers.push_back({true, true});
    QTest::keyClick(m_view->list(), Qt::Key_Delete);
    EXPECT_EQ(m_asker->asked.size(), 2);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !QFileInfo::exists(folderOf(first)); }));
    EXPECT_FALSE(m_settings->general()->showDeleteConfirmation());

    // With the setting off, the hover Delete deletes at once.
    settle();
    m_view->showHoverActions(m_view->listModel()->rowOf(second));
    m_view->hoverDeleteButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !QFileInfo::exists(folderOf(second)); }));
    EXPECT_EQ(m_asker->asked.size(), 2);

    // Selection mode shows no hover buttons.
    settle();
    m_history->setIsSelecting(true);
    m_view->showHoverActions(0);
    EXPECT_FALSE(m_view->hoverActions()->isVisible());
}

using TestSupport::contrast;
using TestSupport::opaqueColours;

using Status = History::ListModel::Status;

// Every symbol a job's state names gets a picture of its own, never the
// blank page that stands for nothing known, in the colour asked for.
class HistoryMarkTest : public ::testing::TestWithParam<const char*> {};

TEST_P(HistoryMarkTest, EveryJobSymbolHasItsOwnPictureInThePalettesColour)
{
    const QString symbol = QString::fromLatin1(GetParam());
    const QPixmap blank = History::ItemDelegate::jobMark(
        QStringLiteral("no.such.symbol"), Qt::black, 18, 1.0, Status::done);
    const QPixmap mark = History::ItemDelegate::jobMark(symbol, Qt::white, 18, 1.0, Status::done);
    ASSERT_FALSE(mark.isNull());
    EXPECT_EQ(mark.size(), QSize(18, 18));
    const QPixmap dark = History::ItemDelegate::jobMark(symbol, Qt::black, 18, 1.0, Status::done);
    if (!symbol.contains(u"ov_logo"))
        EXPECT_NE(dark.toImage(), blank.toImage()) << "a blank page for " << GetParam();
    // On the selection's colour the picture is drawn in the highlighted
    // text's colour; only a warning badge keeps its orange.
    // The orange warning badge at the lower right keeps its own colour.
    const bool warns = symbol.endsWith(u".badge.exclamationmark");
    std::set<QRgb> colours = opaqueColours(mark, warns ? QRect(6, 6, 12, 12) : QRect());
    colours.erase(0xffffff);
    if (!symbol.startsWith(u"meeting."))
        EXPECT_TRUE(colours.empty()) << GetParam() << " has " << colours.size() << " other colours";
    // A badge adds to the plain picture.
    if (const qsizetype badge = symbol.indexOf(u".badge."); badge > 0) {
        QString plain = symbol.left(badge);
        const QPixmap base = History::ItemDelegate::jobMark(plain, Qt::black, 18, 1.0, Status::done);
        EXPECT_NE(dark.toImage(), base.toImage()) << GetParam();
    }
}

INSTANTIATE_TEST_SUITE_P(JobStateSymbols, HistoryMarkTest,
    ::testing::Values("custom.microphone.fill", "custom.microphone.fill.badge.exclamationmark", "waveform",
        "custom.waveform.badge.exclamationmark", "play.rectangle", "custom.play.rectangle.badge.exclamationmark",
        "custom.ov_logo", "custom.ov_logo.badge.exclamationmark", "custom.waveform.badge.arrow.down",
        "custom.play.rectangle.badge.arrow.down", "calendar", "custom.calendar.badge.exclamationmark", "meeting.zoom",
        "meeting.googlemeet", "meeting.webex", "meeting.msteams", "meeting.discord"),
    [](const auto& info) {
        std::string name = info.param;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

TEST_F(HistoryViewTest, ARowMarksAFailedAnInterruptedAndAFinishedJobApart)
{
    const QString finished = storedJob({"finished", utc(2025, 2, 3)});
    rewriteRecord(finished, [](Store::StoredJob& job) { job.isTranscribed = true; });
    const QString interrupted = storedJob({"interrupted", utc(2025, 2, 2)});
    rewriteRecord(interrupted, [](Store::StoredJob& job) { job.isInterrupted = true; });
    const QString failed = storedJob({"failed", utc(2025, 2, 1)});
    showView();

    const History::ListModel& rows = *m_view->listModel();
    const auto statusOf = [&](const QString& id) {
        return Status(rows.index(rows.rowOf(id)).data(History::ListModel::statusRole).toInt());
    };
    EXPECT_EQ(statusOf(finished), Status::done);
    EXPECT_EQ(statusOf(interrupted), Status::interrupted);
    EXPECT_EQ(statusOf(failed), Status::notTranscribed);
    // In words too, for the pointer and for a screen reader.
    const QModelIndex failedRow = rows.index(rows.rowOf(failed));
    EXPECT_TRUE(failedRow.data(Qt::ToolTipRole).toString().endsWith(QStringLiteral("Not transcribed")));
    EXPECT_TRUE(failedRow.data(Qt::AccessibleDescriptionRole).toString().contains(QStringLiteral("Not transcribed")));
    const QString finishedTip = rows.index(rows.rowOf(finished)).data(Qt::ToolTipRole).toString();
    EXPECT_FALSE(finishedTip.contains(QStringLiteral("transcribed")));

    // Three different marks on the same kind of job.
    const auto mark = [](Status status) {
        return History::ItemDelegate::jobMark(QStringLiteral("waveform"), Qt::black, 18, 1.0, status).toImage();
    };
    EXPECT_NE(mark(Status::done), mark(Status::interrupted));
    EXPECT_NE(mark(Status::done), mark(Status::notTranscribed));
    EXPECT_NE(mark(Status::interrupted), mark(Status::notTranscribed));
    // A job never transcribed failed in nothing: its mark is in the row's
    // colour, with the words beside its date.
    EXPECT_FALSE(opaqueColours(
        History::ItemDelegate::jobMark(QStringLiteral("waveform"), Qt::black, 18, 1.0, Status::notTranscribed))
                     .count(0xff3b30));
    EXPECT_TRUE(
        failedRow.data(History::ListModel::subtitleRole).toString().endsWith(QStringLiteral("Not transcribed")));
    EXPECT_FALSE(rows.index(rows.rowOf(finished))
                     .data(History::ListModel::subtitleRole)
                     .toString()
                     .contains(QStringLiteral("transcribed")));
}

TEST_F(HistoryViewTest, RecordingsTitledByTheirTimeStayApartInTheRowsWidth)
{
    const QString first = storedJob({"Recording 2026-12-19 at 01.19.03 PM", utc(2025, 2, 2)});
    const QString second = storedJob({"Recording 2026-12-19 at 01.19.57 PM", utc(2025, 2, 1)});
    showView();
    // The title's room in a row of the sidebar at its narrowest.
    const QFontMetrics metrics(m_view->list()->font());
    const int width = metrics.horizontalAdvance(QStringLiteral("Recording 2026-12-1…"));
    const QString full = titleOf(*m_history->find(first));
    ASSERT_GT(metrics.horizontalAdvance(full), width);
    const QString a = History::ItemDelegate::titleText(full, metrics, width);
    const QString b = History::ItemDelegate::titleText(titleOf(*m_history->find(second)), metrics, width);
    EXPECT_LE(metrics.horizontalAdvance(a), width);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.endsWith(QStringLiteral("03 PM"))) << a.toStdString();
}

TEST_F(HistoryViewTest, MonthHeadersAreDrawnInAReadableGrey)
{
    storedJob({"old", utc(2024, 11, 2)});
    showView();
    const History::ListModel& rows = *m_view->listModel();
    ASSERT_TRUE(rows.isHeader(0));
    const QRect header = m_view->list()->visualRect(rows.index(0));
    const QImage shot = m_view->list()->viewport()->grab(header).toImage();
    const QColor background = m_view->list()->palette().color(QPalette::Base);
    double best = 1.0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x)
            best = std::max(best, contrast(shot.pixelColor(x, y), background));
    }
    EXPECT_GE(best, 4.5);
}

} // namespace
