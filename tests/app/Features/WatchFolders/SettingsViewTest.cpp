#include "Features/WatchFolders/Views/SettingsView.h"
#include "Models/Settings/WatchFolders/Settings.h"
#include "Models/Settings/WatchFolders/State.h"
#include "Features/WatchFolders/Views/WatchedFolderRow.h"
#include "Utilities/Persistence/SettingsStore.h"

#include "TestSupport/WaitUntil.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using WatchFolders::WatchedFolder;

namespace {

class WatchFoldersView : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = QDir(temp.path()).canonicalPath();
        view = std::make_unique<WatchFolders::SettingsView>(settings);
        view->resize(600, 500);
        view->show();
    }

    WatchedFolder folder(const QString& name, bool create = true) const
    {
        const QString path = root + u'/' + name;
        if (create)
            QDir().mkpath(path);
        return WatchedFolder::make(QUrl::fromLocalFile(path), QFile::encodeName(path));
    }

    // Lets the page redraw; a replaced folder list goes at once.
    static void settle()
    {
        TestSupport::processPendingEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    template <typename T> T* named(const QString& name) const
    {
        settle();
        return view->findChild<T*>(name);
    }

    QList<WatchFolders::WatchedFolderRow*> rows() const
    {
        settle();
        return view->findChildren<WatchFolders::WatchedFolderRow*>();
    }

    int dividersInFolderList() const
    {
        auto* list = named<QWidget>(QStringLiteral("folderList"));
        int count = 0;
        for (QFrame* frame : list->findChildren<QFrame*>()) {
            if (frame->frameShape() == QFrame::HLine)
                ++count;
        }
        return count;
    }

    QTemporaryDir temp;
    QString root;
    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    WatchFolders::Settings settings{*store};
    std::unique_ptr<WatchFolders::SettingsView> view;
};

} // namespace

TEST_F(WatchFoldersView, TheIndicatorShowsWhileBusyAndFollowsTheQueue)
{
    WatchFolders::State& state = *settings.state();
    auto* indicator = named<QWidget>(QStringLiteral("statusIndicator"));
    EXPECT_FALSE(indicator->isVisible());

    state.setIsBusy(true);
    state.setQueue(
        {QUrl::fromLocalFile(QStringLiteral("/in/b.mp4")), QUrl::fromLocalFile(QStringLiteral("/in/c.mp4"))});
    state.setCurrent(QUrl::fromLocalFile(QStringLiteral("/in/a.mp4")));
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_EQ(named<QLabel>(QStringLiteral("statusTitle"))->text(), QStringLiteral("a.mp4"));
    EXPECT_EQ(named<QLabel>(QStringLiteral("statusDetail"))->text(), QStringLiteral("2 more"));

    named<QToolButton>(QStringLiteral("stopProcessing"))->click();
    EXPECT_TRUE(state.queue().isEmpty());
    EXPECT_EQ(named<QLabel>(QStringLiteral("statusTitle"))->text(), QStringLiteral("Watch Folders Active"));
    EXPECT_EQ(named<QLabel>(QStringLiteral("statusDetail"))->text(), QStringLiteral("0 more"));

    // Switched off: only the indicator remains.
    settings.setIsEnabled(false);
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_FALSE(named<QPushButton>(QStringLiteral("formatMenu"))->isVisible());
    EXPECT_FALSE(named<QToolButton>(QStringLiteral("addFolder"))->isVisible());
}

TEST_F(WatchFoldersView, AnEmptyListOffersToAddAFolderAndRowsAreDividedBetweenThemselves)
{
    EXPECT_EQ(named<QLabel>(QStringLiteral("placeholderText"))->text(), QStringLiteral("No folders are being watched"));
    EXPECT_EQ(named<QPushButton>(QStringLiteral("placeholderAdd"))->text(), QStringLiteral("Add Folder"));
    EXPECT_TRUE(rows().isEmpty());

    settings.addFolder(folder(QStringLiteral("a")));
    EXPECT_EQ(rows().size(), 1);
    EXPECT_EQ(dividersInFolderList(), 0);
    EXPECT_EQ(named<QLabel>(QStringLiteral("placeholderText")), nullptr);

    settings.addFolder(folder(QStringLiteral("b")));
    settings.addFolder(folder(QStringLiteral("c")));
    EXPECT_EQ(rows().size(), 3);
    EXPECT_EQ(dividersInFolderList(), 2);
    view->grab().save(QStringLiteral(SCREENS_DIR "/watch-folders-page.png"));
}

TEST_F(WatchFoldersView, AFormatChosenFromItsGroupIsStoredAndLabelled)
{
    auto* button = named<QPushButton>(QStringLiteral("formatMenu"));
    EXPECT_EQ(button->text(), QStringLiteral("Segments (.txt)"));
    QAction* plainPdf = nullptr;
    for (QAction* group : button->menu()->actions()) {
        if (group->text() != QLatin1String("Plain"))
            continue;
        for (QAction* item : group->menu()->actions()) {
            if (item->text() == QLatin1String(".pdf"))
                plainPdf = item;
        }
    }
    ASSERT_NE(plainPdf, nullptr);
    settings.setSkipExport(true);

    plainPdf->trigger();

    EXPECT_EQ(settings.exportFormat(), QStringLiteral("pdf"));
    EXPECT_EQ(settings.exportType(), QStringLiteral("plain"));
    EXPECT_FALSE(settings.skipExport());
    EXPECT_EQ(button->text(), QStringLiteral("Plain (.pdf)"));
}

TEST_F(WatchFoldersView, RowsShowTheFoldersHealthAndAtMostTwoLinesOfError)
{
    WatchedFolder gone = folder(QStringLiteral("gone"), false);
    settings.addFolder(gone);
    WatchedFolder failing = folder(QStringLiteral("failing"));
    settings.addFolder(failing);
    settings.updateFolder(
        failing, std::optional<QString>(QString(QStringLiteral("The model is missing. ")).repeated(40)));

    const auto shown = rows();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(0)->findChild<QLabel*>(QStringLiteral("statusSymbol"))->toolTip(),
        QStringLiteral("Directory has been deleted"));
    EXPECT_TRUE(shown.at(1)->findChild<QLabel*>(QStringLiteral("statusSymbol"))->toolTip().isEmpty());
    auto* error = shown.at(1)->findChild<QLabel*>(QStringLiteral("folderError"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("Error: The model is missing.")));
    EXPECT_LE(error->height(), error->fontMetrics().lineSpacing() * 2 + 2);
    EXPECT_EQ(shown.at(1)->findChild<QLabel*>(QStringLiteral("folderName"))->text(), QStringLiteral("failing"));

    // The row's switch watches the folder or not.
    QCheckBox* watch = nullptr;
    for (QCheckBox* box : shown.at(1)->findChildren<QCheckBox*>()) {
        if (box->accessibleName() == QLatin1String("Watch failing"))
            watch = box;
    }
    ASSERT_NE(watch, nullptr);
    EXPECT_TRUE(watch->isChecked());
    watch->click();
    EXPECT_FALSE(settings.folders().at(1).isActive);
}
