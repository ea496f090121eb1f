/*
 * Holds settings as a map from key to JSON value, read from the file at construction and written
 * back whole after each change. Typed getters go through `raw` and answer nothing when the key is
 * absent or its value has another type; typed setters go through `put`, which saves under the
 * mutex and signals after releasing it. An empty path turns off both loading and saving, which is
 * how the in-memory store works. One shared instance is made on first use and can be exchanged.
 */
#include "Models/Settings/SettingsStore.h"

#include "Utilities/FileSystem/Directories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QSaveFile>

#include <cmath>

Q_LOGGING_CATEGORY(lcSettingsStore, "orvanta.SettingsStore")

namespace {

std::unique_ptr<SettingsStore>& sharedSlot()
{
    static std::unique_ptr<SettingsStore> store;
    return store;
}

// Guards only the shared slot; the values inside a store have their own mutex.
QMutex& sharedMutex()
{
    static QMutex mutex;
    return mutex;
}

// A stored 7 gives 7 twice and is accepted, and a stored 0 gives 0 twice. A stored 2.5 gives 0 and
// then 1, so it is refused.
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

// Loading takes no lock, since no other thread can know the object yet.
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

// The lock is held while the store is built, so two threads asking first at the same time get the
// same object. The returned reference lasts only as long as that store, which `replaceShared` may
// hand to another owner.
SettingsStore& SettingsStore::shared()
{
    QMutexLocker lock(&sharedMutex());
    auto& slot = sharedSlot();
    // The slot is also empty after `replaceShared` was given null; the next call then loads the
    // file afresh.
    if (!slot)
        slot = atPath(QDir(Directories::config()).filePath(QStringLiteral("settings.json")));
    return *slot;
}

// The caller receives the previous store, or null if none was made yet. It must keep that store
// alive while references from `shared` are still in use.
std::unique_ptr<SettingsStore> SettingsStore::replaceShared(std::unique_ptr<SettingsStore> store)
{
    QMutexLocker lock(&sharedMutex());
    std::swap(sharedSlot(), store);
    return store;
}

// Hands out a copy made under the lock, so the typed getters can inspect it without locking.
std::optional<QJsonValue> SettingsStore::raw(const QString& key) const
{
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

// Whole numbers written by `setInt64` read here as well, because JSON has a single number type.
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

// Arrays and objects are written out again, so the bytes can differ from those given to `setData`:
// `[ 1, 2 ]` comes back as `[1,2]`. Callers should compare content, not the original spelling.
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

// Arrays and objects are embedded as real JSON, which keeps them readable in the settings file.
// Anything else, including a bare `5`, is kept as a string, so such bytes should be UTF-8 text.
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
    {
        QMutexLocker lock(&m_mutex);
        // Removing an absent key neither writes the file nor signals.
        if (!m_values.remove(key))
            return;
        saveLocked();
    }
    // Emitted after the inner scope ends, so slots that read the store run without this call
    // holding the mutex.
    Q_EMIT valueChanged(key);
}

QStringList SettingsStore::keys() const
{
    QMutexLocker lock(&m_mutex);
    QStringList result = m_values.keys();
    result.sort();
    return result;
}

// Unlike `remove`, this saves and signals even when the value is the same as before. If saving
// fails, the map still holds the new value, and the next successful save writes it along with the
// rest.
void SettingsStore::put(const QString& key, const QJsonValue& value)
{
    {
        QMutexLocker lock(&m_mutex);
        m_values.insert(key, value);
        saveLocked();
    }
    Q_EMIT valueChanged(key);
}

void SettingsStore::load()
{
    QFile file(m_filePath);
    // A missing file is the normal first start: the map stays empty and no warning is logged.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcSettingsStore).noquote()
            << QStringLiteral("Unable to read settings from %1: %2").arg(m_filePath, file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // The next write would replace the file; keep the user's settings
        // aside so they can be recovered by hand.
        const QString aside = m_filePath + QStringLiteral(".corrupt");
        // `QFile::copy` does not overwrite, so an earlier copy has to go first. Only the latest
        // unreadable file is therefore kept.
        QFile::remove(aside);
        const bool kept = QFile::copy(m_filePath, aside);
        qCWarning(lcSettingsStore).noquote()
            << QStringLiteral("Settings file %1 is not a JSON object (%2); starting from defaults%3")
                   .arg(m_filePath,
                       error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not an object"),
                       kept ? QStringLiteral(", the old file is kept as ") + aside : QString());
        return;
    }
    // Every top-level key is taken in, even one no code asks for, so the next save writes it back
    // instead of dropping it.
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        m_values.insert(it.key(), it.value());
}

// The caller must hold `m_mutex`; this method reads the map without locking. Failures are only
// logged, and the callers carry on.
void SettingsStore::saveLocked() const
{
    if (m_filePath.isEmpty())
        return;

    QJsonObject object;
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it)
        object.insert(it.key(), it.value());

    const QFileInfo info(m_filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        qCWarning(lcSettingsStore).noquote()
            << QStringLiteral("Unable to create the settings folder %1").arg(info.absolutePath());
        return;
    }
    // `QSaveFile` writes to a temporary file and replaces the real one on commit, so an
    // interrupted write leaves the old settings intact.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcSettingsStore).noquote()
            << QStringLiteral("Unable to write settings to %1: %2").arg(m_filePath, file.errorString());
        return;
    }
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    // An error during the write above also makes the commit fail, which is why the result of
    // `write` is not checked separately.
    if (!file.commit()) {
        qCWarning(lcSettingsStore).noquote()
            << QStringLiteral("Unable to write settings to %1: %2").arg(m_filePath, file.errorString());
    }
}
