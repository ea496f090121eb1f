#include "EditingFixture.h"

#include "Utilities/FileSystem/AtomicFile.h"
#include "Store/Model/ArtefactKind.h"

#include "Core/Error.h"

#include "TestSupport/WaitUntil.h"

#include <QFile>

using namespace Store;

Store::FilesJobStore::Saver::Writer FakeWriter::writer()
{
    return [state = m_state](const QString& path, const QByteArray& bytes) { write(*state, path, bytes); };
}

void FakeWriter::write(State& state, const QString& path, const QByteArray& bytes)
{
    Mode mode;
    {
        std::unique_lock lock(state.mutex);
        ++state.started;
        state.wake.wait(lock, [&] { return !state.blocked; });
        mode = state.mode;
        if (mode == Mode::refuseOnce)
            state.mode = Mode::write;
    }
    switch (mode) {
    case Mode::write:
        writeAtomically(path, bytes);
        break;
    case Mode::refuse:
    case Mode::refuseOnce:
        throw Core::Error(QStringLiteral("Unable to write \"%1\": Read-only file system").arg(path));
    case Mode::dieHalfWay: {
        // The writer stops after half the bytes, before the file would be
        // put in place, as a process killed in the middle of a write does.
        AtomicFile file(path);
        file.write(bytes.left(bytes.size() / 2));
        throw Core::Error(QStringLiteral("The writer died."));
    }
    }
    const std::lock_guard lock(state.mutex);
    state.written.append(bytes);
}

void FakeWriter::block()
{
    const std::lock_guard lock(m_state->mutex);
    m_state->blocked = true;
}

void FakeWriter::release()
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->blocked = false;
    }
    m_state->wake.notify_all();
}

void FakeWriter::setMode(Mode mode)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->mode = mode;
}

int FakeWriter::started() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->started;
}

QList<QByteArray> FakeWriter::written() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->written;
}

SnapshotLog::SnapshotLog(JobSnapshotStream stream)
{
    stream.onReceive(
        this, [this](const JobSnapshot& snapshot) { m_received.push_back(snapshot); },
        [this](std::exception_ptr) { m_ended = true; });
}

const QDateTime EditingTest::kLongAgo = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);

void EditingTest::SetUp()
{
    StoreTest::SetUp();
    auto created = FilesJobStore::create(JobCategory::standard, {}, jobsRoot(), std::nullopt,
        {QStringLiteral("base-ggml"), Sonari::VoiceLanguage::en},
        {Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en});
    m_dir = created->directory();
    m_original
        = created->artefacts()->newArtefact(OriginalArtefactKind(), QStringLiteral("Interview"), QStringLiteral("wav"));
    m_transcoding = created->artefacts()->newTranscoding(*m_original);
    created.reset();
    reopenWith({});
}

void EditingTest::TearDown()
{
    // The store outlives its last user until its writes are done: let it
    // finish before the folder goes.
    m_writer.release();
    m_writer.setMode(FakeWriter::Mode::write);
    if (m_store) {
        m_store->flush().waitForFinished();
        std::weak_ptr<FilesJobStore> weak = m_store;
        m_store.reset();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return weak.expired(); }));
    }
    StoreTest::TearDown();
}

void EditingTest::reopenWith(const QList<StoredSegment>& segments, const QList<StoredTag>& tags)
{
    if (m_store) {
        m_writer.release();
        m_store->flush().waitForFinished();
        m_store.reset();
    }
    StoredJob stored = StoredJob::fromData(readFile(m_dir + QStringLiteral("/job.plist")));
    stored.segments = segments;
    stored.tags = tags;
    stored.modified = kLongAgo;
    writeFile(m_dir + QStringLiteral("/job.plist"), stored.toData());
    m_store = FilesJobStore::open(m_dir, *VoiceModelCatalogue::shared(), m_writer.writer());
}

StoredSegment EditingTest::segment(
    const QString& id, std::int64_t start, std::int64_t end, std::optional<QUuid> tag) const
{
    return StoredSegment{id, start, end, id, tag, std::nullopt, std::nullopt, m_original->meta()};
}

StoredJob EditingTest::record() const
{
    return m_store->job().result().stored();
}

QStringList EditingTest::ids() const
{
    QStringList ids;
    const StoredJob stored = record();
    for (const StoredSegment& segment : stored.segments)
        ids << segment.id;
    return ids;
}

LinkableSegment EditingTest::linkable(const QString& id) const
{
    const LinkableJob job = m_store->job().result();
    for (const LinkableSegment& segment : job.segments()) {
        if (segment.id() == id)
            return segment;
    }
    throw Core::Error(QStringLiteral("no segment ") + id);
}

StoredJob EditingTest::onDisk() const
{
    return StoredJob::fromData(readFile(m_dir + QStringLiteral("/job.plist")));
}

void EditingTest::settle() const
{
    m_store->currentJobSnapshot().waitForFinished();
    TestSupport::processPendingEvents();
}
