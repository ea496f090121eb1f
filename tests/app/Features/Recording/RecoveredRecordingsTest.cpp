// What the offer of a recording a crash left behind does with each answer:
// Open makes it a recording job and puts it on screen, Show in Folder shows
// it, Close leaves it; only an Open that failed keeps it on offer.

#include "../../Models/Main/MainFakes.h"

#include "Features/Recording/RecoveredRecordings.h"
#include "Features/Recording/Services/FileWriter.h"
#include "Screens/Main/Models/Main.h"
#include "Models/Settings/Settings.h"

#include "TestSupport/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Recording::FileWriter;
using Recording::RecoveredRecordings;

class RecoveredRecordingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_model.setHistory(&m_history);
        m_file = QDir(m_folder.path()).filePath(QStringLiteral("Recording 2026-12-19 at 10.00.00 AM.mp4"));
        for (const QString& path : {m_file, FileWriter::recoveredMarkerPath(m_file)}) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    QTemporaryDir m_folder;
    QString m_file;
    std::unique_ptr<SettingsStore> m_store = SettingsStore::inMemory();
    Settings m_settings{SettingsSection::general, *m_store};
    std::shared_ptr<FakeJobFactory> m_jobs = std::make_shared<FakeJobFactory>();
    Model::Main m_model{nullptr, m_jobs};
    FakeHistory m_history;
    QList<QList<QUrl>> m_revealed;
    RecoveredRecordings m_offer{m_model, m_settings, m_folder.path(),
        [this](const QList<QUrl>& files) { m_revealed.append(files); }};
};

TEST_F(RecoveredRecordingsTest, OpenMakesTheRecordingAJobOnScreenAndOffersItNoMore)
{
    ASSERT_EQ(m_offer.pending(), QStringList{m_file});
    m_offer.open(m_file);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_model.currentJob() != nullptr; }));
    ASSERT_EQ(m_jobs->requests.size(), 1);
    EXPECT_EQ(m_jobs->requests.first().category, Store::JobCategory::recording);
    EXPECT_EQ(m_jobs->requests.first().inputs, QList<QUrl>{QUrl::fromLocalFile(m_file)});
    EXPECT_TRUE(m_offer.pending().isEmpty());
    EXPECT_TRUE(QFile::exists(m_file));
}

// A job that could not be made says why and where the file is, and the
// file is offered again.
TEST_F(RecoveredRecordingsTest, AFailedOpenSaysWhyAndKeepsTheOffer)
{
    for (const auto failure : {FakeJobFactory::Failure::failsLater, FakeJobFactory::Failure::throwsAtOnce}) {
        SCOPED_TRACE(int(failure));
        m_jobs->failure = failure;
        m_model.alert().setVisible(false);
        m_offer.open(m_file);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return m_model.alert().isVisible(); }));
        EXPECT_TRUE(m_model.alert().message().contains(m_file)) << m_model.alert().message().toStdString();
        EXPECT_EQ(m_model.currentJob(), nullptr);
        EXPECT_EQ(m_offer.pending(), QStringList{m_file});
    }
}

// A second recording opened while the first is still on its way to the
// screen, or transcribed there, waits for it and becomes the job on screen
// once the first is done: the first is never left half-done.
TEST_F(RecoveredRecordingsTest, RecordingsOpenedOneAfterAnotherBecomeJobsInTurn)
{
    const QString second = QDir(m_folder.path()).filePath(QStringLiteral("Recording 2026-12-19 at 11.00.00 AM.mp4"));
    for (const QString& path : {second, FileWriter::recoveredMarkerPath(second)}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    m_jobs->working = true;
    m_offer.open(m_file);
    m_offer.open(second);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_model.currentJob() != nullptr; }));
    const Model::ShownJobPtr first = m_model.currentJob();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_jobs->requests.size(), 1);
    EXPECT_EQ(m_model.currentJob(), first);
    EXPECT_TRUE(m_offer.pending().isEmpty()) << "the waiting one is offered no more";

    std::dynamic_pointer_cast<FakeJob>(first)->finish();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_model.currentJob() != first; }));
    ASSERT_EQ(m_jobs->requests.size(), 2);
    EXPECT_EQ(m_jobs->requests.at(1).category, Store::JobCategory::recording);
    EXPECT_EQ(m_jobs->requests.at(1).inputs, QList<QUrl>{QUrl::fromLocalFile(second)});
}

TEST_F(RecoveredRecordingsTest, ShowInFolderAndCloseLeaveTheFileUnoffered)
{
    m_offer.showInFolder(m_file);
    EXPECT_EQ(m_revealed, QList<QList<QUrl>>{{QUrl::fromLocalFile(m_file)}});
    EXPECT_TRUE(m_offer.pending().isEmpty());

    ASSERT_TRUE(QFile(FileWriter::recoveredMarkerPath(m_file)).open(QIODevice::WriteOnly));
    ASSERT_EQ(m_offer.pending(), QStringList{m_file});
    m_offer.dismiss(m_file);
    EXPECT_TRUE(m_offer.pending().isEmpty());
    EXPECT_TRUE(QFile::exists(m_file));
    EXPECT_TRUE(m_jobs->requests.isEmpty());
}

} // namespace
