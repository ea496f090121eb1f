#include "Brelin/ModelStorage.h"
#include "Brelin/AnyDownloader.h"
#include "Brelin/NoOpDownloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Storage = Brelin::ModelStorage;

namespace {

class ModelStorageTest : public ::testing::Test {
protected:
    void SetUp() override { Storage::setApplicationSupportDirectory(m_support.filePath("support")); }
    void TearDown() override { Storage::setApplicationSupportDirectory({}); }

    QTemporaryDir m_support;
};

TEST_F(ModelStorageTest, TheModelsFolderIsCreatedInTheSupportFolderOnFirstUse)
{
    const QString expected = m_support.filePath("support/Sonari");
    EXPECT_FALSE(QFileInfo::exists(expected));
    EXPECT_EQ(Storage::modelsDirectory(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(Storage::path("base-ggml.en.bin"), expected + "/base-ggml.en.bin");
}

TEST_F(ModelStorageTest, ExistsAndRemoveWorkOnNamesInTheFolder)
{
    EXPECT_FALSE(Storage::exists("model.bin"));
    EXPECT_NO_THROW(Storage::remove("model.bin")) << "removing what is not there succeeds";
    QFile file(Storage::path("model.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(Storage::exists("model.bin"));
    Storage::remove("model.bin");
    EXPECT_FALSE(Storage::exists("model.bin"));
}

TEST_F(ModelStorageTest, NamesThatWouldLeaveTheFolderAreRefused)
{
    // A file beside the models folder that a crafted name would reach.
    QFile outside(m_support.filePath("support/keep.bin"));
    QDir().mkpath(m_support.filePath("support"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    for (const QString name : {QString(), QString("."), QString(".."), QString("../keep.bin"), QString("a/b.bin")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(Storage::exists(name));
        EXPECT_THROW(Storage::remove(name), Storage::Error);
        EXPECT_THROW(Storage::path(name), Storage::Error);
    }
    EXPECT_TRUE(QFile::exists(m_support.filePath("support/keep.bin")));
}

TEST(ModelStorageUnset, WithoutASupportFolderNothingIsFoundAndChangesFail)
{
    Storage::setApplicationSupportDirectory({});
    EXPECT_THROW(Storage::modelsDirectory(), Storage::Error);
    EXPECT_FALSE(Storage::exists("model.bin"));
    EXPECT_THROW(Storage::remove("model.bin"), Storage::Error);
}

class QuietDownloader final : public Brelin::Downloader {
public:
    void start(Core::Channel<Brelin::DownloadUpdate> updates) override { updates.finish(); }
    void cancel() override { }
    bool reportsProgress() const override { return false; }
};

TEST(Downloaders, TheNoOpDownloaderReportsCompletionAtOnce)
{
    Brelin::AnyDownloader downloader{Brelin::NoOpDownloader()};
    EXPECT_TRUE(downloader.reportsProgress());
    Core::Channel<Brelin::DownloadUpdate> updates;
    downloader.start(updates);
    EXPECT_EQ(updates.next(), Brelin::DownloadUpdate::progress(1.0));
    EXPECT_EQ(updates.next(), Brelin::DownloadUpdate::success());
    EXPECT_EQ(updates.next(), std::nullopt);
    EXPECT_FALSE(Brelin::AnyDownloader(QuietDownloader()).reportsProgress());
}

} // namespace
