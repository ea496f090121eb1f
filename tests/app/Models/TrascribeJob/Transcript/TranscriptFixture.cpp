/*
 * Gives the transcript tests a job store on disk to work against, and the means to fill, reopen
 * and read it. SetUp makes the store, one audio artefact and the settings; environment() hands the
 * store and settings to a transcript, which a test either makes new or restores from the record.
 * Futures go through settle, which keeps the event loop running while it waits. Results are then
 * read from both sides, the transcript's visible segments and the store's record, with drain in
 * between so that pending writes have landed.
 */
#include "TranscriptFixture.h"

#include "Store/Model/ArtefactKind.h"

#include <QFile>

using namespace Store;

namespace {

// The bundled model differs from the one listed as available, and SetUp creates the job with the
// listed one, "base-ggml".
class OneModelCatalogue final : public VoiceModelCatalogue {
public:
    QStringList available() const override { return {QStringLiteral("base-ggml")}; }
    QString bundled() const override { return QStringLiteral("tiny-ggml"); }
};

} // namespace

void TranscriptTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // The shared catalogue outlives a single test, so the one displaced here is kept for TearDown
    // to put back.
    m_savedCatalogue = VoiceModelCatalogue::replaceShared(std::make_shared<OneModelCatalogue>());
    m_store = FilesJobStore::create(JobCategory::standard, {}, m_dir.filePath(QStringLiteral("jobs")), std::nullopt,
        {QStringLiteral("base-ggml"), Sonari::VoiceLanguage::en},
        {Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en});
    m_audio = m_store->artefacts()->newArtefact(
        OriginalArtefactKind(), QStringLiteral("interview recording"), QStringLiteral("wav"));
    m_settingsStore = SettingsStore::inMemory();
    m_settings = std::make_unique<SettingsSections::Transcript>(*m_settingsStore);
}

void TranscriptTest::TearDown()
{
    drain();
    if (m_store) {
        m_store->flush().waitForFinished();
        // Dropping our own pointers doesn't end the store while a queued callback still holds it.
        // The weak pointer shows when the last owner has let go, which has to happen before m_dir
        // removes the folder.
        std::weak_ptr<FilesJobStore> weak = m_store;
        m_store.reset();
        m_audio.reset();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return weak.expired(); }));
    }
    VoiceModelCatalogue::replaceShared(m_savedCatalogue);
}

Model::Transcript::Environment TranscriptTest::environment(
    std::shared_ptr<const TextProcessing::TextProcessor> processor) const
{
    return Model::Transcript::Environment{m_store, m_settings.get(), std::move(processor)};
}

Model::TranscriptPtr TranscriptTest::makeNew(
    bool filterOutDuplicates, std::shared_ptr<const TextProcessing::TextProcessor> processor)
{
    return settle(Model::Transcript::makeNew(environment(std::move(processor)), filterOutDuplicates));
}

Model::TranscriptPtr TranscriptTest::restore()
{
    return settle(Model::Transcript::restore(environment(), false));
}

LinkableArtefact TranscriptTest::audioAt(std::optional<double> offset) const
{
    // Works on a copy, so m_audio keeps its own offset; the copy still points at the same audio
    // and metadata files.
    StoredArtefact moved = m_audio->stored();
    moved.offset = offset;
    return LinkableArtefact(moved, m_audio->binaryPath(), m_audio->metaPath(), m_audio->artefacts());
}

void TranscriptTest::append(Model::Transcript& transcript, std::int64_t start, std::int64_t end, const QString& text,
    std::optional<QString> speaker)
{
    settle(transcript.append(Dorvel::Segment(start, end, text, std::move(speaker)), *m_audio));
}

void TranscriptTest::reopenWith(
    const QList<StoredSegment>& segments, const QList<StoredTag>& tags, FilesJobStore::Saver::Writer writer)
{
    const QString dir = m_store->directory();
    // Writes still queued must reach the file before it is read, and the old store must be gone
    // before the file is rewritten, or it could write over the new record.
    m_store->flush().waitForFinished();
    m_store.reset();
    const QString path = dir + QStringLiteral("/job.plist");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    StoredJob job = StoredJob::fromData(file.readAll());
    file.close();
    // Segments and tags are swapped inside the record just read, so its other fields stay as the
    // store wrote them.
    job.segments = segments;
    job.tags = tags;
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(job.toData());
    file.close();
    m_store = FilesJobStore::open(dir, *VoiceModelCatalogue::shared(), std::move(writer));
}

StoredSegment TranscriptTest::stored(
    const QString& id, std::int64_t start, std::int64_t end, std::optional<QUuid> tag) const
{
    // The id doubles as the text, so a segment stored as "b1" also reads "b1" in the transcript's
    // plain text.
    return StoredSegment{id, start, end, id, tag, std::nullopt, std::nullopt, m_audio->meta()};
}

void TranscriptTest::drain() const
{
    // The first pass lets queued callbacks hand their writes to the store, the snapshot waits for
    // the store, and the second pass delivers what the store posted back.
    TestSupport::processPendingEvents();
    if (m_store)
        settle(m_store->currentJobSnapshot());
    TestSupport::processPendingEvents();
}

StoredJob TranscriptTest::record() const
{
    return m_store->job().result().stored();
}

QStringList TranscriptTest::storedIds() const
{
    QStringList ids;
    for (const StoredSegment& segment : record().segments)
        ids << segment.id;
    return ids;
}

QStringList TranscriptTest::shownIds(const Model::Transcript& transcript)
{
    QStringList ids;
    for (const Model::VisibleSegmentPtr& segment : transcript.visibleSegments())
        ids << segment->id();
    return ids;
}

QStringList TranscriptTest::texts(const Model::Transcript& transcript)
{
    QStringList texts;
    for (const Model::VisibleSegmentPtr& segment : transcript.visibleSegments())
        texts << segment->text();
    return texts;
}

void TranscriptTest::expectIndexConsistent(const Model::Transcript& transcript)
{
    // Checks both lookups by id, the position and the segment object itself, so an index left
    // stale by an insertion in the middle shows up.
    const QList<Model::VisibleSegmentPtr>& segments = transcript.visibleSegments();
    for (qsizetype i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(transcript.position(segments.at(i)->id()), std::optional<qsizetype>(i));
        EXPECT_EQ(transcript.segment(segments.at(i)->id()), segments.at(i));
    }
}
