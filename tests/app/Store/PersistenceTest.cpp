#include "EditingFixture.h"

#include "Store/Store/JobStoreRegistry.h"

#include "Core/Error.h"

#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Store;

namespace {

// ---- opening ----

struct BrokenFolder {
    const char* name;
    // What "job.plist" holds; nothing at all when null.
    const char* record;
};

void PrintTo(const BrokenFolder& folder, std::ostream* os)
{
    *os << folder.name;
}

class BrokenFolderTest : public StoreTest, public ::testing::WithParamInterface<BrokenFolder> { };

TEST_P(BrokenFolderTest, OpeningFailsAndLeavesNoStore)
{
    const QString folder = jobsRoot() + QStringLiteral("/BROKEN");
    ASSERT_TRUE(QDir().mkpath(folder));
    if (GetParam().record)
        writeFile(folder + QStringLiteral("/job.plist"), GetParam().record);
    const auto before = snapshotFiles(folder);

    EXPECT_THROW(FilesJobStore::open(folder), Core::Error);
    JobStoreRegistry registry;
    EXPECT_THROW(registry.restore(folder), Core::Error);
    EXPECT_EQ(snapshotFiles(folder), before) << "opening wrote into the folder";
}

INSTANTIATE_TEST_SUITE_P(Folders, BrokenFolderTest,
    ::testing::Values(BrokenFolder{"no record", nullptr}, BrokenFolder{"not a property list", "garbage"},
        BrokenFolder{"a list, not a record", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
        BrokenFolder{"a record without its directory",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>id</key><string>X</string></dict></plist>"}));

TEST_F(StoreTest, ARecordLargerThanAnyJobIsRefusedUnread)
{
    const QString folder = jobsRoot() + QStringLiteral("/HUGE");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile record(folder + QStringLiteral("/job.plist"));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write("bplist00");
    // A gigabyte that takes no room on disk.
    ASSERT_TRUE(record.resize(qint64(1) << 30));
    record.close();

    try {
        FilesJobStore::open(folder);
        ADD_FAILURE() << "opened";
    } catch (const Core::Error& error) {
        EXPECT_TRUE(error.userMessage().contains(QStringLiteral("larger than 64 MB"))) << error.what();
    }
}

// ---- writing ----

using PersistenceTest = EditingTest;

TEST_F(PersistenceTest, TenEditsDuringABlockedWriteCostOneFurtherWriteWithTheTenth)
{
    reopenWith({segment(QStringLiteral("a"), 0, 1000)});
    m_writer.block();
    await(m_store->updateText(linkable(QStringLiteral("a")), QStringLiteral("edit 0")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_writer.started() == 1; }));

    // Each edit completes although the disk is held up.
    for (int i = 1; i <= 10; ++i)
        await(m_store->updateText(linkable(QStringLiteral("a")), QStringLiteral("edit %1").arg(i)));
    EXPECT_EQ(record().segments.first().content, QStringLiteral("edit 10"));
    EXPECT_EQ(m_writer.started(), 1);

    m_writer.release();
    await(m_store->flush());
    const QList<QByteArray> written = m_writer.written();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(StoredJob::fromData(written[0]).segments.first().content, QStringLiteral("edit 0"));
    EXPECT_EQ(StoredJob::fromData(written[1]).segments.first().content, QStringLiteral("edit 10"));
    EXPECT_EQ(onDisk().segments.first().content, QStringLiteral("edit 10"));
}

TEST_F(PersistenceTest, TheProcessCanWaitForTheLastWriteOfAStoreNobodyHolds)
{
    reopenWith({segment(QStringLiteral("a"), 0, 1000)});
    m_writer.block();
    await(m_store->updateText(linkable(QStringLiteral("a")), QStringLiteral("edited")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_writer.started() == 1; }));
    m_store.reset();

    EXPECT_FALSE(FilesJobStore::waitForPendingWrites(std::chrono::milliseconds(50)));
    m_writer.release();
    EXPECT_TRUE(FilesJobStore::waitForPendingWrites(std::chrono::seconds(30)));
    EXPECT_EQ(onDisk().segments.first().content, QStringLiteral("edited"));
}

TEST_F(PersistenceTest, AChangeThatWaitsReturnsOnlyAfterAWriteOfItsRevision)
{
    reopenWith({segment(QStringLiteral("a"), 0, 1000)});
    m_writer.block();
    await(m_store->updateText(linkable(QStringLiteral("a")), QStringLiteral("edited")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_writer.started() == 1; }));

    QFuture<void> renamed = m_store->rename(QStringLiteral("Renamed"));
    settle();
    EXPECT_FALSE(renamed.isFinished());
    m_writer.release();
    await(renamed);
    // The write that let it go is one that holds the name.
    ASSERT_EQ(m_writer.written().size(), 2);
    EXPECT_EQ(StoredJob::fromData(m_writer.written().last()).name, QStringLiteral("Renamed"));
}

TEST_F(PersistenceTest, WritesReplaceTheRecordWhole)
{
    reopenWith({segment(QStringLiteral("a"), 0, 1000)});
    await(m_store->updateText(linkable(QStringLiteral("a")), QStringLiteral("edited")));
    await(m_store->flush());
    EXPECT_EQ(onDisk(), record());
    const QStringList leftovers
        = QDir(m_dir).entryList({QStringLiteral(".job.plist*")}, QDir::Files | QDir::Hidden | QDir::System);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(u' ').toStdString();
}

TEST_F(PersistenceTest, OpeningRemovesWhatKilledRecordWritesLeftBehind)
{
    reopenWith({segment(QStringLiteral("a"), 0, 1000)});
    await(m_store->flush());
    m_store.reset();
    // A complete record that was never renamed into place, and one cut short.
    writeFile(m_dir + QStringLiteral("/.job.plist.Ab12Cd"), readFile(m_dir + QStringLiteral("/job.plist")));
    writeFile(m_dir + QStringLiteral("/.job.plist.x9Y8z7"), "bplist0");
    // Not the record writer's.
    writeFile(m_dir + QStringLiteral("/.job.plist.notes"), "mine");
    writeFile(m_dir + QStringLiteral("/.or_1_m4a.plist.Ab12Cd"), "metadata in progress");

    const auto reopened = FilesJobStore::open(m_dir);
    const QStringList hidden
        = QDir(m_dir).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    EXPECT_EQ(hidden, QStringList({".job.plist.notes", ".or_1_m4a.plist.Ab12Cd"}));
    EXPECT_EQ(reopened->job().result().stored().segments.size(), 1);
}

TEST_F(PersistenceTest, AKilledWriteLeavesThePreviousRecordReadable)
{
    reopenWith({segment(QStringLiteral("a"), 0, 1000)});
    await(m_store->updateText(linkable(QStringLiteral("a")), QStringLiteral("saved")));
    await(m_store->flush());

    m_writer.setMode(FakeWriter::Mode::dieHalfWay);
    await(m_store->updateText(linkable(QStringLiteral("a")), QStringLiteral("lost in the crash")));
    EXPECT_THROW(await(m_store->flush()), Core::Error);

    // What a restart finds: the record as the last whole write left it.
    const auto reopened = FilesJobStore::open(m_dir);
    EXPECT_EQ(reopened->job().result().stored().segments.first().content, QStringLiteral("saved"));
}

TEST_F(PersistenceTest, PendingEditsAreWrittenAfterTheLastUserLetsGo)
{
    reopenWith({segment(QStringLiteral("a"), 0, 1000)});
    m_writer.block();
    await(m_store->updateText(linkable(QStringLiteral("a")), QStringLiteral("first")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_writer.started() == 1; }));
    await(m_store->updateText(linkable(QStringLiteral("a")), QStringLiteral("last")));

    std::weak_ptr<FilesJobStore> weak = m_store;
    m_store.reset();
    EXPECT_FALSE(weak.expired()) << "the store ended with a write pending";
    m_writer.release();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return weak.expired(); }));
    EXPECT_EQ(m_writer.written().size(), 2);
    EXPECT_EQ(onDisk().segments.first().content, QStringLiteral("last"));
}

TEST_F(PersistenceTest, QuittingWritesWhatTheLastFailedWriteLeftInMemory)
{
    reopenWith({segment(QStringLiteral("a"), 0, 1000)});
    JobStoreRegistry registry;
    ASSERT_EQ(registry.registerStore(m_store), m_store);
    m_writer.setMode(FakeWriter::Mode::refuse);
    await(m_store->updateText(linkable(QStringLiteral("a")), QStringLiteral("unsaved")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_store->currentJobSnapshot().result().writeError.has_value(); }));

    m_writer.setMode(FakeWriter::Mode::write);
    registry.flushAll();
    EXPECT_EQ(onDisk().segments.first().content, QStringLiteral("unsaved"));
    EXPECT_FALSE(m_store->currentJobSnapshot().result().writeError.has_value());
}

// ---- failed writes ----

TEST_F(PersistenceTest, ARefusedWriteFailsTheRenameAndKeepsTheEditsUntilAWriteSucceeds)
{
    reopenWith({segment(QStringLiteral("a"), 0, 1000)});
    SnapshotLog log(m_store->observeJobSnapshots());
    m_writer.setMode(FakeWriter::Mode::refuse);

    try {
        await(m_store->rename(QStringLiteral("Interview")));
        ADD_FAILURE() << "the rename reported success";
    } catch (const Core::Error& error) {
        EXPECT_TRUE(error.userMessage().contains(QStringLiteral("Read-only file system")));
    }
    EXPECT_THROW(await(m_store->updatePinnedState(true)), Core::Error);
    // Edits keep working in memory; the failed rename is taken back.
    const LinkableSegment edited = await(m_store->updateText(linkable(QStringLiteral("a")), QStringLiteral("kept")));
    EXPECT_EQ(edited.content(), QStringLiteral("kept"));
    EXPECT_NE(record().name, QStringLiteral("Interview"));
    EXPECT_FALSE(record().isPinned);
    EXPECT_EQ(record().segments.first().content, QStringLiteral("kept"));

    // The failure is there for observers to show.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !log.received().empty() && log.last().writeError.has_value(); }));
    EXPECT_TRUE(log.last().writeError->contains(QStringLiteral("Read-only file system")));
    EXPECT_TRUE(m_store->currentJobSnapshot().result().writeError.has_value());
    EXPECT_NE(onDisk().name, QStringLiteral("Interview"));

    // Writable again: the next change writes everything and clears it.
    m_writer.setMode(FakeWriter::Mode::write);
    await(m_store->updateText(linkable(QStringLiteral("a")), QStringLiteral("saved at last")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !log.last().writeError.has_value(); }));
    EXPECT_FALSE(m_store->currentJobSnapshot().result().writeError.has_value());
    // A write of the earlier edits, queued while refused, may be the one
    // that cleared the error; the last edit follows it.
    await(m_store->flush());
    const StoredJob disk = onDisk();
    EXPECT_NE(disk.name, QStringLiteral("Interview"));
    EXPECT_FALSE(disk.isPinned);
    EXPECT_EQ(disk.segments.first().content, QStringLiteral("saved at last"));
    await(m_store->rename(QStringLiteral("Final")));
    EXPECT_EQ(onDisk().name, QStringLiteral("Final"));
}

// The write under way when the flush was asked began before it: its failure
// is not the flush's own try.
TEST_F(PersistenceTest, AFlushAskedDuringAWriteThatFailsWritesOnceMore)
{
    reopenWith({segment(QStringLiteral("a"), 0, 1000)});
    m_writer.block();
    m_writer.setMode(FakeWriter::Mode::refuseOnce);
    await(m_store->updateText(linkable(QStringLiteral("a")), QStringLiteral("edited")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_writer.started() == 1; }));
    QFuture<void> flushed = m_store->flush();
    settle();
    m_writer.release();

    EXPECT_NO_THROW(await(flushed));
    EXPECT_EQ(m_writer.started(), 2);
    EXPECT_EQ(onDisk().segments.first().content, QStringLiteral("edited"));
    EXPECT_FALSE(m_store->currentJobSnapshot().result().writeError.has_value());
}

TEST_F(PersistenceTest, ARealFileSystemFailureReachesTheWaitingCaller)
{
    // Where the record goes stands a folder: the rename into place fails for
    // any user, root included.
    auto store = FilesJobStore::open(m_dir);
    m_store.reset();
    const QString record = m_dir + QStringLiteral("/job.plist");
    ASSERT_TRUE(QFile::remove(record));
    ASSERT_TRUE(QDir().mkpath(record + QStringLiteral("/occupied")));

    EXPECT_THROW(await(store->rename(QStringLiteral("Nowhere"))), Core::Error);
    EXPECT_TRUE(store->currentJobSnapshot().result().writeError.has_value());

    ASSERT_TRUE(QDir(record).removeRecursively());
    // The flush puts the record back, without the rename that failed.
    await(store->flush());
    ASSERT_TRUE(QFileInfo(record).isFile());
    EXPECT_NE(onDisk().name, QStringLiteral("Nowhere"));
    EXPECT_FALSE(store->currentJobSnapshot().result().writeError.has_value());
}

// ---- snapshots ----

TEST_F(PersistenceTest, ANewObserverGetsTheCurrentSnapshotAtOnce)
{
    SnapshotLog first(m_store->observeJobSnapshots());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return first.received().size() == 1; }));
    EXPECT_EQ(first.last().revision, 1u);
    EXPECT_EQ(first.last().id, m_store->id());
    EXPECT_FALSE(first.last().hasSegments);

    await(m_store->addSegment(0, 1000, QStringLiteral("hello"), *m_original));
    SnapshotLog second(m_store->observeJobSnapshots());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !second.received().empty(); }));
    EXPECT_EQ(second.received().front().revision, 2u);
    EXPECT_TRUE(second.received().front().hasSegments);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return first.last().revision == 2u; }));
}

TEST_F(PersistenceTest, ARenamePublishesOnlyAfterItsWrite)
{
    SnapshotLog log(m_store->observeJobSnapshots());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.received().size() == 1; }));
    m_writer.block();

    QFuture<void> renamed = m_store->rename(QStringLiteral("After the write"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_writer.started() == 1; }));
    settle();
    EXPECT_EQ(log.received().size(), 1u);
    EXPECT_FALSE(renamed.isFinished());

    m_writer.release();
    await(renamed);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.received().size() == 2; }));
    EXPECT_EQ(log.last().name, QStringLiteral("After the write"));
    EXPECT_EQ(log.last().revision, 2u);
}

TEST_F(PersistenceTest, ASlowObserverReceivesOnlyTheNewestSnapshot)
{
    reopenWith({segment(QStringLiteral("a"), 0, 1000)});
    JobSnapshotStream stream = m_store->observeJobSnapshots();
    settle();
    for (const char* text : {"one", "two", "three"})
        await(m_store->updateText(linkable(QStringLiteral("a")), QString::fromLatin1(text)));

    EXPECT_EQ(stream.next()->revision, 4u);
    await(m_store->updateText(linkable(QStringLiteral("a")), QStringLiteral("four")));
    EXPECT_EQ(stream.next()->revision, 5u);
    stream.cancel();
    EXPECT_FALSE(stream.next().has_value());
}

TEST_F(PersistenceTest, ObserversAreToldWhenTheStoreEnds)
{
    SnapshotLog log(m_store->observeJobSnapshots());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.received().size() == 1; }));
    m_store.reset();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return log.ended(); }));
}

// ---- the job view ----

TEST_F(PersistenceTest, TheJobViewIsBuiltOncePerRevision)
{
    reopenWith({segment(QStringLiteral("a"), 0, 1000)});
    ASSERT_EQ(m_store->job().result().segments().size(), 1);
    // A view read again without a change is the one built before: the
    // source's metadata is not read again.
    const QByteArray meta = readFile(m_original->metaPath());
    ASSERT_TRUE(QFile::remove(m_original->metaPath()));
    EXPECT_EQ(m_store->job().result().segments().size(), 1);

    await(m_store->rename(QStringLiteral("Changed")));
    EXPECT_TRUE(m_store->job().result().segments().isEmpty());
    EXPECT_TRUE(m_store->currentJobSnapshot().result().hasSegments);
    writeFile(m_original->metaPath(), meta);
}

} // namespace
