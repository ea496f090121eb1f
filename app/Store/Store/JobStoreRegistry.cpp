#include "Store/Store/JobStoreRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QList>
#include <QLoggingCategory>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcRegistry, "orvanta.Store.Registry")
}

namespace Store {

namespace {

// Whether two stores work in the same directory, reached perhaps through
// different links.
bool sameDirectory(const FilesJobStore& a, const FilesJobStore& b)
{
    if (a.directory() == b.directory())
        return true;
    const QString canonicalA = QFileInfo(a.directory()).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b.directory()).canonicalFilePath();
}

} // namespace

JobStoreRegistry& JobStoreRegistry::shared()
{
    static JobStoreRegistry instance;
    return instance;
}

QString JobStoreRegistry::standardized(const QString& directory)
{
    return QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
}

std::shared_ptr<FilesJobStore> JobStoreRegistry::restore(const QString& directory)
{
    const QString key = standardized(directory);
    {
        const std::lock_guard lock(m_mutex);
        if (auto live = m_storesByDir.value(key).value.lock())
            return live;
    }
    // Opened without the lock: other jobs are handed out meanwhile. Two
    // callers opening the same directory at once meet in the registration,
    // which keeps the first store.
    return registerStore(FilesJobStore::open(directory), directory);
}

QList<std::shared_ptr<FilesJobStore>> JobStoreRegistry::restoreAll(const QString& jobsFolder)
{
    QList<std::shared_ptr<FilesJobStore>> stores;
    const QDir folder(jobsFolder);
    const QStringList names = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString directory = folder.filePath(name);
        const auto reportOnce = [&](const QString& message) {
            const std::lock_guard lock(m_mutex);
            if (!m_reportedFolders.contains(standardized(directory))) {
                m_reportedFolders.insert(standardized(directory));
                qCWarning(lcRegistry).noquote() << message;
            }
        };
        if (!QFileInfo(JobFolder(directory).recordPath()).exists()) {
            reportOnce(QStringLiteral("Skipping %1: it holds no job record").arg(directory));
            continue;
        }
        try {
            stores.append(restore(directory));
        } catch (const std::exception& error) {
            reportOnce(
                QStringLiteral("Unable to load job from %1: %2").arg(directory, QString::fromUtf8(error.what())));
        }
    }
    return stores;
}

std::shared_ptr<FilesJobStore> JobStoreRegistry::registerStore(
    const std::shared_ptr<FilesJobStore>& store, const std::optional<QString>& knownDir)
{
    const QString& id = store->id();
    const QString dirKey = standardized(knownDir.value_or(store->directory()));

    const std::lock_guard lock(m_mutex);
    sweepWhenGrown();
    if (auto live = m_storesByID.value(id).value.lock()) {
        if (sameDirectory(*live, *store)) {
            m_storesByDir.insert(dirKey, WeakStore{live});
            return live;
        }
        m_storesByDir.insert(dirKey, WeakStore{store});
        return store;
    }
    m_storesByID.insert(id, WeakStore{store});
    m_storesByDir.insert(dirKey, WeakStore{store});
    return store;
}

void JobStoreRegistry::flushAll()
{
    QList<std::shared_ptr<FilesJobStore>> stores;
    {
        const std::lock_guard lock(m_mutex);
        for (const WeakStore& entry : std::as_const(m_storesByID)) {
            if (auto store = entry.value.lock())
                stores.append(store);
        }
        for (const WeakStore& entry : std::as_const(m_storesByDir)) {
            if (auto store = entry.value.lock(); store && !stores.contains(store))
                stores.append(store);
        }
    }
    QList<QFuture<void>> flushes;
    for (const auto& store : std::as_const(stores))
        flushes.append(store->flush());
    for (qsizetype i = 0; i < flushes.size(); ++i) {
        try {
            flushes[i].waitForFinished();
        } catch (const std::exception& error) {
            qCCritical(lcRegistry).noquote()
                << QStringLiteral("Unable to save job %1: %2").arg(stores.at(i)->id(), QString::fromUtf8(error.what()));
        }
    }
}

QSet<QString> JobStoreRegistry::openJobIDs()
{
    QSet<QString> ids;
    const std::lock_guard lock(m_mutex);
    for (const auto* map : {&m_storesByID, &m_storesByDir}) {
        for (const WeakStore& entry : *map) {
            if (auto store = entry.value.lock())
                ids.insert(store->id());
        }
    }
    return ids;
}

void JobStoreRegistry::sweepWhenGrown()
{
    // A sweep per registration made opening n jobs cost n² steps; sweeping
    // once the tables have doubled since the last sweep keeps dead entries
    // to at most half of them.
    if (m_storesByID.size() + m_storesByDir.size() < m_sweepAt)
        return;
    removeDeadEntries();
    m_sweepAt = std::max<qsizetype>(minimumSweepSize, 2 * (m_storesByID.size() + m_storesByDir.size()));
}

void JobStoreRegistry::removeDeadEntries()
{
    for (auto* map : {&m_storesByID, &m_storesByDir}) {
        for (auto it = map->begin(); it != map->end();) {
            if (it->value.expired())
                it = map->erase(it);
            else
                ++it;
        }
    }
}

} // namespace Store
