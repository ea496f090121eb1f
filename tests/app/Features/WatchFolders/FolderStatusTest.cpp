/*
 * Checks how a watched folder is judged from its bookmark: ok, deleted, permissionDenied or
 * unresolvable. The table of cases runs folderStatus over a fake probe, so existence and access
 * are set by hand while the trash rule is the real one. The remaining tests use the process
 * environment and real temporary folders, where a bookmark is also resolved back to a URL.
 */
#include "Models/Settings/WatchFolders/WatchedFolder.h"
#include "Features/WatchFolders/Services/FolderProbe.h"

#include "FakeFolderProbe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

using WatchFolders::Status;
using WatchFolders::TrashFolders;
using WatchFolders::WatchedFolder;

namespace {

const QString dataHome = QStringLiteral("/home/ana/.local/share");

// URL and bookmark come from the same bytes, so the two cannot disagree in these tests.
WatchedFolder bookmarked(const QByteArray& bookmark)
{
    return WatchedFolder::make(QUrl::fromLocalFile(QFile::decodeName(bookmark)), bookmark);
}

struct StatusCase {
    const char* name;
    QByteArray bookmark;
    bool exists;
    bool readable;
    Status expected;
};

// GoogleTest finds this by its argument type and prints the case's name instead of the raw bytes
// of the struct.
void PrintTo(const StatusCase& c, std::ostream* out)
{
    *out << c.name;
}

class FolderStatus : public ::testing::TestWithParam<StatusCase> { };

} // namespace

TEST_P(FolderStatus, FollowsTheFolderOnDisk)
{
    // The trash places are the data folder, two volume roots and the number 1000, which has to
    // match the one in a volume's trash name: .Trash-1000 counts, .Trash-1001 does not.
    FakeFolderProbe probe(TrashFolders{dataHome, {QStringLiteral("/"), QStringLiteral("/media/ana/card")}, 1000});
    const QString path = QFile::decodeName(GetParam().bookmark);
    if (GetParam().exists)
        probe.existing.insert(path);
    if (!GetParam().readable)
        probe.unreadable.insert(path);

    // No using declaration is needed, since folderStatus is found through the namespace of its
    // arguments.
    EXPECT_EQ(folderStatus(bookmarked(GetParam().bookmark), probe), GetParam().expected);
}

// Several rows fix an order of precedence: a missing folder is deleted even when unreadable, and a
// path in the trash is deleted although it exists. A bookmark that is relative, empty or holds a
// NUL byte is unresolvable whatever the probe says. The NUL case passes its length because a plain
// literal would end at that byte.
INSTANTIATE_TEST_SUITE_P(Folders, FolderStatus,
    ::testing::Values(StatusCase{"there", "/home/ana/Inbox", true, true, Status::ok},
        StatusCase{"missing", "/home/ana/Inbox", false, true, Status::deleted},
        // Nothing at the path makes every access check fail too.
        StatusCase{"missing and unreadable", "/home/ana/Inbox", false, false, Status::deleted},
        StatusCase{"in the home trash", "/home/ana/.local/share/Trash/files/x", true, true, Status::deleted},
        StatusCase{"the home trash itself", "/home/ana/.local/share/Trash", true, true, Status::deleted},
        StatusCase{"a folder the user named Trash", "/home/ana/Trash/x", true, true, Status::ok},
        StatusCase{"beside the home trash", "/home/ana/.local/share/Trashcan/x", true, true, Status::ok},
        StatusCase{"in a volume's own trash", "/media/ana/card/.Trash-1000/files/x", true, true, Status::deleted},
        StatusCase{"in another user's volume trash", "/media/ana/card/.Trash-1001/files/x", true, true, Status::ok},
        StatusCase{"in a volume's shared trash", "/media/ana/card/.Trash/1000/files/x", true, true, Status::deleted},
        StatusCase{"through a .Trashes folder", "/Volumes/x/.Trashes/501/y", true, true, Status::deleted},
        StatusCase{"unreadable", "/srv/private", true, false, Status::permissionDenied},
        StatusCase{"relative", "relative/x", true, true, Status::unresolvable},
        StatusCase{"empty", "", true, true, Status::unresolvable},
        StatusCase{"with a NUL byte", QByteArray("/home/ana\0/x", 11), true, true, Status::unresolvable}));

TEST(TrashPlaces, TheHomeTrashFollowsTheDataFolderSetting)
{
    // The environment belongs to the whole process, so the old value is put back at the end. The
    // checks between are EXPECT, which do not leave the test before that happens.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/data/ana");
    EXPECT_EQ(TrashFolders::current().dataHome, QStringLiteral("/data/ana"));
    EXPECT_TRUE(TrashFolders::current().contain(QStringLiteral("/data/ana/Trash/files/x")));
    // A relative setting is ignored, as the base-directory convention says.
    qputenv("XDG_DATA_HOME", "data");
    EXPECT_EQ(TrashFolders::current().dataHome, QDir::homePath() + QStringLiteral("/.local/share"));
    // A null result means the variable was not set, which differs from set but empty, so it is
    // removed again instead of being set to nothing.
    if (saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);
}

TEST(RealFolders, ARemovedFolderReadsAsDeletedAndNoLongerResolves)
{
    QTemporaryDir temp;
    // Canonical, so that no link lies on the path and needsUpdate stays false below.
    const QString path = QDir(temp.path()).canonicalPath() + QStringLiteral("/Inbox");
    ASSERT_TRUE(QDir().mkpath(path));
    const WatchedFolder folder = bookmarked(QFile::encodeName(path));

    EXPECT_EQ(folderStatus(folder), Status::ok);
    const auto resolved = folder.resolveBookmark();
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url, QUrl::fromLocalFile(path));
    EXPECT_FALSE(resolved->needsUpdate);

    ASSERT_TRUE(QDir(path).removeRecursively());
    // The same object gives a new answer after the removal, so the status follows the disk and is
    // not remembered from the first call.
    EXPECT_EQ(folderStatus(folder), Status::deleted);
    EXPECT_FALSE(folder.resolveBookmark());
}

TEST(RealFolders, APathThroughALinkResolvesToItselfAndAsksForAnUpdate)
{
    QTemporaryDir temp;
    const QString root = QDir(temp.path()).canonicalPath();
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/real/Inbox")));
    // The link stands in the middle of the path, not at its end: link/Inbox leads to real/Inbox.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/real"), root + QStringLiteral("/link")));
    const QString path = root + QStringLiteral("/link/Inbox");

    const auto resolved = bookmarked(QFile::encodeName(path)).resolveBookmark();
    ASSERT_TRUE(resolved);
    // The URL keeps the path as it was bookmarked, and only needsUpdate tells that it runs through
    // a link.
    EXPECT_EQ(resolved->url, QUrl::fromLocalFile(path));
    EXPECT_TRUE(resolved->needsUpdate);
}
