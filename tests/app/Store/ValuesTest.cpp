/*
 * Checks the stored forms of small model values and the snapshot made from a job record. The
 * category, media kind and location tests compare encoded property list values and expect a
 * DecodingError for malformed ones, while the tag test covers equality and the empty tag. The
 * snapshot test alters a full record, hands it to makeSnapshot with a revision and a folder, then
 * strips the record and does so again.
 */
#include "Store/Files/FilesJobStore.h"
#include "Store/Model/ArtefactLocation.h"
#include "Store/Model/GenericTag.h"
#include "Store/Model/JobCategory.h"
#include "Store/Model/JobMediaKind.h"

#include "Utilities/PropertyList/Decoding.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

using namespace Store;
using PropertyList::DecodingError;
using PropertyList::Value;

namespace {

TEST(JobCategoryTest, StandardIsStoredAsProjectAndOtherTextsFail)
{
    // The stored text differs from the case name. Changing it would leave values already written
    // undecodable.
    EXPECT_EQ(*JobCategory(JobCategory::standard).encode().toString(), QStringLiteral("project"));
    EXPECT_EQ(JobCategory::decode(Value::string(QStringLiteral("project"))), JobCategory::standard);
    EXPECT_EQ(JobCategory::decode(Value::string(QStringLiteral("download"))), JobCategory::download);
    // A try block instead of EXPECT_THROW, because the kind of the error is checked as well as its
    // type.
    try {
        JobCategory::decode(Value::string(QStringLiteral("standard")));
        ADD_FAILURE() << "decoded the case name";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    }
}

TEST(JobMediaKindTest, IsOneKeyOverAnEmptyDictionary)
{
    const Value video = JobMediaKind(JobMediaKind::video).encode();
    EXPECT_EQ(video, Value::dictionary({{QStringLiteral("video"), Value::dictionary()}}));
    EXPECT_EQ(JobMediaKind::decode(video), JobMediaKind::video);

    // Gives the error's text, or a marker if decoding succeeds, so that a wrongly accepted value
    // shows up as a plain string mismatch.
    const auto description = [](const Value& value) {
        try {
            JobMediaKind::decode(value);
        } catch (const DecodingError& error) {
            return error.description();
        }
        return QStringLiteral("<decoded>");
    };
    const QString expected = QStringLiteral("Invalid number of keys found, expected one.");
    // Exactly one key is accepted: two known kinds together fail with the same text as none at
    // all.
    EXPECT_EQ(description(Value::dictionary(
                  {{QStringLiteral("audio"), Value::dictionary()}, {QStringLiteral("video"), Value::dictionary()}})),
        expected);
    EXPECT_EQ(description(Value::dictionary()), expected);
}

TEST(ArtefactLocationTest, IsStartAndEndAndBothAreRequired)
{
    const ArtefactLocation location{1500, 4200};
    EXPECT_EQ(location.encode(),
        Value::dictionary(
            {{QStringLiteral("start"), Value::integer(1500)}, {QStringLiteral("end"), Value::integer(4200)}}));
    EXPECT_EQ(ArtefactLocation::decode(location.encode()), location);
    // A missing "end" is an error; it is not filled in with a default.
    EXPECT_THROW(
        ArtefactLocation::decode(Value::dictionary({{QStringLiteral("start"), Value::integer(1)}})), DecodingError);
}

TEST(GenericTagTest, EqualOnlyWhenEveryFieldIs)
{
    const QUuid id = QUuid::createUuid();
    EXPECT_NE(GenericTag(id, QStringLiteral("Anna"), 0xFF0000FF), GenericTag(id, QStringLiteral("Anna"), 0x00FF00FF));
    EXPECT_EQ(Tag::emptyTag(), Tag::emptyTag());
    // The id is null and the colour is the empty tag's own, so the name alone makes the
    // difference.
    EXPECT_NE(Tag::emptyTag(), GenericTag(QUuid(), QStringLiteral("Anna"), Tag::emptyTag().color()));
    EXPECT_TRUE(Tag::emptyTag().isEmpty());
    EXPECT_TRUE(Tag::emptyTag().id().isNull());
    EXPECT_TRUE(Tag::emptyTag().content().isEmpty());
    EXPECT_EQ(Tag::emptyTag().color(), 0x7F7F7FFFu);
}

class SnapshotTest : public StoreTest { };

TEST_F(SnapshotTest, CarriesTheRecordTheLongestOriginalAndTheOpenedDirectory)
{
    // The record is made for another directory than the folder opened, as with a job that has been
    // moved. The snapshot has to take dir and meta from the folder.
    const JobFolder folder(base() + QStringLiteral("/moved/ABC"));
    StoredJob record = fullRecord(QStringLiteral("/elsewhere/ABC"));
    // A copy, so setting its duration leaves the record alone. first() needs the full record to
    // have at least one original.
    StoredArtefact shorter = record.originals.first();
    shorter.duration = 12.5;
    record.originals.first().duration = 30;
    record.originals.append(shorter);

    const JobSnapshot snapshot = FilesJobStore::makeSnapshot(record, 7, folder);
    EXPECT_EQ(snapshot.id, record.id);
    EXPECT_EQ(snapshot.dir, folder.url());
    EXPECT_EQ(snapshot.meta, QUrl::fromLocalFile(folder.path() + QStringLiteral("/job.plist")));
    EXPECT_EQ(snapshot.category, JobCategory::meeting);
    EXPECT_EQ(snapshot.name, record.name);
    EXPECT_EQ(snapshot.timestamp, record.timestamp);
    EXPECT_EQ(snapshot.modified, record.modified);
    EXPECT_TRUE(snapshot.isTranscoded);
    EXPECT_TRUE(snapshot.isTranscribed);
    EXPECT_TRUE(snapshot.isPinned);
    EXPECT_EQ(snapshot.downloadedURL, record.downloadedURL);
    EXPECT_EQ(snapshot.shareLinkURL, record.shareLinkURL);
    EXPECT_EQ(snapshot.shareLinkExpiry, record.shareLinkExpiry);
    EXPECT_EQ(snapshot.meetingURL, record.meetingURL);
    EXPECT_EQ(snapshot.meetingService, record.meetingService);
    EXPECT_TRUE(snapshot.hasSegments);
    // The longest of 30 and 12.5, neither their sum of 42.5 nor the last one listed.
    EXPECT_EQ(snapshot.duration, 30.0);
    EXPECT_EQ(snapshot.mediaKind, JobMediaKind::audio);
    EXPECT_EQ(snapshot.revision, 7u);

    // When no original has a duration the snapshot has none either, which keeps "unknown" apart
    // from a length of 0.
    for (StoredArtefact& original : record.originals)
        original.duration.reset();
    record.segments.clear();
    const JobSnapshot bare = FilesJobStore::makeSnapshot(record, 8, folder);
    EXPECT_FALSE(bare.duration.has_value());
    EXPECT_FALSE(bare.hasSegments);
}

} // namespace
