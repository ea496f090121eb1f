#include "Store/Files/FilesJobStore.h"

#include "StoreFixture.h"

#include "Core/Error.h"

#include "TestSupport/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Store;
using Sonari::VoiceLanguage;

namespace {

class JobViewTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        m_store = FilesJobStore::create(JobCategory::standard, {tone(QStringLiteral("Interview.wav"), 1)}, jobsRoot(),
            std::nullopt, {QStringLiteral("base-ggml"), VoiceLanguage::en}, {VoiceLanguage::en, VoiceLanguage::en});
        m_original = m_store->job().result().originals().first();
        m_transcoding = m_store->artefacts()->newTranscoding(*m_original);
    }

    // Rewrites the record with `segments` and `tags` and opens it afresh.
    std::shared_ptr<FilesJobStore> reopenWith(const QList<StoredSegment>& segments, const QList<StoredTag>& tags = {})
    {
        StoredJob record = m_store->job().result().stored();
        record.segments = segments;
        record.tags = tags;
        writeFile(m_store->directory() + QStringLiteral("/job.plist"), record.toData());
        return FilesJobStore::open(m_store->directory());
    }

    static StoredSegment segment(const QString& id, const LinkableArtefact& source)
    {
        return StoredSegment{id, 0, 100, id, std::nullopt, std::nullopt, std::nullopt, source.meta()};
    }

    std::shared_ptr<FilesJobStore> m_store;
    std::optional<LinkableArtefact> m_original;
    std::optional<LinkableArtefact> m_transcoding;
};

TEST_F(JobViewTest, OpeningADirectoryWithoutARecordFails)
{
    const QString empty = jobsRoot() + QStringLiteral("/EMPTY");
    ASSERT_TRUE(QDir().mkpath(empty));
    EXPECT_THROW(FilesJobStore::open(empty), Core::Error);
    writeFile(empty + QStringLiteral("/job.plist"), "garbage");
    EXPECT_THROW(FilesJobStore::open(empty), Core::Error);
}

TEST_F(JobViewTest, SegmentsKeepRecordOrderAndJoinTheirSources)
{
    const auto store
        = reopenWith({segment(QStringLiteral("a"), *m_transcoding), segment(QStringLiteral("b"), *m_original),
            segment(QStringLiteral("c"), *m_transcoding), segment(QStringLiteral("d"), *m_transcoding)});
    const LinkableJob job = store->job().result();
    ASSERT_EQ(job.segments().size(), 4);
    QStringList ids;
    for (const LinkableSegment& s : job.segments())
        ids << s.id();
    EXPECT_EQ(ids, QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(job.segments()[0].source(), *m_transcoding);
    EXPECT_EQ(job.segments()[1].source().metaPath(), m_original->metaPath());
}

TEST_F(JobViewTest, ASegmentWhoseSourceIsGoneIsLeftOutUntilItComesBackAndTheJobChanges)
{
    const auto store
        = reopenWith({segment(QStringLiteral("a"), *m_original), segment(QStringLiteral("b"), *m_transcoding)},
            {StoredTag{QUuid::createUuid(), QStringLiteral("Anna"), 1},
                StoredTag{QUuid::createUuid(), QStringLiteral("Ben"), 2}});
    const QByteArray saved = readFile(m_transcoding->metaPath());
    ASSERT_TRUE(QFile::remove(m_transcoding->metaPath()));

    const LinkableJob without = store->job().result();
    ASSERT_EQ(without.segments().size(), 1);
    EXPECT_EQ(without.segments().first().id(), QStringLiteral("a"));
    EXPECT_EQ(without.stored().segments.size(), 2);
    EXPECT_TRUE(store->currentJobSnapshot().result().hasSegments);
    ASSERT_EQ(without.tags().size(), 2);
    EXPECT_EQ(without.tags()[1].content(), QStringLiteral("Ben"));
    EXPECT_EQ(without.originals().size(), 1);

    writeFile(m_transcoding->metaPath(), saved);
    // The view is built once per revision: the same view until a change.
    EXPECT_EQ(store->job().result().segments().size(), 1);
    store->updateText(without.segments().first(), QStringLiteral("again")).waitForFinished();
    EXPECT_EQ(store->job().result().segments().size(), 2);
    store->flush().waitForFinished();
}

TEST_F(JobViewTest, SegmentsWhoseSourceCannotBeReadAreLoggedOncePerOpenJob)
{
    QList<StoredSegment> segments{segment(QStringLiteral("kept"), *m_original)};
    for (int i = 0; i < 5; ++i)
        segments.append(segment(QStringLiteral("lost%1").arg(i), *m_transcoding));
    const auto store = reopenWith(segments);
    ASSERT_TRUE(QFile::remove(m_transcoding->metaPath()));

    TestSupport::LogCapture log("orvanta.Store.Files");
    const LinkableJob first = store->job().result();
    ASSERT_EQ(first.segments().size(), 1);
    // A change makes the next view a new build.
    store->updateText(first.segments().first(), QStringLiteral("again")).waitForFinished();
    EXPECT_EQ(store->job().result().segments().size(), 1);
    store->flush().waitForFinished();

    const QStringList messages = log.messages();
    ASSERT_EQ(messages.size(), 1) << messages.join(u'\n').toStdString();
    EXPECT_TRUE(messages.first().contains(QStringLiteral("5 segment"))) << messages.first().toStdString();
}

TEST_F(JobViewTest, ACopiedJobWorksInItsOwnDirectory)
{
    const QString copy = base() + QStringLiteral("/elsewhere/copy");
    ASSERT_TRUE(QDir().mkpath(base() + QStringLiteral("/elsewhere")));
    QProcess cp;
    cp.start(QStringLiteral("cp"), {QStringLiteral("-a"), m_store->directory(), copy});
    ASSERT_TRUE(cp.waitForFinished(30000));
    ASSERT_EQ(cp.exitCode(), 0);
    const auto before = snapshotFiles(m_store->directory());

    const auto copied = FilesJobStore::open(copy);
    const JobSnapshot snapshot = copied->currentJobSnapshot().result();
    EXPECT_EQ(snapshot.id, m_store->currentJobSnapshot().result().id);
    EXPECT_EQ(snapshot.dir, QUrl::fromLocalFile(copy + u'/'));
    EXPECT_EQ(snapshot.meta, QUrl::fromLocalFile(copy + QStringLiteral("/job.plist")));
    EXPECT_EQ(copied->folder().recordPath(), copy + QStringLiteral("/job.plist"));

    const LinkableJob job = copied->job().result();
    EXPECT_EQ(job.dir(), QUrl::fromLocalFile(copy + u'/'));
    ASSERT_EQ(job.originals().size(), 1);
    const LinkableArtefact original = job.originals().first();
    EXPECT_TRUE(original.binaryPath().startsWith(copy + u'/'));
    EXPECT_TRUE(original.metaPath().startsWith(copy + u'/'));

    // Changes made through the copy land in the copy.
    const LinkableArtefact transcoding = copied->artefacts()->newTranscoding(original);
    EXPECT_TRUE(transcoding.metaPath().startsWith(copy + u'/'));
    EXPECT_EQ(original.link(LabledLink(QStringLiteral("transcodings"))).size(), 2);
    EXPECT_EQ(snapshotFiles(m_store->directory()), before);
}

} // namespace
