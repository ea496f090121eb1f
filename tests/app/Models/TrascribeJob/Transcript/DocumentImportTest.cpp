/*
 * Saves a transcript as a document package, reads the package with Python and with the app's own
 * Document, then imports it into a new job and compares the visible segments with those taken
 * before saving. importInto creates that job in m_imported and waits for the import, and TearDown
 * lets go of it before the base fixture cleans up. Two shorter tests import hand-built
 * transcripts: one whose speakers can't be used, and one into a job that has no media.
 */
#include "TranscriptFixture.h"

#include "Models/Document/Document.h"
#include "Models/TrascribeJob/Language.h"
#include "Utilities/Extensions/Color.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

using namespace Store;
using Label = Model::VisibleSegment::Label;

namespace {

// What one segment looks like to a reader of the transcript.
struct Shown {
    std::int64_t start;
    std::int64_t end;
    QString text;
    QString speaker;
    std::optional<Label> label;
    std::optional<QString> comment;

    // The defaulted comparison covers every field, so a field added to the struct takes part in
    // the round-trip checks without further code.
    friend bool operator==(const Shown&, const Shown&) = default;
};

QList<Shown> shown(const Model::Transcript& transcript)
{
    // A segment without a tag gets a null speaker string. QString treats null and empty as equal,
    // so a tag with an empty name would look the same here as no tag.
    QList<Shown> result;
    for (const Model::VisibleSegmentPtr& segment : transcript.visibleSegments())
        result.append({segment->startTimeMillis(), segment->endTimeMillis(), segment->text(),
            segment->tag() ? segment->tag()->content() : QString(), segment->label(), segment->comment()});
    return result;
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails. Label and comment
// aren't printed, so two values that differ only there look alike in the failure message.
void PrintTo(const Shown& s, std::ostream* os)
{
    *os << s.start << "-" << s.end << " " << qPrintable(s.text) << " [" << qPrintable(s.speaker) << "]";
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that can't be opened reads as empty, so a missing medium shows up as a failed
    // comparison with the expected bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // The folder may not exist yet, as with "elsewhere/" for the second medium, and opening a file
    // for writing doesn't create it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this function:
    // the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The property list as an independent reader sees it, as JSON.
QJsonObject readWithPython(const QString& path)
{
    QProcess python;
    // The path is passed as its own argument and read from sys.argv, so the space in "Weekly
    // call.ov" needs no quoting. default=str lets json.dumps print values JSON has no type for.
    python.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import json, plistlib, sys\n"
                           "with open(sys.argv[1], 'rb') as f: data = plistlib.load(f)\n"
                           "print(json.dumps(data, default=str))"),
            path});
    // A timeout, a crash or a Python exception gives an empty object, which then fails the check
    // of the expected keys.
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

QStringList keysOf(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

class DocumentImportTest : public TranscriptTest {
protected:
    void TearDown() override
    {
        // The job is null when a test ended before importing. Otherwise its writes are finished
        // first, then the fixture's own reference is dropped, and the wait lasts until every other
        // holder has let go too. All this comes before the base TearDown because the job's folder
        // lies under m_dir.
        if (m_imported) {
            m_imported->flush().waitForFinished();
            std::weak_ptr<FilesJobStore> weak = m_imported;
            m_imported.reset();
            EXPECT_TRUE(TestSupport::waitUntil([&] { return weak.expired(); }));
        }
        TranscriptTest::TearDown();
    }

    // A new job made from the document's media, as opening a package does,
    // with the document's transcript imported into it.
    Model::TranscriptPtr importInto(const QList<QUrl>& media, const Document::Content::Transcript& transcript)
    {
        // The store is kept in the fixture, not in a local, so the tests can flush it and inspect
        // its record after the import, and TearDown can wait for its end.
        m_imported = FilesJobStore::create(JobCategory::standard, media, m_dir.filePath(QStringLiteral("imported")),
            std::nullopt, {QStringLiteral("base-ggml"), Sonari::VoiceLanguage::en},
            {Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en});
        return settle(Model::Transcript::importFrom(
            Model::Transcript::Environment{m_imported, m_settings.get(), nullptr}, transcript));
    }

    std::shared_ptr<FilesJobStore> m_imported;
};

TEST_F(DocumentImportTest, ASavedJobReopensAndImportsWithoutLoss)
{
    writeFile(m_audio->binaryPath(), "RIFF first medium");
    // Same file name in another folder: inside the package the two media would collide unless one
    // is stored under a different name.
    const QString twin = m_dir.filePath(QStringLiteral("elsewhere/") + QFileInfo(m_audio->binaryPath()).fileName());
    writeFile(twin, "RIFF second medium, same file name");

    const Model::TranscriptPtr transcript = makeNew();
    append(*transcript, 0, 1200, QStringLiteral("Welcome everyone."), QStringLiteral("Ada"));
    append(*transcript, 1200, 2500, QStringLiteral("Thanks, glad to be here."), QStringLiteral("Bob"));
    append(*transcript, 2500, 4000, QStringLiteral("Shall we start?"), QStringLiteral("Ada"));
    // The only segment without a speaker, so the round trip also covers a missing tag.
    append(*transcript, 4000, 5000, QStringLiteral("Background noise."));
    transcript->setFinishedRecognizingSpeakers(true);
    transcript->visibleSegments()[0]->setLabel(Label::decision);
    transcript->visibleSegments()[2]->setLabel(Label::question);
    transcript->visibleSegments()[2]->setComment(QStringLiteral("ask about the budget"));
    drain();
    // Taken after drain(), so the snapshot that both later comparisons use holds the label and
    // comment edits as well.
    const QList<Shown> before = shown(*transcript);

    auto lang = std::make_shared<Model::Language>(m_store, Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::various);
    // The first medium has no offset, which is written and read back as 0.0, while the second
    // keeps its 2.5.
    Document made(QStringLiteral("Weekly call"), {m_audio->binary(), QUrl::fromLocalFile(twin)}, {std::nullopt, 2.5},
        QStringLiteral("base-ggml"), lang, std::nullopt, std::nullopt, std::nullopt, *transcript);
    const QString target = m_dir.filePath(QStringLiteral("out/Weekly call.ov"));
    QDir().mkpath(QFileInfo(target).absolutePath());
    made.saveTo(QUrl::fromLocalFile(target));

    // The members and keys, as another program reads them.
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is needed as the outside reader";
    // Without python3 the skip above returns from the whole test, so the reopening and importing
    // further down run only when Python is found.
    const QJsonObject metadata = readWithPython(target + QStringLiteral("/metadata.plist"));
    EXPECT_EQ(keysOf(metadata), (QStringList{"lang", "model", "offsets", "sources"}));
    const QJsonArray sources = metadata.value("sources").toArray();
    ASSERT_EQ(sources.size(), 2);
    // The first medium keeps its file name, and the second must have been given another one.
    EXPECT_NE(sources[0].toString(), sources[1].toString());
    EXPECT_EQ(sources[0].toString(), QFileInfo(m_audio->binaryPath()).fileName());
    EXPECT_EQ(metadata.value("offsets").toArray(), (QJsonArray{0.0, 2.5}));
    EXPECT_EQ(metadata.value("model").toObject(), (QJsonObject{{"variant", "base-ggml"}, {"lang", "auto"}}));
    EXPECT_EQ(metadata.value("lang").toObject(), (QJsonObject{{"requested", "en"}, {"detected", "various"}}));
    // Hidden entries are listed too, so a leftover temporary file in the package would fail the
    // comparison with the four expected members.
    QStringList members = QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    QStringList expectedMembers{"metadata.plist", "transcript.plist", sources[0].toString(), sources[1].toString()};
    expectedMembers.sort();
    EXPECT_EQ(members, expectedMembers);

    const QJsonObject record = readWithPython(target + QStringLiteral("/transcript.plist"));
    EXPECT_EQ(keysOf(record), (QStringList{"cells", "segments"}));
    const QJsonArray segments = record.value("segments").toArray();
    ASSERT_EQ(segments.size(), 4);
    // Unset values have no key at all: the first segment has a label but no "comment", and the
    // second has neither.
    EXPECT_EQ(
        keysOf(segments[0].toObject()), (QStringList{"content", "end", "label", "start", "tag", "tagColor", "tagId"}));
    EXPECT_EQ(keysOf(segments[1].toObject()), (QStringList{"content", "end", "start", "tag", "tagColor", "tagId"}));
    EXPECT_EQ(segments[2].toObject().value("comment").toString(), QStringLiteral("ask about the budget"));
    EXPECT_EQ(segments[0].toObject().value("label").toString(), QStringLiteral("Decision"));
    const Model::TagPtr ada = transcript->visibleSegments()[0]->tag();
    EXPECT_EQ(segments[0].toObject().value("tagId").toString(), ada->id().toString(QUuid::WithoutBraces).toUpper());
    // JSON numbers are doubles, which hold any 32-bit colour value exactly, so casting back to an
    // integer loses nothing.
    EXPECT_EQ(qint64(segments[0].toObject().value("tagColor").toDouble()), qint64(Color::rgba(ada->color())));
    EXPECT_FALSE(record.value("cells").toArray().isEmpty());

    // Reopened: both media, each its own file.
    const Document opened(QUrl::fromLocalFile(target), nullptr);
    ASSERT_EQ(opened.sources().size(), 2);
    EXPECT_EQ(readAll(opened.sources()[0].toLocalFile()), QByteArray("RIFF first medium"));
    EXPECT_EQ(readAll(opened.sources()[1].toLocalFile()), QByteArray("RIFF second medium, same file name"));
    EXPECT_EQ(opened.offsets(), (QList<double>{0.0, 2.5}));
    EXPECT_EQ(opened.name(), QStringLiteral("Weekly call"));
    EXPECT_EQ(opened.lang()->detected(), Sonari::VoiceLanguage::various);
    EXPECT_TRUE(opened == made);

    // Imported into a new job: the same segments, speakers, labels, comments.
    const Model::TranscriptPtr imported = importInto(opened.sources(), opened.content().transcript);
    EXPECT_EQ(shown(*imported), before);
    EXPECT_TRUE(imported->finishedRecognizingSpeakers());
    QStringList speakers;
    for (const Model::TagPtr& tag : imported->tags()->all())
        speakers << tag->content();
    // Ada speaks twice but has one tag, and the segment without a speaker adds none.
    EXPECT_EQ(speakers, (QStringList{"Ada", "Bob"}));
    EXPECT_EQ(imported->tags()->all()[0]->id(), ada->id());
    EXPECT_EQ(imported->tags()->all()[0]->color(), ada->color());
    EXPECT_TRUE(imported->plain().contains(QStringLiteral("Ada:")));

    // And it was all stored: the job reopens the same.
    settle(m_imported->flush());
    // A second transcript is built from what the job holds, so it can match only if the import
    // reached the store and not just the screen.
    const Model::TranscriptPtr restored = settle(
        Model::Transcript::restore(Model::Transcript::Environment{m_imported, m_settings.get(), nullptr}, false));
    EXPECT_EQ(shown(*restored), before);
}

TEST_F(DocumentImportTest, UnknownSpeakersImportAsNoSpeaker)
{
    writeFile(m_audio->binaryPath(), "RIFF");
    Document::Content::Transcript document;
    // Makes segments of 500 ms, so starts 500 ms apart leave no gap, and leaves label and comment
    // unset.
    const auto segment = [](std::int64_t start, const QString& text, std::optional<QString> tag,
                             std::optional<QUuid> id, std::optional<std::uint32_t> color) {
        return Document::Content::Segment{start, start + 500, text, tag, id, color, std::nullopt, std::nullopt};
    };
    // The first has a null id, the second a valid id and colour but the name "Unknown", the third
    // a proper name and id but no colour, and the last nothing at all. The text of all four must
    // survive.
    document.segments = {
        segment(0, QStringLiteral("zero id"), QStringLiteral("Unknown"), QUuid(), 0xFF0000FFu),
        segment(500, QStringLiteral("named unknown"), QStringLiteral("Unknown"), QUuid::createUuid(), 0x00FF00FFu),
        segment(1000, QStringLiteral("no colour"), QStringLiteral("Eve"), QUuid::createUuid(), std::nullopt),
        segment(1500, QStringLiteral("nothing"), std::nullopt, std::nullopt, std::nullopt),
    };
    const Model::TranscriptPtr imported = importInto({m_audio->binary()}, document);
    ASSERT_EQ(imported->visibleSegments().size(), 4);
    EXPECT_TRUE(imported->tags()->all().isEmpty());
    EXPECT_FALSE(imported->finishedRecognizingSpeakers());
    EXPECT_FALSE(imported->plain().contains(QStringLiteral("Unknown")));
    settle(m_imported->flush());
    const Store::LinkableJob job = m_imported->job().result();
    // The stored record may express "no speaker" either as an absent tag or as a null id, and both
    // are accepted.
    for (const StoredSegment& stored : job.stored().segments)
        EXPECT_FALSE(stored.tag.has_value() && !stored.tag->isNull()) << qPrintable(stored.content);
}

TEST_F(DocumentImportTest, AJobWithoutMediaImportsNothing)
{
    Document::Content::Transcript document;
    document.segments = {Document::Content::Segment{
        0, 10, QStringLiteral("lost"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    // The import completes without an error, yet the segment reaches neither the screen nor the
    // stored record.
    const Model::TranscriptPtr imported = importInto({}, document);
    EXPECT_TRUE(imported->visibleSegments().isEmpty());
    EXPECT_TRUE(m_imported->job().result().stored().segments.isEmpty());
}

} // namespace
