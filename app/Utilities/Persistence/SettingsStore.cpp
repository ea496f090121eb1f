#include "Utilities/Persistence/SettingsStore.h"

#include "Utilities/FileSystem/Directories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSettingsStore, "orvanta.SettingsStore")

namespace {

std::unique_ptr<SettingsStore>& settingsStoreSlot()
{
    static std::unique_ptr<SettingsStore> store;
    return store;
}

QMutex& settingsStoreMutex()
{
    static QMutex mutex;
    return mutex;
}

std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger answers its fallback for fractions and out-of-range numbers;
    // two different fallbacks tell that apart from a stored value.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a != b)
        return std::nullopt;
    return a;
}

} // namespace

SettingsStore::SettingsStore(QString filePath)
    : m_filePath(std::move(filePath))
{
    if (!m_filePath.isEmpty())
        load();
}

SettingsStore::~SettingsStore() = default;

std::unique_ptr<SettingsStore> SettingsStore::inMemory()
{
    return std::unique_ptr<SettingsStore>(new SettingsStore(QString()));
}

std::unique_ptr<SettingsStore> SettingsStore::atPath(const QString& filePath)
{
    return std::unique_ptr<SettingsStore>(new SettingsStore(filePath));
}

SettingsStore& SettingsStore::shared()
{
    QMutexLocker lock(&settingsStoreMutex());
    auto& slot = settingsStoreSlot();
    if (!slot)
        slot = atPath(QDir(Directories::config()).filePath(QStringLiteral("settings.json")));
    return *slot;
}

std::unique_ptr<SettingsStore> SettingsStore::replaceShared(std::unique_ptr<SettingsStore> store)
{
    QMutexLocker lock(&settingsStoreMutex());
    std::swap(settingsStoreSlot(), store);
    return store;
}

SettingsStore::ReadTracking::ReadTracking(const SettingsStore& store)
    : m_store(store)
{
    if (QThread::currentThread() == m_store.thread())
        m_store.m_readTrackers.append(&m_keys);
}

SettingsStore::ReadTracking::~ReadTracking()
{
    if (QThread::currentThread() == m_store.thread())
        m_store.m_readTrackers.removeOne(&m_keys);
}

std::optional<QJsonValue> SettingsStore::raw(const QString& key) const
{
    if (!m_readTrackers.isEmpty() && QThread::currentThread() == thread()) {
        for (QSet<QString>* keys : m_readTrackers)
            keys->insert(key);
    }
    QMutexLocker lock(&m_mutex);
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<bool> SettingsStore::boolValue(const QString& key) const
{
    const auto value = raw(key);
    if (!value || !value->isBool())
        return std::nullopt;
    return value->toBool();
}

std::optional<qint64> SettingsStore::int64Value(const QString& key) const
{
    const auto value = raw(key);
    if (!value)
        return std::nullopt;
    return wholeNumber(*value);
}

std::optional<double> SettingsStore::doubleValue(const QString& key) const
{
    const auto value = raw(key);
    if (!value || !value->isDouble())
        return std::nullopt;
    return value->toDouble();
}

std::optional<QString> SettingsStore::stringValue(const QString& key) const
{
    const auto value = raw(key);
    if (!value || !value->isString())
        return std::nullopt;
    return value->toString();
}

std::optional<QByteArray> SettingsStore::dataValue(const QString& key) const
{
    const auto value = raw(key);
    if (!value)
        return std::nullopt;
    if (value->isArray())
        return QJsonDocument(value->toArray()).toJson(QJsonDocument::Compact);
    if (value->isObject())
        return QJsonDocument(value->toObject()).toJson(QJsonDocument::Compact);
    if (value->isString())
        return value->toString().toUtf8();
    return std::nullopt;
}

void SettingsStore::setBool(const QString& key, bool value)
{
    put(key, QJsonValue(value));
}

void SettingsStore::setInt64(const QString& key, qint64 value)
{
    put(key, QJsonValue(value));
}

void SettingsStore::setDouble(const QString& key, double value)
{
    // JSON has no text for these; storing nothing keeps the file valid, and
    // the key reads as its default.
    if (!std::isfinite(value)) {
        qCWarning(lcSettingsStore) << "Refusing to store a non-finite number under" << key;
        return;
    }
    put(key, QJsonValue(value));
}

void SettingsStore::setString(const QString& key, const QString& value)
{
    put(key, QJsonValue(value));
}

void SettingsStore::setData(const QString& key, const QByteArray& value)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(value, &error);
    if (error.error == QJsonParseError::NoError && document.isArray())
        put(key, document.array());
    else if (error.error == QJsonParseError::NoError && document.isObject())
        put(key, document.object());
    else
        put(key, QJsonValue(QString::fromUtf8(value)));
}

bool SettingsStore::contains(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

void SettingsStore::remove(const QString& key)
{
    QStringList changed;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_values.contains(key))
            return;
        changed = writeChange(key, std::nullopt);
    }
    for (const QString& name : std::as_const(changed))
        Q_EMIT valueChanged(name);
}

QStringList SettingsStore::keys() const
{
    QMutexLocker lock(&m_mutex);
    QStringList result = m_values.keys();
    result.sort();
    return result;
}

void SettingsStore::put(const QString& key, const QJsonValue& value)
{
    QStringList changed;
    {
        QMutexLocker lock(&m_mutex);
        changed = writeChange(key, value);
    }
    for (const QString& name : std::as_const(changed))
        Q_EMIT valueChanged(name);
}

SettingsStore::DiskContent SettingsStore::readDisk() const
{
    const QByteArray path = QFile::encodeName(m_filePath);
    struct stat entry { };
    if (::lstat(path.constData(), &entry) != 0) {
        if (errno == ENOENT)
            return {DiskContent::missing, {}, {}};
        return {DiskContent::unusable, {}, QString::fromLocal8Bit(std::strerror(errno))};
    }
    // A link would have its target overwritten, a pipe would block the
    // start-up, a device or folder is no settings file at all.
    if (!S_ISREG(entry.st_mode))
        return {DiskContent::refused, {}, QStringLiteral("it is no regular file")};
    if (entry.st_size > maxFileSize)
        return {DiskContent::unusable, {}, QStringLiteral("it is larger than %1 MB").arg(maxFileSize / (1024 * 1024))};

    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {DiskContent::unusable, {}, QString::fromLocal8Bit(std::strerror(errno))};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {DiskContent::unusable, {}, file.errorString()};
    }
    struct stat opened { };
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
        return {DiskContent::refused, {}, QStringLiteral("it is no regular file")};
    const QByteArray bytes = file.read(maxFileSize + 1);
    if (bytes.size() > maxFileSize)
        return {DiskContent::unusable, {}, QStringLiteral("it is larger than %1 MB").arg(maxFileSize / (1024 * 1024))};

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return {DiskContent::unusable, {}, error.errorString()};
    if (!document.isObject())
        return {DiskContent::unusable, {}, QStringLiteral("not an object")};
    return {DiskContent::object, document.object(), {}};
}

void SettingsStore::load()
{
    const DiskContent disk = readDisk();
    switch (disk.kind) {
    case DiskContent::missing:
        return;
    case DiskContent::object:
        for (auto it = disk.content.constBegin(); it != disk.content.constEnd(); ++it)
            m_values.insert(it.key(), it.value());
        return;
    case DiskContent::refused:
        qCWarning(lcSettingsStore).noquote()
            << QStringLiteral("Settings file %1 is not used (%2); starting from defaults, changes are not saved and "
                              "the file is left as it is")
                   .arg(m_filePath, disk.reason);
        return;
    case DiskContent::unusable:
        qCWarning(lcSettingsStore).noquote()
            << QStringLiteral("Settings file %1 cannot be read (%2); starting from defaults, the old file is kept as "
                              "%1.corrupt when settings are next saved")
                   .arg(m_filePath, disk.reason);
        return;
    }
}

QStringList SettingsStore::writeChange(const QString& key, const std::optional<QJsonValue>& value)
{
    const auto apply = [&](QHash<QString, QJsonValue>& values) {
        if (value)
            values.insert(key, *value);
        else
            values.remove(key);
    };
    if (m_filePath.isEmpty()) {
        apply(m_values);
        return {key};
    }

    const QFileInfo info(m_filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        qCWarning(lcSettingsStore).noquote()
            << QStringLiteral("Unable to create the settings folder %1").arg(info.absolutePath());
        apply(m_values);
        return {key};
    }
    // Other processes write the same file: the change is merged into the file
    // as it is now, under a lock, so that neither drops the other's keys.
    QLockFile fileLock(m_filePath + QStringLiteral(".lock"));
    if (!fileLock.tryLock(10000)) {
        qCWarning(lcSettingsStore).noquote()
            << QStringLiteral("Settings file %1 stays locked by another process; saving without the lock")
                   .arg(m_filePath);
    }

    const DiskContent disk = readDisk();
    if (disk.kind == DiskContent::refused) {
        // Kept for this run only: whatever stands there is not written over.
        apply(m_values);
        qCWarning(lcSettingsStore).noquote()
            << QStringLiteral("Not saving settings to %1: %2").arg(m_filePath, disk.reason);
        return {key};
    }
    if (disk.kind == DiskContent::unusable) {
        // The user's file is set aside whole (moved, not copied) before it is
        // replaced, so it can still be recovered by hand.
        const QString aside = m_filePath + QStringLiteral(".corrupt");
        QFile::remove(aside);
        if (QFile::rename(m_filePath, aside))
            qCWarning(lcSettingsStore).noquote()
                << QStringLiteral("Settings file %1 (%2) is kept as %3").arg(m_filePath, disk.reason, aside);
        else
            qCWarning(lcSettingsStore).noquote()
                << QStringLiteral("Unable to keep the unreadable settings file %1 aside; not saving settings")
                       .arg(m_filePath);
        if (QFileInfo::exists(m_filePath)) {
            apply(m_values);
            return {key};
        }
    }

    QHash<QString, QJsonValue> merged;
    for (auto it = disk.content.constBegin(); it != disk.content.constEnd(); ++it)
        merged.insert(it.key(), it.value());
    apply(merged);

    QJsonObject object;
    for (auto it = merged.constBegin(); it != merged.constEnd(); ++it)
        object.insert(it.key(), it.value());
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) < 0
        || !file.commit()) {
        qCWarning(lcSettingsStore).noquote()
            << QStringLiteral("Unable to write settings to %1: %2").arg(m_filePath, file.errorString());
        apply(m_values);
        return {key};
    }

    // What other processes changed is seen from now on.
    QStringList changed{key};
    for (auto it = merged.constBegin(); it != merged.constEnd(); ++it) {
        if (it.key() != key && m_values.value(it.key()) != it.value())
            changed << it.key();
    }
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it) {
        if (it.key() != key && !merged.contains(it.key()))
            changed << it.key();
    }
    m_values = std::move(merged);
    return changed;
}
