/*
 * Checks that JobStoreRegistry gives the callers of one job directory the same FilesJobStore for
 * as long as somebody holds it. A real job is made first; the cases then reach its directory again
 * through other spellings, several threads, a store opened by hand or a copy of the folder.
 * Comparing the shared pointers tells one store from two. The last cases cover folders whose
 * record is absent or unreadable, alone and in a listing.
 */
#include "Store/Store/JobStoreRegistry.h"

#include "StoreFixture.h"

#include "Core/Error.h"

#include "TestSupport/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Store;
using Sonari::VoiceLanguage;

namespace {

class JobStoreRegistryTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        const auto created
            = FilesJobStore::create(JobCategory::standard, {tone(QStringLiteral("a.wav"), 1)}, jobsRoot(), std::nullopt,
                {QStringLiteral("base-ggml"), VoiceLanguage::en}, {VoiceLanguage::en, VoiceLanguage::en});
        // Just the path is kept. The pointer that create returned is released at the end of SetUp,
        // so the fixture itself keeps no store of this job alive when a test begins.
        m_dir = created->directory();
    }

    JobStoreRegistry m_registry;
    QString m_dir;
};

TEST_F(JobStoreRegistryTest, HandsOutOneStorePerDirectoryAndReadsTheRecordOnce)
{
    const auto first = m_registry.restore(m_dir);
    // Were the record read again, this would fail.
    writeFile(m_dir + QStringLiteral("/job.plist"), "damaged");
    const auto second = m_registry.restore(m_dir);
    EXPECT_EQ(first, second);
}

TEST_F(JobStoreRegistryTest, HowThePathIsSpelledDoesNotMatter)
{
    const auto store = m_registry.restore(m_dir);
    const QString name = QFileInfo(m_dir).fileName();
    const QString link = base() + QStringLiteral("/shortcut");
    ASSERT_TRUE(QFile::link(m_dir, link));
    for (const QString& spelling : QStringList{m_dir + u'/', jobsRoot() + QStringLiteral("/./") + name,
             jobsRoot() + QStringLiteral("//") + name + QStringLiteral("//"),
             jobsRoot() + QStringLiteral("/../jobs/") + name, link}) {
        EXPECT_EQ(m_registry.restore(spelling), store) << spelling.toStdString();
    }
    const QString relative = QDir::current().relativeFilePath(m_dir);
    EXPECT_EQ(m_registry.restore(relative), store);
}

TEST_F(JobStoreRegistryTest, ConcurrentRestoresMeetInOneStore)
{
    // The eight slots exist before the threads start and the vector is not resized, so every
    // thread writes to a place of its own without a lock. Joining comes before the comparison.
    std::vector<std::shared_ptr<FilesJobStore>> stores(8);
    std::vector<std::thread> threads;
    for (auto& slot : stores)
        threads.emplace_back([&slot, this] { slot = m_registry.restore(m_dir); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& store : stores)
        EXPECT_EQ(store, stores.front());
}

TEST_F(JobStoreRegistryTest, ASecondStoreOfALiveJobGivesWayToTheFirst)
{
    const auto first = m_registry.registerStore(FilesJobStore::open(m_dir));
    const auto second = FilesJobStore::open(m_dir);
    EXPECT_EQ(m_registry.registerStore(second, m_dir + QStringLiteral("/.")), first);
    EXPECT_EQ(m_registry.restore(m_dir), first);
}

// The copy's record carries the same job id, so the registry has to tell stores apart by directory
// and not by id.
TEST_F(JobStoreRegistryTest, ACopyOfAJobDirectoryGetsAStoreOfItsOwn)
{
    const auto original = m_registry.restore(m_dir);
    const QString copy = base() + QStringLiteral("/copy");
    QProcess cp;
    cp.start(QStringLiteral("cp"), {QStringLiteral("-a"), m_dir, copy});
    ASSERT_TRUE(cp.waitForFinished(30000));

    const auto copied = m_registry.restore(copy);
    EXPECT_NE(copied, original);
    EXPECT_EQ(copied->directory(), copy);
    EXPECT_EQ(copied->currentJobSnapshot().result().id, original->currentJobSnapshot().result().id);
    EXPECT_EQ(m_registry.restore(m_dir), original);
    EXPECT_EQ(m_registry.restore(copy), copied);
}

TEST_F(JobStoreRegistryTest, HoldsStoresOnlyWhileSomebodyUsesThem)
{
    // The returned pointer is a temporary that dies at the end of this statement. Were the
    // registry an owner as well, the weak pointer would still be alive.
    std::weak_ptr<FilesJobStore> weak = m_registry.restore(m_dir);
    EXPECT_TRUE(weak.expired());
    const auto reopened = m_registry.restore(m_dir);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->directory(), m_dir);
}

TEST_F(JobStoreRegistryTest, AFailedOpenRegistersNothing)
{
    const QString empty = jobsRoot() + QStringLiteral("/EMPTY");
    ASSERT_TRUE(QDir().mkpath(empty));
    EXPECT_THROW(m_registry.restore(empty), Core::Error);
    // The copied record names the folder it came from, yet the store works in the folder it was
    // opened in.
    QFile::copy(m_dir + QStringLiteral("/job.plist"), empty + QStringLiteral("/job.plist"));
    const auto opened = m_registry.restore(empty);
    EXPECT_EQ(opened->directory(), empty);
}

TEST_F(JobStoreRegistryTest, ListingPassesOverFoldersWithoutAUsableRecordAndLogsEachOnce)
{
    ASSERT_TRUE(QDir().mkpath(jobsRoot() + QStringLiteral("/HALF-MADE")));
    ASSERT_TRUE(QDir().mkpath(jobsRoot() + QStringLiteral("/.creating-IN-PROGRESS")));
    ASSERT_TRUE(QDir().mkpath(jobsRoot() + QStringLiteral("/BROKEN")));
    writeFile(jobsRoot() + QStringLiteral("/BROKEN/job.plist"), "garbage");

    TestSupport::LogCapture log("orvanta.Store.Registry");
    for (int listing = 0; listing < 2; ++listing) {
        const auto stores = m_registry.restoreAll(jobsRoot());
        ASSERT_EQ(stores.size(), 1);
        EXPECT_EQ(stores.first()->directory(), m_dir);
    }
    const QStringList messages = log.messages();
    // Two listings over two unusable folders give 2 messages and not 4. The staging folder is
    // passed over without a message.
    ASSERT_EQ(messages.size(), 2) << messages.join(u'\n').toStdString();
    EXPECT_TRUE(messages.filter(QStringLiteral("HALF-MADE")).size() == 1);
    EXPECT_TRUE(messages.filter(QStringLiteral("BROKEN")).size() == 1);
}

} // namespace
