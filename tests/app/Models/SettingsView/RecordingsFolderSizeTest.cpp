#include "Models/SettingsView/RecordingsFolderSize.h"

#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>

namespace {

void writeFile(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_TRUE(file.resize(size));
}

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
    EXPECT_EQ(size.text(), "Calculating...");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return size.text() != "Calculating..."; }));
    EXPECT_EQ(size.text(), GetParam().size);
    EXPECT_EQ(
        RecordingsFolder::folderText(chosen.path(), size.text()), chosen.path() + "/Orvanta (" + GetParam().size + ")");
}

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

TEST(FolderSize, OnlyLocalAddressesAreMeasured)
{
    EXPECT_EQ(RecordingsFolder::formattedFolderSize(QUrl("https://example.org/Orvanta")), "Invalid path");
}

TEST(FolderSize, AnUnreadableFolderSaysSo)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    QTemporaryDir chosen;
    writeFile(chosen.filePath("Orvanta/a.wav"), 1000);
    QFile::setPermissions(chosen.filePath("Orvanta"), QFile::WriteOwner);
    EXPECT_EQ(RecordingsFolder::formattedFolderSize(QUrl::fromLocalFile(chosen.filePath("Orvanta"))), "Error reading");
    QFile::setPermissions(chosen.filePath("Orvanta"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(FolderSize, TheNewestRequestWinsOverASlowerEarlierWalk)
{
    QTemporaryDir first;
    QTemporaryDir second;
    QSemaphore release;
    std::atomic<bool> slowDone = false;
    RecordingsFolderSize size([&](const QUrl& folder) {
        if (folder.toLocalFile().startsWith(first.path())) {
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
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(slowDone);
    TestSupport::processPendingEvents();
    EXPECT_EQ(size.text(), "new");
}

} // namespace
