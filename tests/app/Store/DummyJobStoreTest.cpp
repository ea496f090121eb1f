#include "Store/Dummy/DummyJobStore.h"

#include "Store/Model/GenericTag.h"

#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

using namespace Store;

namespace {

TEST(DummyJobStoreTest, ChangesGoNowhere)
{
    DummyJobStore store;
    store.rename(QStringLiteral("Something else")).waitForFinished();
    store.clearSegments().waitForFinished();
    const LinkableJob job = store.job().result();
    EXPECT_EQ(job.name(), QStringLiteral("Dummy job"));
    EXPECT_EQ(job.id(), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    EXPECT_TRUE(job.segments().isEmpty());
    EXPECT_TRUE(job.originals().isEmpty());
    EXPECT_EQ(job.dir(), DummyJobStore::sampleAddress());
    EXPECT_EQ(store.currentJobSnapshot().result().revision, 0u);
    EXPECT_TRUE(store.artefacts()->originals().isEmpty());
}

TEST(DummyJobStoreTest, ObservingYieldsTheSampleOnceThenEnds)
{
    DummyJobStore store;
    JobSnapshotStream stream = store.observeJobSnapshots();
    const auto first = stream.next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->revision, 0u);
    EXPECT_EQ(first->name, QStringLiteral("Dummy job"));
    EXPECT_FALSE(first->hasSegments);
    EXPECT_FALSE(stream.next().has_value());
}

TEST(DummyJobStoreTest, AnswersAreTheSampleOrWhatWasGiven)
{
    DummyJobStore store;
    const auto merged = store.mergeSegments({}).result();
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->insertedAt, -1);
    EXPECT_EQ(merged->segment.id(), QStringLiteral("id"));
    EXPECT_EQ(merged->segment.end(), 99);
    const auto split = store.splitSegment(merged->segment, 0.05, "a", "b").result();
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->insertedAt, -1);

    const LinkableSegment sample = DummyJobStore::dummySegment();
    EXPECT_EQ(store.updateText(sample, QStringLiteral("x")).result().stored(), sample.stored());
    const GenericTag tag(QUuid::createUuid(), QStringLiteral("Ann"), 3);
    EXPECT_EQ(store.create(tag).result().id(), tag.id());
    // The sample artefact links nowhere.
    EXPECT_FALSE(sample.source().link(TranscodingLink()).has_value());
    EXPECT_EQ(sample.source().duration(), 120.0);
    EXPECT_EQ(sample.source().binary(), DummyJobStore::sampleAddress());
    EXPECT_EQ(sample.source().meta(), DummyJobStore::sampleAddress());
}

} // namespace
