#include "Utilities/Persistence/LazyDatabase.h"

#include "Core/MainThread.h"

#include <QDateTime>

namespace Persistence {

LazyDatabase::LazyDatabase(QString path, Opener opener, QString storeName, Category category)
    : m_path(std::move(path))
    , m_opener(std::move(opener))
    , m_storeName(std::move(storeName))
    , m_category(category)
{
}

SqliteDatabase* LazyDatabase::get()
{
    Q_ASSERT(Core::isMainThread());
    if (m_database)
        return m_database.get();
    SqliteDatabase::OpenFailure failure;
    m_database = m_opener(m_path, &failure);
    if (m_database) {
        m_didAttemptStoreReset = false;
        return m_database.get();
    }
    qCCritical(m_category, "Failed to create %s storage container: %s", qUtf8Printable(m_storeName),
        qUtf8Printable(failure.reason));
    if (failure.kind == SqliteDatabase::Failure::mismatch && attemptStoreReset())
        return get();
    return nullptr;
}

bool LazyDatabase::attemptStoreReset()
{
    if (m_didAttemptStoreReset)
        return false;
    m_didAttemptStoreReset = true;
    QString error;
    QString kept;
    if (!SqliteDatabase::moveAside(m_path, QDateTime::currentDateTimeUtc(), &error, &kept)) {
        qCCritical(m_category, "Failed to reset %s store: %s", qUtf8Printable(m_storeName), qUtf8Printable(error));
        return false;
    }
    m_keptAside = kept;
    qCInfo(m_category, "%s store reset after migration failure; a fresh store will be created.",
        qUtf8Printable(m_storeName));
    return true;
}

bool LazyDatabase::setAside()
{
    Q_ASSERT(Core::isMainThread());
    m_database.reset();
    m_didAttemptStoreReset = false;
    return attemptStoreReset();
}

} // namespace Persistence
