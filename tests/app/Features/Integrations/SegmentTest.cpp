#include "Features/Integrations/Utilities/TimestampFormatter.h"
#include "Services/Webhooks/Segment.h"

#include "IntegrationsTesting.h"

#include <gtest/gtest.h>

using IntegrationsTesting::storedSegment;
using Webhooks::DTO::Segment;

namespace {

TEST(TimestampFormatter, WritesMinutesBelowAnHourAndHoursFromOne)
{
    const std::pair<qint64, const char*> cases[] = {
        {0, "0:00"},
        {5000, "0:05"},
        {599'000, "9:59"},
        {3'599'999, "59:59"},
        {3'600'000, "1:00:00"},
        {3'723'000, "1:02:03"},
        {36'000'000, "10:00:00"},
    };
    for (const auto& [milliseconds, expected] : cases)
        EXPECT_EQ(IntegrationsTimestampFormatter::format(milliseconds).toStdString(), expected) << milliseconds;
}

TEST(SegmentRecord, NamesEachSpeakerByTheJobsTagsAndTagsTheRestStably)
{
    const QUuid anna = QUuid::createUuid();
    const QUuid missing = QUuid::createUuid();
    Store::StoredJob job;
    job.tags = {{anna, QStringLiteral("Anna"), 0}, {anna, QStringLiteral("Second Anna"), 0}};
    job.segments = {
        storedSegment(QStringLiteral("s1"), 0, 1000, QStringLiteral("a"), anna, QStringLiteral(""), std::nullopt),
        storedSegment(QStringLiteral("s2"), 1000, 2000, QString(), missing),
        storedSegment(QStringLiteral("s3"), 2000, 3000, QStringLiteral("b"), std::nullopt, std::nullopt,
            QStringLiteral("note")),
    };

    const QList<Segment> segments = Segment::from(job);
    ASSERT_EQ(segments.size(), 3);
    EXPECT_EQ(segments[0].tag, QStringLiteral("Anna"));
    EXPECT_EQ(segments[0].text, QStringLiteral("a"));
    EXPECT_EQ(segments[0].label, QString());
    EXPECT_EQ(segments[1].tag, missing.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(segments[2].tag, QStringLiteral("Unknown"));
    EXPECT_EQ(segments[2].comment, QStringLiteral("note"));
    // The same on every call, so two sends of a job agree.
    EXPECT_EQ(Segment::from(job)[2].tag, segments[2].tag);

    EXPECT_EQ(Segment::plainTranscript(job), QStringLiteral("a\n\n\n\nb"));

    const Exporter::ExportableSegment exportable = segments[0];
    EXPECT_EQ(exportable.startTimeMillis, 0);
    EXPECT_EQ(exportable.endTimeMillis, 1000);
    EXPECT_EQ(exportable.tag, QStringLiteral("Anna"));
}

TEST(SegmentRecord, AJobWithoutSegmentsGivesNothing)
{
    EXPECT_TRUE(Segment::from(Store::StoredJob()).isEmpty());
    EXPECT_EQ(Segment::plainTranscript(Store::StoredJob()), QString());
}

} // namespace
