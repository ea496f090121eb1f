#include "CleanupFixture.h"

#include "Store/Files/FilesJobStore.h"
#include "Store/Files/RecordFile.h"
#include "Store/Store/JobStoreRegistry.h"
#include "Utilities/FileSystem/AtomicFile.h"
#include "Utilities/FileSystem/Directories.h"

#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace CleanupTesting {

namespace {

class ManualTimer final : public Cleanup::Timers::Timer {
public:
    explicit ManualTimer(std::function<void()> stop)
        : m_stop(std::move(stop))
    {
    }
    ~ManualTimer() override { m_stop(); }

private:
    std::function<void()> m_stop;
};

} // namespace

std::unique_ptr<Cleanup::Timers::Timer> ManualTimers::start(
    std::chrono::milliseconds interval, bool repeats, std::function<void()> fire) const
{
    auto entry = std::make_shared<Entry>(Entry{m_now + interval, interval, repeats, std::move(fire)});
    m_entries.push_back(entry);
    return std::make_unique<ManualTimer>([entry] { entry->alive = false; });
}

void ManualTimers::advance(std::chrono::milliseconds by)
{
    const auto target = m_now + by;
    for (;;) {
        std::shared_ptr<Entry> next;
        for (const auto& entry : m_entries) {
            if (entry->alive && entry->due <= target && (!next || entry->due < next->due))
                next = entry;
        }
        if (!next)
            break;
        m_now = next->due;
        if (next->repeats)
            next->due += next->interval;
        else
            next->alive = false;
        const auto fire = next->fire;
        fire();
    }
    m_now = target;
}

void CleanupFixture::SetUp()
{
    m_previousCatalogue = Store::VoiceModelCatalogue::replaceShared(std::make_shared<FixedCatalogue>());
    QDir(Directories::jobs()).removeRecursively();
    Directories::jobs();
    m_now = QDateTime(QDate(2026, 6, 15), QTime(12, 0));
    m_store = SettingsStore::inMemory();
    m_settings = std::make_unique<Cleanup::Models::Settings>(*m_store);
    m_timers = std::make_shared<ManualTimers>();
    const QDateTime now = m_now;
    m_manager = std::make_unique<CleanupManager>(
        m_settings.get(), Model::Clock([now] { return now; }, QLocale(QLocale::English, QLocale::UnitedStates)),
        m_timers);
}

void CleanupFixture::TearDown()
{
    m_manager.reset();
    TestSupport::processPendingEvents();
    Store::FilesJobStore::waitForPendingWrites(std::chrono::seconds(10));
    Store::VoiceModelCatalogue::replaceShared(m_previousCatalogue);
}

QString CleanupFixture::folderOf(const QString& id)
{
    return QDir(Directories::jobs()).filePath(id);
}

void CleanupFixture::writeFile(const QString& path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(QByteArray(bytes, 'a'));
}

QString CleanupFixture::makeJob(const JobSpec& spec)
{
    QString id;
    {
        auto store = Store::FilesJobStore::create(Store::JobCategory::standard, {}, Directories::jobs(),
            std::nullopt, {QStringLiteral("base-ggml"), Sonari::VoiceLanguage::en},
            {Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en});
        id = store->id();
    }
    Store::FilesJobStore::waitForPendingWrites(std::chrono::seconds(10));
    // The writer lets go of the store just after its last write.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !Store::JobStoreRegistry::shared().openJobIDs().contains(id); }));
    const QDir folder(folderOf(id));
    for (const QString& name : spec.files)
        writeFile(folder.filePath(name), spec.bytes);
    rewriteRecord(id, [&](Store::StoredJob& record) {
        record.modified = m_now.addMSecs(-spec.age.count());
        record.isPinned = spec.pinned;
        for (const QString& name : spec.originals) {
            const QFileInfo file(name);
            const QString meta = file.completeBaseName() + u'_' + file.suffix() + QStringLiteral(".plist");
            Store::StoredArtefact original{QUrl::fromLocalFile(folder.filePath(name)),
                QUrl::fromLocalFile(folder.filePath(meta)), file.completeBaseName(), file.suffix(), {}, {}, {}, {}};
            Store::writeAtomically(folder.filePath(meta), Store::StoredArtefact::Meta{original, {}}.toData());
            record.originals.append(original);
        }
    });
    return id;
}

void CleanupFixture::rewriteRecord(const QString& id, const std::function<void(Store::StoredJob&)>& change)
{
    const QString path = QDir(folderOf(id)).filePath(QStringLiteral("job.plist"));
    Store::StoredJob record = Store::StoredJob::fromData(Store::readRecordFile(path));
    change(record);
    Store::writeAtomically(path, record.toData());
}

template <typename T> T CleanupFixture::finish(QFuture<T> future)
{
    EXPECT_TRUE(TestSupport::waitUntil([&] { return future.isFinished(); }));
    return future.isFinished() && future.resultCount() > 0 ? future.result() : T{};
}

CleanupManager::Result CleanupFixture::run(bool requireAutomatic)
{
    return finish(m_manager->performCleanup(requireAutomatic));
}

CleanupManager::Info CleanupFixture::analyse()
{
    return finish(m_manager->getCleanupInfo());
}

} // namespace CleanupTesting
