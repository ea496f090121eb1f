/*
 * Tests the batch transcription sheet through its widgets, from adding files and choosing a format
 * to running, cancelling, removing and closing, and then the message box that settles file name
 * conflicts. The fixture gives the batch replacement services: each duration is fixed, and a job
 * stays unfinished until the test completes its promise, so the controls can be checked in the
 * middle of a run. Files join the batch asynchronously, so the tests wait for the expected count
 * before they use the rows. A shared flag on the main model and the sheet's lifetime follow each
 * other, which the closing tests check from both sides.
 */
#include "ViewFixture.h"

#include "Views/Components/Sheet.h"
#include "Screens/Main/Views/BatchTranscribeView/BatchFileRowDelegate.h"
#include "Screens/Main/Views/BatchTranscribeView/BatchTranscribeView.h"
#include "Screens/Main/Views/BatchTranscribeView/MediaDropArea.h"
#include "Screens/Main/Views/BatchTranscribeView/MessageBoxConflictAsker.h"
#include "Screens/Main/Views/BatchTranscribeView/TrackRowPainting.h"
#include "Screens/Main/Views/DnDViews/DropZoneOverlay.h"

#include "Screens/Main/Models/BatchFilesModel.h"
#include "Screens/Main/Models/BatchTranscribe.h"
#include "Models/TrascribeJob/TranscribeJob.h"

#include "TestSupport/WaitUntil.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

using Model::BatchTranscribe;

class BatchViewTest : public SheetFixture {
protected:
    // The sheet over a batch whose jobs wait until the test answers them.
    BatchTranscribeView* present()
    {
        BatchTranscribe::Services services;
        services.makeJob = [this](const QUrl&, ::Settings&) {
            // Only the latest promise is kept. Replacing one that has not finished cancels its
            // future, so a test should end one job before another is asked for.
            pending = std::make_unique<QPromise<std::shared_ptr<Model::TranscribeJob>>>();
            pending->start();
            return pending->future();
        };
        // Every file lasts 61 seconds, which the rows show as 01:01.
        services.readDuration = [](const QString&) { return std::optional<double>(61); };
        main.setBatchTranscribeShown(true);
        sheet = BatchTranscribeView::present(
            main, *settings, nullptr, std::make_unique<BatchTranscribe>(main, *settings, services));
        sheet->resize(600, 420);
        view = sheet->findChild<BatchTranscribeView*>();
        return view;
    }

    // Searches below the sheet, so present() has to be called first.
    template <typename T> T* named(const char* name) const { return sheet->findChild<T*>(QString::fromLatin1(name)); }

    void TearDown() override
    {
        // A sheet that was closed may already have deleted itself, in which case the pointer is
        // null and there is nothing left to do.
        if (sheet)
            delete sheet.data();
    }

    // Becomes null when the sheet is deleted. The plain view pointer beside it does not, so it
    // must not be used after the sheet has gone.
    QPointer<Sheet> sheet;
    BatchTranscribeView* view = nullptr;
    std::unique_ptr<QPromise<std::shared_ptr<Model::TranscribeJob>>> pending;
};

TEST_F(BatchViewTest, ANewWindowInvitesFilesAndLabelsTheFormatMenu)
{
    present();
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Batch Transcribe"));
    // Asks whether the button would show along with the sheet, so the answer does not depend on
    // the sheet being on screen.
    EXPECT_TRUE(named<QPushButton>("batchAddFilesButton")->isVisibleTo(sheet));
    EXPECT_FALSE(named<QPushButton>("batchTranscribeButton")->isEnabled());
    EXPECT_TRUE(named<QCheckBox>("batchExportToggle")->isChecked());
    auto* menu = named<QToolButton>("batchFormatMenu");
    EXPECT_TRUE(menu->text().startsWith(QStringLiteral("Plain (.txt)")));

    // Segments > .json, then Subtitles > .srt.
    const QList<QAction*> submenus = menu->menu()->actions();
    // The entries below are picked by position: index 5 under Segments is .json and index 0 under
    // Subtitles is .srt. Reordering the menu means changing these numbers.
    ASSERT_EQ(submenus.size(), 3);
    EXPECT_EQ(submenus.at(1)->text(), QStringLiteral("Segments"));
    submenus.at(1)->menu()->actions().at(5)->trigger();
    EXPECT_TRUE(menu->text().startsWith(QStringLiteral("Segments (.json)")));
    submenus.at(2)->menu()->actions().at(0)->trigger();
    EXPECT_TRUE(menu->text().startsWith(QStringLiteral("Subtitles (.srt)")));

    named<QCheckBox>("batchExportToggle")->click();
    // The box says whether to export and the batch stores the opposite, so clearing the tick turns
    // skipExport() on.
    EXPECT_TRUE(view->batch().skipExport());
}

TEST_F(BatchViewTest, AHoveringDragBlursTheListAndADropListsTheFile)
{
    present();
    MediaDropArea* area = view->dropArea();
    const QUrl talk = file(QStringLiteral("talk.wav"));
    // The last argument leaves the drag hovering over the area without a drop.
    dragAndDrop(area, {talk}, false);
    EXPECT_TRUE(area->isDragTargeted());
    EXPECT_TRUE(area->dropZone()->isVisible());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return area->currentBlurRadius() == MediaDropArea::blurRadius; }));

    dragAndDrop(area, {talk, QUrl(QStringLiteral("https://example.com/a.mp3"))});
    EXPECT_FALSE(area->dropZone()->isVisible());
    // Two URLs give one row: the web address is turned away and raises the alert, while the local
    // file beside it is still listed.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->fileList()->model()->rowCount() == 1; }));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return area->currentBlurRadius() == 0; }));
    EXPECT_TRUE(view->batch().alert().isVisible());
    EXPECT_EQ(view->fileList()->model()->index(0, 0).data().toString(), QStringLiteral("talk.wav"));
    EXPECT_TRUE(named<QPushButton>("batchTranscribeButton")->isEnabled());
    EXPECT_TRUE(named<QPushButton>("batchAddMoreFilesButton")->isVisibleTo(sheet));
}

TEST_F(BatchViewTest, ControlsFollowTheRunAndCancelWaitsForItsEnd)
{
    present();
    sheet->show();
    dragAndDrop(view->dropArea(), {file(QStringLiteral("a.wav")), file(QStringLiteral("b.wav"))});
    // The files have to be in the batch before the click, because the button is disabled while the
    // list is empty.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->batch().urls().size() == 2; }));
    named<QPushButton>("batchTranscribeButton")->click();

    auto* transcribe = named<QPushButton>("batchTranscribeButton");
    auto* cancel = named<QAbstractButton>("batchCancelButton");
    auto* selector = named<QToolButton>("batchFormatMenu");
    // The two buttons take turns, and the controls that would change the batch are locked for as
    // long as it runs.
    EXPECT_FALSE(transcribe->isVisible());
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_FALSE(named<QPushButton>("batchResetButton")->isEnabled());
    EXPECT_FALSE(named<QCheckBox>("batchExportToggle")->isEnabled());
    EXPECT_FALSE(selector->isEnabled());
    // The cast relies on the selector having an opacity effect installed, which dims it to half
    // while it is disabled.
    EXPECT_DOUBLE_EQ(static_cast<QGraphicsOpacityEffect*>(selector->graphicsEffect())->opacity(), 0.5);
    EXPECT_FALSE(named<QPushButton>("batchAddMoreFilesButton")->isVisible());

    cancel->click();
    EXPECT_TRUE(transcribe->isVisible());
    // Cancelling swaps the buttons back at once, but the job is still pending. Enabling this one
    // now would allow a second run to start over the first.
    EXPECT_FALSE(transcribe->isEnabled()) << "the run has not ended yet";
    EXPECT_TRUE(selector->isEnabled());

    // Ends the held job with a failure. The promise must be finished as well as given the
    // exception, and the error is reported even though the run was cancelled.
    pending->setException(std::make_exception_ptr(Core::Error(QStringLiteral("disk full"))));
    pending->finish();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return transcribe->isEnabled(); }));
    EXPECT_EQ(view->batch().alert().message(), QStringLiteral("Unexpected error: disk full."));
    EXPECT_TRUE(named<QPushButton>("batchResetButton")->isEnabled());
}

TEST_F(BatchViewTest, RowsShowTheirFilesAndTheRemoveButtonRemovesOne)
{
    present();
    sheet->show();
    // Row numbers matter below, so the files go in one after the other with the help of the count;
    // dropped together they could join in either order.
    dropInOrder(view->dropArea(), {file(QStringLiteral("one.wav")), file(QStringLiteral("two.mp4"))},
        [&] { return view->batch().urls().size(); });
    QListView* list = view->fileList();
    const QModelIndex first = list->model()->index(0, 0);
    EXPECT_EQ(first.data(Model::BatchFilesModel::DurationTextRole).toString(), QStringLiteral("01:01"));
    EXPECT_EQ(
        list->model()->index(1, 0).data(Model::BatchFilesModel::IconRole).toString(), QStringLiteral("play.rectangle"));
    // The rows are painted (a grab runs the delegate over every row).
    EXPECT_FALSE(list->viewport()->grab().isNull());

    // The remove button is an area of the painted row and not a widget, so its rectangle comes
    // from the painting helper and the click goes to the viewport.
    const QRect button = TrackRowPainting::trailingButtonRect(list->visualRect(first));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
    EXPECT_EQ(view->batch().urls().size(), 1);
    EXPECT_EQ(view->batch().urls().first().fileName(), QStringLiteral("two.mp4"));
}

TEST_F(BatchViewTest, ItemsHandedOverArriveWhenTheSheetOpensAndClosingClearsTheFlag)
{
    const QList<QUrl> items{
        file(QStringLiteral("a.wav")), file(QStringLiteral("b.wav")), file(QStringLiteral("c.wav"))};
    // Called before there is a sheet, so the items wait in the main model. Opening the sheet moves
    // them into the batch and empties droppedItems().
    main.openBatchTranscribeView(items);
    present();
    sheet->show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->batch().urls().size() == 3; }));
    // The items of one hand-over join in the order their durations are read.
    QList<QUrl> arrived = view->batch().urls();
    // Sorting makes the arrival order irrelevant; items is already written in sorted order, so the
    // two lists can be compared directly.
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, items);
    EXPECT_TRUE(main.droppedItems().isEmpty());
    EXPECT_TRUE(main.batchTranscribeShown());

    QTest::keyClick(sheet, Qt::Key_Escape);
    // The flag is off as soon as the key is handled, whereas the sheet is deleted later from the
    // event loop and has to be waited for.
    EXPECT_FALSE(main.batchTranscribeShown());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return sheet.isNull(); }));
}

TEST(MessageBoxConflictAsker, AsksOnceAndOnlyOverwriteOverwrites)
{
    EXPECT_EQ(MessageBoxConflictAsker::informativeText(QStringLiteral("talk.txt")),
        QStringLiteral("A file named 'talk.txt' already exists in this location. What would you like to do?"));
    struct Case {
        const char* press; // a button's text, or nothing for Escape
        BatchTranscribe::FileConflictResolution expected;
    };
    // Escape counts as a skip, so dismissing the box leaves the existing file alone.
    const Case cases[] = {{"Overwrite", BatchTranscribe::FileConflictResolution::overwrite},
        {"Skip", BatchTranscribe::FileConflictResolution::skip},
        {nullptr, BatchTranscribe::FileConflictResolution::skip}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press ? c.press : "Escape");
        MessageBoxConflictAsker asker(nullptr);
        QString shownText;
        // ask() blocks until the box is answered, so the answer is queued beforehand and runs
        // inside the box's own event loop.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            shownText = box->text();
            if (!c.press) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            // The text of a case must match a button exactly, since without a click the box stays
            // open and ask() does not return.
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == QString::fromLatin1(c.press))
                    button->click();
            }
        });
        EXPECT_EQ(asker.ask(QUrl::fromLocalFile(QStringLiteral("/tmp/<b>talk</b>.txt"))), c.expected);
        // The main text is a fixed heading, so the file name and its markup do not appear in it.
        EXPECT_EQ(shownText, QStringLiteral("File Already Exists"));
    }
}

} // namespace

namespace {

TEST_F(BatchViewTest, TheSheetFollowsTheInterfaceModelsFlag)
{
    // This test does not call present(), so the fixture's sheet stays null. The sheets are
    // children of this window, and the last one goes with it.
    QWidget window;
    BatchTranscribeView::presentWhileShown(main, *settings, &window);
    // Looks the sheet up afresh each time, because every turn of the flag makes a new one and a
    // kept pointer would outlive the old.
    const auto open = [&] { return window.findChild<Sheet*>(QStringLiteral("batchTranscribeSheet")); };
    EXPECT_EQ(open(), nullptr);
    main.setBatchTranscribeShown(true);
    ASSERT_NE(open(), nullptr);
    EXPECT_TRUE(open()->isVisible());
    main.setBatchTranscribeShown(false);
    // Opening is immediate, but closing deletes the sheet later, so its absence is waited for
    // before the flag is turned on again.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return open() == nullptr; }));

    // Closed by the user, it turns the flag off; the next turn opens a new one.
    main.setBatchTranscribeShown(true);
    ASSERT_NE(open(), nullptr);
    QTest::keyClick(open(), Qt::Key_Escape);
    EXPECT_FALSE(main.batchTranscribeShown());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return open() == nullptr; }));
    main.setBatchTranscribeShown(true);
    EXPECT_NE(open(), nullptr);
}

} // namespace
