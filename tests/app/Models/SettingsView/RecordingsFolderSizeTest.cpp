/*
 * Checks how the recordings folder is measured, worded and opened. The application's folder,
 * "Orvanta", lies inside the folder the user chose, and the tests build small trees in temporary
 * folders to compare the size text with. Measuring runs in the background: an update shows a
 * placeholder first and the result later, so the tests wait for the text to change. One test puts
 * its own measuring function in place of the disk walk to control which of two requests ends
 * first.
 */
#include "Screens/Settings/Models/RecordingsFolderSize.h"

#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Sets only the length and writes no data, so the sizes in the tables need no buffers of that
// size. A failed assertion leaves just this helper: the test is marked failed but its caller goes
// on.
void writeFile(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_TRUE(file.resize(size));
}

// One tree on disk and the size text expected for it. The name becomes part of the test's name, so
// it may hold only letters, digits and underscores.
struct SizeCase {
    const char* name;
    // Files to make under the chosen folder, with their sizes; a size of -1
    // makes a folder.
    std::vector<std::pair<const char*, qint64>> entries;
    const char* size;
};

class FolderSizeTable : public ::testing::TestWithParam<SizeCase> { };

TEST_P(FolderSizeTable, MeasuresTheApplicationsFolderInsideTheChosenOne)
{
    QTemporaryDir chosen;
    for (const auto& [name, size] : GetParam().entries) {
        if (size < 0)
            QDir().mkpath(chosen.filePath(name));
        else
            writeFile(chosen.filePath(name), size);
    }
    RecordingsFolderSize size;
    size.update(chosen.path());
    // Read before the event loop has had a turn, so the placeholder must be set by the update call
    // itself.
    EXPECT_EQ(size.text(), "Calculating...");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return size.text() != "Calculating..."; }));
    EXPECT_EQ(size.text(), GetParam().size);
    EXPECT_EQ(
        RecordingsFolder::folderText(chosen.path(), size.text()), chosen.path() + "/Orvanta (" + GetParam().size + ")");
}

// Sizes are in millions of bytes with one decimal: 40,000 bytes are 0.04 and show as "0.0 MB", and
// 12,345,678,901 bytes stay in MB as "12345.7 MB". In the hidden-files case only 1,500,000 and
// 1,000,000 count, which gives "2.5 MB". A missing folder reads like an empty one, but a plain
// file in its place is reported.
INSTANTIATE_TEST_SUITE_P(Folders, FolderSizeTable,
    ::testing::Values(SizeCase{"one_recording", {{"Orvanta/a.wav", 1500000}}, "1.5 MB"},
        SizeCase{"under_a_tenth", {{"Orvanta/a.wav", 40000}}, "0.0 MB"},
        SizeCase{"hidden_left_out_subfolder_counted",
            {{"Orvanta/a.wav", 1500000}, {"Orvanta/.partial.wav", 9000000}, {"Orvanta/.cache/b.wav", 7000000},
                {"Orvanta/2024/b.wav", 1000000}},
            "2.5 MB"},
        SizeCase{"package_contents_left_out", {{"Orvanta/a.wav", 1500000}, {"Orvanta/talk.ov/audio.wav", 8000000}},
            "1.5 MB"},
        SizeCase{"empty", {{"Orvanta", -1}}, "0.0 MB"}, SizeCase{"missing", {}, "0.0 MB"},
        SizeCase{"a_file_in_its_place", {{"Orvanta", 12}}, "Not a folder"},
        SizeCase{"no_larger_unit", {{"Orvanta/long.wav", 12345678901}}, "12345.7 MB"}),
    [](const auto& info) { return std::string(info.param.name); });

// The row's open button shows a folder whatever the disk holds: the
// application's folder, made when missing, else the nearest folder above it.
TEST(FolderToOpen, IsTheApplicationsFolderMadeWhenMissingOrTheNearestParent)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, qint64>> entries; // as for the sizes; -1 makes a folder
        const char* chosen; // below the temporary folder
        const char* opened;
        bool made;
    };
    // An empty expected path stands for the temporary root itself, the nearest folder left when
    // "Music" is a file.
    const Case cases[] = {
        {"existing", {{"Music/Orvanta", -1}}, "Music", "Music/Orvanta", false},
        {"missing", {{"Music", -1}}, "Music", "Music/Orvanta", true},
        {"missing_with_its_parent", {}, "Music", "Music/Orvanta", true},
        // A file where a folder should be: nothing can be made below it.
        {"blocked", {{"Music", 10}}, "Music", "", false},
        {"blocked_deeper", {{"Music", 10}}, "Music/Sub", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        for (const auto& [path, size] : c.entries) {
            if (size < 0)
                ASSERT_TRUE(QDir().mkpath(root.filePath(QString::fromUtf8(path))));
            else
                writeFile(root.filePath(QString::fromUtf8(path)), size);
        }
        // May create folders as a side effect, so everything the case needs has to be on disk
        // before this call.
        const QString opened = RecordingsFolder::folderToOpen(root.filePath(QString::fromUtf8(c.chosen)));
        const QString expected = QString::fromUtf8(c.opened).isEmpty() ? root.path() : root.filePath(QString::fromUtf8(c.opened));
        EXPECT_EQ(opened, expected);
        EXPECT_TRUE(QFileInfo(opened).isDir());
        // Checks the expected path on disk, and not just the path returned, for the cases where
        // the folder did not exist before.
        if (c.made)
            EXPECT_TRUE(QFileInfo(root.filePath(QString::fromUtf8(c.opened))).isDir());
    }
}

TEST(FolderSize, OnlyLocalAddressesAreMeasured)
{
    // Refused for its scheme, before any question of whether such a folder exists.
    EXPECT_EQ(RecordingsFolder::formattedFolderSize(QUrl("https://example.org/Orvanta")), "Invalid path");
}

TEST(FolderSize, AnUnreadableFolderSaysSo)
{
    // Permission bits do not stop root from reading, so the error could not be provoked.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    QTemporaryDir chosen;
    writeFile(chosen.filePath("Orvanta/a.wav"), 1000);
    // Leaves the owner neither read nor search permission, so the folder exists but cannot be
    // listed.
    QFile::setPermissions(chosen.filePath("Orvanta"), QFile::WriteOwner);
    EXPECT_EQ(RecordingsFolder::formattedFolderSize(QUrl::fromLocalFile(chosen.filePath("Orvanta"))), "Error reading");
    // Restores access so that the temporary folder can delete its contents when it goes out of
    // scope.
    QFile::setPermissions(chosen.filePath("Orvanta"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(FolderSize, TheNewestRequestWinsOverASlowerEarlierWalk)
{
    QTemporaryDir first;
    QTemporaryDir second;
    QSemaphore release;
    // Atomic because the measuring function sets it on a pool thread while the test reads it on
    // its own.
    std::atomic<bool> slowDone = false;
    RecordingsFolderSize size([&](const QUrl& folder) {
        if (folder.toLocalFile().startsWith(first.path())) {
            // Holds the first walk until the test lets it go, which makes the earlier request end
            // last every time, without relying on delays.
            release.acquire();
            slowDone = true;
            return QStringLiteral("old");
        }
        return QStringLiteral("new");
    });
    size.update(first.path());
    size.update(second.path());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return size.text() == "new"; }));
    release.release();
    // Waits for the held walk to end, and the events processed below then deliver whatever it
    // posted. Without both steps the last check could pass before "old" had any chance to replace
    // "new".
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(slowDone);
    TestSupport::processPendingEvents();
    EXPECT_EQ(size.text(), "new");
}

} // namespace
