#include "Features/WatchFolders/Models/SettingsPage.h"
#include "Models/Settings/WatchFolders/Settings.h"
#include "Models/Settings/WatchFolders/State.h"
#include "Utilities/Persistence/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Page = WatchFolders::SettingsPage;
using Tint = Page::RowLook::Tint;
using WatchFolders::Status;

TEST(WatchFoldersPage, TheIndicatorNamesTheFileInWorkOrCountsTheQueue)
{
    struct Case {
        QString current;
        int queued;
        QString title;
        QString detail;
    };
    const QList<Case> cases{
        {QStringLiteral("/media/in/a.mp4"), 2, QStringLiteral("a.mp4"), QStringLiteral("2 more")},
        {QString(), 1, QStringLiteral("Queue: 1 file"), QStringLiteral("1 more")},
        {QString(), 2, QStringLiteral("Queue: 2 files"), QStringLiteral("2 more")},
        {QString(), 0, QStringLiteral("Watch Folders Active"), QStringLiteral("0 more")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        WatchFolders::State state;
        QList<QUrl> queue;
        for (int i = 0; i < c.queued; ++i)
            queue.append(QUrl::fromLocalFile(QStringLiteral("/media/in/q%1.mp4").arg(i)));
        state.setQueue(queue);
        state.setCurrent(c.current.isEmpty() ? QUrl() : QUrl::fromLocalFile(c.current));
        EXPECT_EQ(Page::statusTitle(state), c.title);
        EXPECT_EQ(Page::statusDetail(state), c.detail);
    }
}

TEST(WatchFoldersPage, StoppingEmptiesTheQueueAndForgetsTheFileButNotTheWork)
{
    WatchFolders::State state;
    state.setIsBusy(true);
    state.setQueue({QUrl::fromLocalFile(QStringLiteral("/in/b.mp4"))});
    state.setCurrent(QUrl::fromLocalFile(QStringLiteral("/in/a.mp4")));

    Page::stopProcessing(state);

    EXPECT_TRUE(state.queue().isEmpty());
    EXPECT_TRUE(state.current().isEmpty());
    EXPECT_TRUE(state.isBusy());
    EXPECT_EQ(Page::statusTitle(state), QStringLiteral("Watch Folders Active"));
}

TEST(WatchFoldersPage, AFormatChoiceStoresItsGroupAndTheLabelFollows)
{
    auto store = SettingsStore::inMemory();
    WatchFolders::Settings settings(*store);
    EXPECT_EQ(Page::menuLabel(settings.exportType(), settings.exportFormat()), QStringLiteral("Segments (.txt)"));
    settings.setSkipExport(true);

    const Page::FormatGroup& plain = Page::formatGroups().at(0);
    Page::chooseFormat(settings, plain, QStringLiteral("pdf"));

    EXPECT_EQ(settings.exportFormat(), QStringLiteral("pdf"));
    EXPECT_EQ(settings.exportType(), QStringLiteral("plain"));
    EXPECT_FALSE(settings.skipExport());
    EXPECT_EQ(Page::menuLabel(settings.exportType(), settings.exportFormat()), QStringLiteral("Plain (.pdf)"));
    // Values no group offers together are shown as stored.
    EXPECT_EQ(
        Page::menuLabel(QStringLiteral("SUBTITLES"), QStringLiteral("docx")), QStringLiteral("Subtitles (.docx)"));
    EXPECT_EQ(Page::itemLabel(QStringLiteral("srt")), QStringLiteral(".srt"));

    QStringList titles;
    for (const Page::FormatGroup& group : Page::formatGroups()) {
        titles.append(group.title);
        EXPECT_FALSE(group.formats.contains(QStringLiteral("docx")));
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Plain"), QStringLiteral("Segments"), QStringLiteral("Subtitles")}));
}

TEST(WatchFoldersPage, EachStatusHasItsSymbolTintAndTooltip)
{
    struct Case {
        Status status;
        bool isActive;
        const char* symbol;
        Tint tint;
        const char* tooltip;
    };
    const QList<Case> cases{
        {Status::ok, true, "folder", Tint::accent, ""},
        {Status::ok, false, "folder", Tint::secondary, ""},
        {Status::deleted, true, "exclamationmark.triangle.fill", Tint::warning, "Directory has been deleted"},
        {Status::permissionDenied, true, "lock.fill", Tint::warning, "Permission denied - check folder access"},
        {Status::unresolvable, false, "exclamationmark.triangle.fill", Tint::warning, "Unable to access folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        const Page::RowLook look = Page::rowLook(c.status, c.isActive);
        EXPECT_EQ(look.symbol, QString::fromLatin1(c.symbol));
        EXPECT_EQ(look.tint, c.tint);
        EXPECT_EQ(look.tooltip, QString::fromLatin1(c.tooltip));
    }
}

TEST(WatchFoldersPage, ARowNamesTheFolderItsBookmarkLeadsToElseItsStoredAddress)
{
    QTemporaryDir temp;
    const QString path = QDir(temp.path()).canonicalPath() + QStringLiteral("/Field Recordings");
    ASSERT_TRUE(QDir().mkpath(path));
    const auto folder = WatchFolders::WatchedFolder::make(QUrl::fromLocalFile(path), QFile::encodeName(path));
    EXPECT_EQ(Page::rowText(folder).name, QStringLiteral("Field Recordings"));
    EXPECT_EQ(Page::rowText(folder).path, path);

    auto lost = folder;
    lost.url = QUrl::fromLocalFile(QStringLiteral("/Volumes/Card/Clips"));
    lost.bookmark = QByteArrayLiteral("not a path");
    EXPECT_EQ(Page::rowText(lost).name, QStringLiteral("Clips"));
    EXPECT_EQ(Page::rowText(lost).path, QStringLiteral("/Volumes/Card/Clips"));
}
