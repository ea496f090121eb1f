/*
 * Drives the mix sheet with made-up file lengths and a fake job factory: files are dropped on it,
 * aligned, removed or reset, and the mix then either becomes the main model's current job or fails
 * with an alert in the sheet. The tests present the sheet themselves, after set-up, and a file's
 * length has to be in the fixture's table before the file is dropped. Success destroys the sheet,
 * so checks after that go through the main model and the factory. The last test reaches the sheet
 * through its tile in the button row instead.
 */
#include "../BatchTranscribeView/ViewFixture.h"

#include "Models/NewFeatures/LabelManager.h"
#include "Views/Components/Sheet.h"
#include "Screens/Main/Views/BatchTranscribeView/MediaDropArea.h"
#include "Screens/Main/Views/BatchTranscribeView/TrackRowPainting.h"
#include "Screens/Main/Views/ButtonsRow/ButtonsRow.h"
#include "Screens/Main/Views/MultitrackView/MixAndTranscribeView.h"
#include "Screens/Main/Views/MultitrackView/MixRowDelegate.h"

#include "Screens/Main/Models/MixAndTranscribe.h"
#include "Screens/Main/Models/MixFilesModel.h"

#include "TestSupport/WaitUntil.h"

#include <QComboBox>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace {

class MixViewTest : public SheetFixture {
protected:
    void present()
    {
        main.setMixAndTranscribeShown(true);
        // A file missing from the table reads as 0 seconds, not as an empty optional. The lambda
        // looks into the fixture when files are dropped later, so the sheet has to go before the
        // fixture's members do.
        auto reader = [this](const QString& path) -> std::optional<double> { return durations.value(path, 0); };
        sheet = MixAndTranscribeView::present(
            main, *settings, nullptr, std::make_unique<Model::MixAndTranscribe>(main, *settings, reader));
        sheet->resize(640, 420);
        view = sheet->findChild<MixAndTranscribeView*>();
    }

    template <typename T> T* named(const char* name) const { return sheet->findChild<T*>(QString::fromLatin1(name)); }

    // A sheet that closed by itself has already cleared the QPointer, so this deletes one that a
    // test left open.
    void TearDown() override
    {
        if (sheet)
            delete sheet.data();
    }

    // The reader is asked by local path, so the length is stored under that path and not under the
    // URL.
    QUrl recording(const QString& name, double seconds)
    {
        const QUrl url = file(name);
        durations.insert(url.toLocalFile(), seconds);
        return url;
    }

    QHash<QString, double> durations;
    QPointer<Sheet> sheet;
    // A child of the sheet, so it must not be used once the sheet has gone.
    MixAndTranscribeView* view = nullptr;
};

TEST_F(MixViewTest, TwoFilesEnableTheMixAndTheAlignmentMovesTheBars)
{
    present();
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Mix & Transcribe"));
    EXPECT_TRUE(named<QPushButton>("mixAddFilesButton")->isVisibleTo(sheet));
    auto* mixButton = named<QPushButton>("mixAndTranscribeButton");
    EXPECT_FALSE(mixButton->isEnabled());

    const QUrl shortOne = recording(QStringLiteral("alice.wav"), 30);
    dragAndDrop(view->dropArea(), {shortOne});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->mix().urls().size() == 1; }));
    EXPECT_FALSE(mixButton->isEnabled());
    dragAndDrop(view->dropArea(), {recording(QStringLiteral("bob.mp4"), 90)});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->mix().urls().size() == 2; }));
    EXPECT_TRUE(mixButton->isEnabled());

    QAbstractItemModel* rows = view->fileList()->model();
    EXPECT_EQ(rows->index(0, 0).data(Model::MixFilesModel::DelayFractionRole).toDouble(), 0);
    auto* alignment = named<QComboBox>("mixAlignment");
    EXPECT_EQ(alignment->currentText(), QStringLiteral("start"));
    alignment->setCurrentIndex(1);
    EXPECT_TRUE(main.trailingAlignment());
    // Aligned at the finish, the 30 s file waits for the 90 s one: 90 - 30 = 60 s of delay, which
    // is 60 / 90 = 2/3 of the timeline and "1:00" in the tooltip.
    EXPECT_NEAR(rows->index(0, 0).data(Model::MixFilesModel::DelayFractionRole).toDouble(), 2.0 / 3, 1e-9);
    EXPECT_EQ(rows->index(0, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("Delay: 1:00,  Duration: 30s"));
    EXPECT_FALSE(view->fileList()->viewport()->grab().isNull());

    // Reset empties the file list but leaves the alignment at "finish".
    named<QPushButton>("mixResetButton")->click();
    EXPECT_TRUE(view->mix().urls().isEmpty());
    EXPECT_EQ(alignment->currentText(), QStringLiteral("finish"));
    EXPECT_FALSE(mixButton->isEnabled());
}

TEST_F(MixViewTest, TheSheetClosesOnceTheJobIsCurrentAndStaysWhenItFails)
{
    present();
    sheet->show();
    dragAndDrop(view->dropArea(), {recording(QStringLiteral("a.wav"), 10), recording(QStringLiteral("b.wav"), 20)});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->mix().urls().size() == 2; }));

    jobs->failure = FakeJobFactory::Failure::failsLater;
    named<QPushButton>("mixAndTranscribeButton")->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->mix().alert().isVisible(); }));
    EXPECT_EQ(view->mix().alert().message(), QStringLiteral("disk full"));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(main.mixAndTranscribeShown());

    jobs->failure = FakeJobFactory::Failure::none;
    // No files are dropped again: the failed attempt left both in the sheet, and the same button
    // takes a second try.
    named<QPushButton>("mixAndTranscribeButton")->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sheet.isNull(); }));
    ASSERT_TRUE(main.currentJob());
    EXPECT_FALSE(main.mixAndTranscribeShown());
    EXPECT_EQ(jobs->requests.last().inputs.size(), 2);
}

TEST_F(MixViewTest, TheRemoveButtonOfARowRemovesItsFile)
{
    present();
    sheet->show();
    // The click below aims at row 1, so b.wav has to be the second file; the order of the drop
    // matters here.
    dropInOrder(view->dropArea(), {recording(QStringLiteral("a.wav"), 10), recording(QStringLiteral("b.wav"), 20)},
        [&] { return view->mix().urls().size(); });
    QListView* list = view->fileList();
    const QRect row = list->visualRect(list->model()->index(1, 0));
    EXPECT_GT(MixRowDelegate::timelineRect(row).left(), row.left());
    // The row's rectangle is in viewport coordinates, so the click goes to the viewport and not to
    // the list around it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, TrackRowPainting::trailingButtonRect(row).center());
    EXPECT_EQ(view->mix().urls().size(), 1);
    EXPECT_EQ(view->mix().urls().first().fileName(), QStringLiteral("a.wav"));
}

} // namespace

namespace {

TEST_F(MixViewTest, TheMixTileOfTheButtonRowOpensTheSheet)
{
    QWidget window;
    LabelManager labels(*store, QStringLiteral("0.1.0"));
    auto* row = new Views::ButtonsRow(main, *settings, labels, &window);
    const auto open = [&] { return window.findChild<Sheet*>(QStringLiteral("mixAndTranscribeSheet")); };
    auto* tile = row->findChild<QAbstractButton*>(QStringLiteral("MainMixAndTranscribeButton"));
    ASSERT_TRUE(tile);
    tile->click();
    EXPECT_TRUE(main.mixAndTranscribeShown());
    ASSERT_NE(open(), nullptr);
    // The flag falls while the key is handled, but the sheet object goes later, hence the wait.
    // open() searches afresh at each call and so notices the deletion.
    QTest::keyClick(open(), Qt::Key_Escape);
    EXPECT_FALSE(main.mixAndTranscribeShown());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return open() == nullptr; }));
}

} // namespace
