/*
 * Gives tests a history model that works on real job folders. SetUp puts a fixed catalogue in
 * place of the shared one, empties the jobs and recordings folders and builds a model; a test then
 * writes jobs with storedJob, may alter their records on disk, and calls load before it reads the
 * model. The model's clock answers a captured constant, so results that depend on the day don't
 * change with the day of the run.
 */
#include "HistoryFixture.h"

#include "Models/JobState/JobState.h"
#include "Store/Files/RecordFile.h"
#include "Store/Model/StoredJob.h"
#include "Utilities/FileSystem/AtomicFile.h"
#include "Utilities/FileSystem/Directories.h"

#include "TestSupport/WaitUntil.h"

#include <QDir>

namespace HistoryTesting {

void HistoryFixture::SetUp()
{
    m_previousCatalogue = Store::VoiceModelCatalogue::replaceShared(std::make_shared<FixedCatalogue>());
    QDir(Directories::jobs()).removeRecursively();
    QDir(Directories::recordings()).removeRecursively();
    resetHistory(m_now);
}

void HistoryFixture::TearDown()
{
    // The model goes before events and writes are drained, so neither finds it half torn down, and
    // the previous catalogue returns after the writes have been waited for.
    m_history.reset();
    TestSupport::processPendingEvents();
    Store::FilesJobStore::waitForPendingWrites(std::chrono::seconds(10));
    Store::VoiceModelCatalogue::replaceShared(m_previousCatalogue);
}

void HistoryFixture::resetHistory(const QDateTime& now)
{
    m_now = now;
    History::Calendar calendar(Model::Clock([now] { return now; }, QLocale(QLocale::English, QLocale::UnitedStates)),
        QTimeZone::utc());
    // The settings object is kept, so a stored sort mode carries over to the new model, while
    // loaded jobs do not: load has to follow.
    m_history = std::make_unique<History::Model>(calendar, *m_settings);
}

QString HistoryFixture::storedJob(const JobSpec& spec)
{
    QString id;
    {
        // This handle on the store ends with the block. Together with the wait below, that lets
        // rewriteRecord read a finished job.plist that no queued write replaces afterwards.
        auto store = Store::FilesJobStore::create(spec.category, {}, Directories::jobs(), std::nullopt,
            {QStringLiteral("base-ggml"), Sonari::VoiceLanguage::en},
            {Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en}, spec.name);
        id = store->id();
    }
    Store::FilesJobStore::waitForPendingWrites(std::chrono::seconds(10));
    rewriteRecord(id, [&](Store::StoredJob& record) {
        record.timestamp = spec.created;
        record.modified = spec.modified.value_or(spec.created);
        record.meetingService = spec.meetingService;
        record.isPinned = spec.pinned;
        for (const QUrl& origin : spec.origins) {
            const QFileInfo file(origin.toLocalFile());
            // An origin ending in "Recording 1.mp4" is stored with the name "Recording 1" and the
            // suffix "mp4".
            record.inputs.append({file.completeBaseName(), file.suffix(), origin});
        }
    });
    return id;
}

void HistoryFixture::rewriteRecord(const QString& id, const std::function<void(Store::StoredJob&)>& change)
{
    const QString path = QDir(folderOf(id)).filePath(QStringLiteral("job.plist"));
    Store::StoredJob record = Store::StoredJob::fromData(Store::readRecordFile(path));
    change(record);
    Store::writeAtomically(path, record.toData());
}

QString HistoryFixture::folderOf(const QString& id)
{
    return QDir(Directories::jobs()).filePath(id);
}

void HistoryFixture::load()
{
    finish(m_history->load());
    // Each mirror's store sends it its snapshot once more, from the store's
    // own thread, when the mirror starts following it; what a test assigns
    // to a mirror before that arrives is overwritten. An answer asked of
    // that thread afterwards comes after the snapshot was handed over.
    for (const History::Item& item : m_history->sourceItems()) {
        const QFuture<Store::JobSnapshot> current = item.store->currentJobSnapshot();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return current.isFinished(); }));
    }
    TestSupport::processPendingEvents();
}

void HistoryFixture::finish(const QFuture<void>& future)
{
    // A failed ASSERT_TRUE returns from this helper alone; the calling test runs on with the
    // failure recorded.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return future.isFinished(); }));
}

QString HistoryFixture::titleOf(const History::Item& item)
{
    return item.state->name()->title();
}

QStringList HistoryFixture::visibleTitles() const
{
    QStringList titles;
    for (const auto& item : m_history->filteredAndSortedItems())
        titles.append(titleOf(item));
    return titles;
}

} // namespace HistoryTesting
