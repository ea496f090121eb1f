/*
 * Pins down the stored form of a job record: what is written, what other property list readers see
 * in it, and how older or damaged records are read. Most tests begin with the fixture's full
 * record, encode it to a value tree, change one entry through edited() and decode the result. The
 * table of legacy cases runs through one parameterised test, which either expects a DecodingError
 * or checks the job twice, before and after a trip through bytes. The expected model names rest on
 * the fake catalogue that the fixture installs, so these suites derive from StoreTest.
 */
#include "Store/Model/StoredJob.h"

#include "Utilities/Ggml/GgmlVariants.h"
#include "Utilities/PropertyList/Decoding.h"
#include "Utilities/PropertyList/PropertyList.h"

#include "StoreFixture.h"

#include <QJsonArray>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace Store;
using PropertyList::DecodingError;
using PropertyList::Value;
using Sonari::VoiceLanguage;

namespace {

// `value` with the entry at `path` ("segments.0.id") replaced, or removed
// when `replacement` is nothing.
Value edited(const Value& value, QStringList path, const std::optional<Value>& replacement)
{
    // `path` is this call's own copy, so taking its head leaves the caller's list whole. From here
    // on, an empty `path` means that `head` is the entry to change.
    const QString head = path.takeFirst();
    if (const auto* entries = value.toDictionary()) {
        Value::Dictionary copy;
        for (const Value::Entry& entry : *entries) {
            if (entry.key != head)
                copy.push_back(entry);
            else if (!path.isEmpty())
                copy.push_back({entry.key, edited(entry.value, path, replacement)});
            else if (replacement)
                copy.push_back({entry.key, *replacement});
        }
        // A key that is not there yet is appended, but only as the last step of the path. The
        // "futureField" case relies on this.
        if (path.isEmpty() && replacement && !value.find(head))
            copy.push_back({head, *replacement});
        return Value::dictionary(std::move(copy));
    }
    // Whatever is not a dictionary has to be an array here, and `head` an index within it. A path
    // that ends at an array element needs a replacement, because elements can be exchanged but not
    // removed.
    Value::Array copy = *value.toArray();
    const std::size_t index = head.toUInt();
    if (!path.isEmpty())
        copy[index] = edited(copy[index], path, replacement);
    else
        copy[index] = *replacement;
    return Value::array(std::move(copy));
}

// The last part of this path doubles as the job's id, which fullRecord() takes from the folder
// name. The folder itself is never created; the records only mention it.
const QString kDir = QStringLiteral("/jobs/1B4E28BA-2FA1-11D2-883F-0016D3CCA427");

Value baseRecord()
{
    return StoreTest::fullRecord(kDir).encode();
}

class StoredJobTest : public StoreTest { };

TEST_F(StoredJobTest, WrittenAndReadBackEqual)
{
    const StoredJob record = fullRecord(kDir);
    const QByteArray bytes = record.toData();
    // "bplist00" is the signature of a binary property list, so this fixes the format that
    // toData() writes as well as the round trip.
    EXPECT_TRUE(bytes.startsWith("bplist00"));
    EXPECT_EQ(StoredJob::fromData(bytes), record);
}

// Goes through the four combinations of the two flags. A flag that is false leaves its key out,
// and the round trip shows that a missing key reads as false again.
TEST_F(StoredJobTest, TheRunMarksAreWrittenOnlyWhileSetSoOtherRecordsKeepTheirForm)
{
    for (const bool transcribing : {false, true}) {
        for (const bool interrupted : {false, true}) {
            StoredJob record = fullRecord(kDir);
            record.isTranscribing = transcribing;
            record.isInterrupted = interrupted;
            const Value encoded = record.encode();
            EXPECT_EQ(encoded.find(u"isTranscribing") != nullptr, transcribing);
            EXPECT_EQ(encoded.find(u"isInterrupted") != nullptr, interrupted);
            EXPECT_EQ(StoredJob::fromData(record.toData()), record);
        }
    }
}

TEST_F(StoredJobTest, OtherReadersSeeTheSameKeys)
{
    const QString path = base() + QStringLiteral("/job.plist");
    writeFile(path, fullRecord(kDir).toData());
    const QJsonObject read = readWithPython(path);

    // QJsonObject returns its keys sorted, so the list is alphabetical and says nothing about the
    // order in the file. The two run marks are missing from it because fullRecord() leaves them
    // unset.
    EXPECT_EQ(QStringList(read.keys()),
        QStringList({"category", "dir", "downloadedURL", "id", "inputs", "isPinned", "isTranscoded", "isTranscribed",
            "language", "meetingService", "meetingURL", "meta", "modified", "name", "originals", "segments",
            "shareLinkExpiry", "shareLinkURL", "tags", "timestamp", "voiceModel"}));
    EXPECT_EQ(read["id"].toString(), QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"));
    // URLs are stored as a dictionary with the text under "relative", not as a plain string.
    EXPECT_EQ(read["dir"].toObject()["relative"].toString(), QUrl::fromLocalFile(kDir + u'/').toString());
    // Python prints microseconds, so the stored .123 seconds appear as .123000.
    EXPECT_EQ(read["timestamp"].toString(), QStringLiteral("2024-03-05T06:07:08.123000"));
    EXPECT_EQ(read["category"].toString(), QStringLiteral("meeting"));
    EXPECT_EQ(read["voiceModel"].toObject()["variant"].toString(), QStringLiteral("large-v3-turbo-ggml"));
    EXPECT_EQ(read["voiceModel"].toObject()["lang"].toString(), QStringLiteral("German"));
    EXPECT_EQ(read["language"].toObject()["requested"].toString(), QStringLiteral("Auto"));
    // Compared as a double because the colour does not fit the int that toInt() returns.
    EXPECT_EQ(read["tags"].toArray()[0].toObject()["color"].toDouble(), double(0xFF8800FFu));
    const QJsonObject first = read["segments"].toArray()[0].toObject();
    EXPECT_EQ(first["tag"].toString(), QStringLiteral("5A2B3C4D-0000-4000-8000-00000000ABCD"));
    const QJsonObject second = read["segments"].toArray()[1].toObject();
    // An absent tag or comment has no key at all, whereas the empty label is still written as
    // empty text.
    EXPECT_FALSE(second.contains(QStringLiteral("tag")));
    EXPECT_EQ(second["label"].toString(), QString());
    EXPECT_FALSE(second.contains(QStringLiteral("comment")));
    const QJsonObject original = read["originals"].toArray()[0].toObject();
    EXPECT_EQ(original["duration"].toDouble(), 30.25);
    EXPECT_EQ(original["location"].toObject()["end"].toInt(), 4200);

    // And libplist's own tool takes it apart and puts it back as XML, which
    // reads as the same record (XML dates carry whole seconds only).
    StoredJob wholeSeconds = fullRecord(kDir);
    // Takes off exactly the milliseconds that fullRecord() sets, for instance 06:07:08.123 becomes
    // 06:07:08. The share link expiry already falls on a whole second and needs no change.
    wholeSeconds.timestamp = wholeSeconds.timestamp.addMSecs(-123);
    wholeSeconds.modified = wholeSeconds.modified.addMSecs(-456);
    writeFile(path, wholeSeconds.toData());
    const QString xmlPath = base() + QStringLiteral("/job.xml");
    QProcess plistutil;
    plistutil.start(QStringLiteral("plistutil"), {QStringLiteral("-i"), path, QStringLiteral("-o"), xmlPath});
    // These are fatal checks, since without the tool's output there is nothing to compare below.
    ASSERT_TRUE(plistutil.waitForFinished(30000));
    ASSERT_EQ(plistutil.exitCode(), 0) << plistutil.readAllStandardError().toStdString();
    const QByteArray xml = readFile(xmlPath);
    ASSERT_TRUE(xml.startsWith("<?xml"));
    EXPECT_EQ(StoredJob::fromData(xml), wholeSeconds);
}

TEST_F(StoredJobTest, AnXmlRecordWrittenByHandReads)
{
    // The record leaves out "id", "modified", "name" and "isPinned", and its segment has no tag,
    // label or comment. It must read all the same, which shows that these keys are optional.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>dir</key><dict><key>relative</key><string>file:///jobs/ABC/</string></dict>
  <key>meta</key><dict><key>relative</key><string>file:///jobs/ABC/job.plist</string></dict>
  <key>timestamp</key><date>2023-11-02T10:00:00Z</date>
  <key>category</key><string>recording</string>
  <key>inputs</key><array/>
  <key>originals</key><array/>
  <key>isTranscoded</key><false/>
  <key>isTranscribed</key><true/>
  <key>voiceModel</key><dict><key>variant</key><string>base-ggml</string><key>lang</key><string>French</string></dict>
  <key>language</key><dict><key>requested</key><string>French</string><key>detected</key><string>French</string></dict>
  <key>segments</key><array>
    <dict>
      <key>id</key><string>S1</string><key>start</key><integer>0</integer><key>end</key><integer>900</integer>
      <key>content</key><string>Bonjour</string>
      <key>source</key><dict><key>relative</key><string>file:///jobs/ABC/tc_X_wav.plist</string></dict>
    </dict>
  </array>
  <key>tags</key><array/>
</dict>
</plist>)";
    const StoredJob job = StoredJob::fromData(xml);
    EXPECT_EQ(job.id, QStringLiteral("ABC"));
    // Without "modified", the creation time of 10:00 UTC stands in for it.
    EXPECT_EQ(job.modified, QDateTime(QDate(2023, 11, 2), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(job.category, JobCategory::recording);
    EXPECT_EQ(job.voiceModel.lang, VoiceLanguage::fr);
    // Fatal, because first() on an empty list is not allowed.
    ASSERT_EQ(job.segments.size(), 1);
    EXPECT_EQ(job.segments.first().content, QStringLiteral("Bonjour"));
    EXPECT_FALSE(job.isPinned);
}

// One older or damaged form of a record and what reading it gives.
struct LegacyCase {
    const char* name;
    // A function rather than a finished value, so the record is built when the test runs and not
    // while the table of cases is being set up.
    std::function<Value()> record;
    // Checks the record read; unset when reading must fail.
    std::function<void(const StoredJob&)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// LegacyCase. It makes a failing case show its name instead of raw bytes.
void PrintTo(const LegacyCase& c, std::ostream* os)
{
    *os << c.name;
}

class LegacyRecordTest : public StoreTest, public ::testing::WithParamInterface<LegacyCase> { };

TEST_P(LegacyRecordTest, ReadsAsTheFormatSays)
{
    const LegacyCase& c = GetParam();
    const Value record = c.record();
    // An empty `check`, written {} in the table, marks a record that must be refused.
    if (!c.check) {
        EXPECT_THROW(StoredJob::decode(record), DecodingError);
        return;
    }
    c.check(StoredJob::decode(record));
    // Read twice through a binary file: the form read is the form kept.
    const StoredJob once = StoredJob::decode(record);
    // The second pass catches a value that is understood on reading but not written in a form that
    // reads the same, such as a fallback lost in encode().
    c.check(StoredJob::fromData(once.toData()));
}

// Both helpers return a function that makes a fresh full record and edits it on each call, so
// cases cannot affect one another. `path` is captured by value because the argument is gone by the
// time the test runs.
const auto remove = [](QStringList path) { return [path] { return edited(baseRecord(), path, std::nullopt); }; };
const auto replace
    = [](QStringList path, Value value) { return [path, value] { return edited(baseRecord(), path, value); }; };

// Each case changes one entry of the full record. The outcomes differ by key and by kind of
// damage: a missing "isPinned" reads as false but text there fails, and text in "modified" falls
// back while a wrong type in "shareLinkExpiry" fails. An empty voice model dictionary is accepted,
// a missing one is not. Anyone loosening or tightening the decoder should expect to touch these
// cases.
INSTANTIATE_TEST_SUITE_P(OlderForms, LegacyRecordTest,
    ::testing::Values(
        LegacyCase {"no id: the directory's name", remove({"id"}),
            [](const StoredJob& job) { EXPECT_EQ(job.id, QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427")); }},
        LegacyCase {"no modified: the creation time", remove({"modified"}),
            [](const StoredJob& job) { EXPECT_EQ(job.modified, job.timestamp); }},
        LegacyCase {"modified as text: the creation time",
            replace({"modified"}, Value::string(QStringLiteral("2024-03-05 06:07"))),
            [](const StoredJob& job) { EXPECT_EQ(job.modified, job.timestamp); }},
        LegacyCase {"no isPinned: not pinned", remove({"isPinned"}),
            [](const StoredJob& job) {
                EXPECT_FALSE(job.isPinned);
                // The key is written even when the value is false, so a record that lacked it
                // gains it on the next save.
                EXPECT_NE(job.encode().find(u"isPinned"), nullptr);
            }},
        LegacyCase {"isPinned as text fails", replace({"isPinned"}, Value::string(QStringLiteral("yes"))), {}},
        LegacyCase {"whisper variant dictionary: its model id",
            replace({"voiceModel", "variant"}, GgmlVariants(GgmlVariants::largeV3_turbo).encode()),
            [](const StoredJob& job) {
                // The older dictionary form is turned into the plain model id on reading, and the
                // next line shows that only the id is written back.
                EXPECT_EQ(job.voiceModel.variant, QStringLiteral("large-v3-turbo-ggml"));
                EXPECT_EQ(*job.encode().find(u"voiceModel")->find(u"variant")->toString(),
                    QStringLiteral("large-v3-turbo-ggml"));
            }},
        LegacyCase {"variant not offered here: kept, used as the shipped model",
            replace({"voiceModel", "variant"}, Value::string(QStringLiteral("custom-0b9f"))),
            [](const StoredJob& job) {
                // The stored name survives so that saving does not lose it; only resolvedVariant()
                // swaps in "tiny-ggml", the model the fake catalogue reports as bundled.
                EXPECT_EQ(job.voiceModel.variant, QStringLiteral("custom-0b9f"));
                EXPECT_EQ(job.voiceModel.resolvedVariant(), QStringLiteral("tiny-ggml"));
            }},
        LegacyCase {"variant offered here: used as it is", replace({"voiceModel", "variant"}, Value::string("base-ggml")),
            [](const StoredJob& job) { EXPECT_EQ(job.voiceModel.resolvedVariant(), QStringLiteral("base-ggml")); }},
        LegacyCase {"empty voice model: shipped model, Auto", replace({"voiceModel"}, Value::dictionary()),
            [](const StoredJob& job) {
                EXPECT_EQ(job.voiceModel.variant, QStringLiteral("tiny-ggml"));
                EXPECT_EQ(job.voiceModel.lang, VoiceLanguage::auto_);
            }},
        LegacyCase {"unreadable variant: the shipped model",
            replace({"voiceModel", "variant"}, Value::dictionary({{QStringLiteral("tiny"), Value::integer(1)}})),
            [](const StoredJob& job) { EXPECT_EQ(job.voiceModel.variant, QStringLiteral("tiny-ggml")); }},
        LegacyCase {"no voice model fails", remove({"voiceModel"}), {}},
        LegacyCase {"language as a code", replace({"voiceModel", "lang"}, Value::string(QStringLiteral("en"))),
            [](const StoredJob& job) { EXPECT_EQ(job.voiceModel.lang, VoiceLanguage::en); }},
        LegacyCase {"unknown language: Auto", replace({"language", "detected"}, Value::string(QStringLiteral("Klingon"))),
            [](const StoredJob& job) {
                // The requested language was Auto in the full record already; what changes here is
                // the detected one, from German to Auto.
                EXPECT_EQ(job.language.requested, VoiceLanguage::auto_);
                EXPECT_EQ(job.language.detected, VoiceLanguage::auto_);
            }},
        LegacyCase {"requested English stays", replace({"language", "requested"}, Value::string(QStringLiteral("English"))),
            [](const StoredJob& job) { EXPECT_EQ(job.language.requested, VoiceLanguage::en); }},
        LegacyCase {"language not a dictionary fails", replace({"language"}, Value::string(QStringLiteral("English"))),
            {}},
        LegacyCase {"category project: standard", replace({"category"}, Value::string(QStringLiteral("project"))),
            [](const StoredJob& job) {
                // The enum value `standard` goes by the text "project" in the file, in both
                // directions.
                EXPECT_EQ(job.category, JobCategory::standard);
                EXPECT_EQ(*job.encode().find(u"category")->toString(), QStringLiteral("project"));
            }},
        LegacyCase {"unknown category fails", replace({"category"}, Value::string(QStringLiteral("podcast"))), {}},
        LegacyCase {"segment without start fails", remove({"segments", "0", "start"}), {}},
        LegacyCase {"segment tag that is no UUID fails",
            replace({"segments", "0", "tag"}, Value::string(QStringLiteral("Anna"))), {}},
        LegacyCase {"artefact duration as text: none",
            replace({"originals", "0", "duration"}, Value::string(QStringLiteral("30 s"))),
            [](const StoredJob& job) {
                // Only the unreadable duration is dropped; the offset beside it keeps its 2.5.
                EXPECT_FALSE(job.originals.first().duration.has_value());
                EXPECT_EQ(job.originals.first().offset, 2.5);
            }},
        LegacyCase {"artefact without binary fails", remove({"originals", "0", "binary"}), {}},
        LegacyCase {"tag colour out of range fails", replace({"tags", "0", "color"}, Value::integer(-1)), {}},
        LegacyCase {"unknown keys are ignored", replace({"futureField"}, Value::boolean(true)),
            [](const StoredJob& job) { EXPECT_EQ(job, StoreTest::fullRecord(kDir)); }},
        LegacyCase {"missing dir fails", remove({"dir"}), {}},
        LegacyCase {"share expiry of the wrong type fails", replace({"shareLinkExpiry"}, Value::integer(5)), {}}));

TEST_F(StoredJobTest, SegmentsWithoutIdGetAFreshIdAtEveryRead)
{
    // Removes the id of the second segment only, so the first one can show that stored ids are
    // left alone.
    const Value record = edited(baseRecord(), {"segments", "1", "id"}, std::nullopt);
    const StoredJob first = StoredJob::decode(record);
    const StoredJob second = StoredJob::decode(record);
    // 36 characters is the length of a UUID without braces: 32 hex digits and four hyphens.
    EXPECT_EQ(first.segments[1].id.size(), 36);
    // As the new id is not derived from the content, two reads of such a record do not compare
    // equal. Code that refers to segments by id has to work from a single read.
    EXPECT_NE(first.segments[1].id, second.segments[1].id);
    EXPECT_EQ(first.segments[0].id, QStringLiteral("SEG-1"));
}

TEST_F(StoredJobTest, AbsentOptionalValuesLeaveTheirKeysOut)
{
    StoredJob job = fullRecord(kDir);
    // Clears the optional fields of the job itself; those inside its segments and originals stay
    // as they were.
    job.name.reset();
    job.downloadedURL.reset();
    job.shareLinkURL.reset();
    job.shareLinkExpiry.reset();
    job.meetingURL.reset();
    job.meetingService.reset();
    const Value coded = job.encode();
    for (const char16_t* key :
        {u"name", u"downloadedURL", u"shareLinkURL", u"shareLinkExpiry", u"meetingURL", u"meetingService"})
        EXPECT_EQ(coded.find(key), nullptr) << QString::fromUtf16(key).toStdString();
    // These three have fallbacks on reading too, yet they are written regardless, unlike the
    // optional keys above.
    for (const char16_t* key : {u"id", u"modified", u"isPinned"})
        EXPECT_NE(coded.find(key), nullptr) << QString::fromUtf16(key).toStdString();
}

} // namespace
