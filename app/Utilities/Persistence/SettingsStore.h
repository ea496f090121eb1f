#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// The typed key-value store behind every preference: one JSON object, kept in
// memory and in "settings.json". Every change is merged into the file as it
// is on disk at that moment (read, changed, replaced atomically, under a lock
// file beside it), so processes sharing the file keep each other's keys; a
// change made elsewhere is seen here from this store's next write on.
//
// Only a regular file is opened: a link, a pipe or a folder in its place is
// left alone (the store starts from defaults and saves nothing), and a file
// that cannot be read, is no JSON object or is larger than maxFileSize is
// moved aside to "settings.json.corrupt" before the first write.
//
// Reading answers nothing (std::nullopt) when a key is absent or holds a value
// of another kind, so callers fall back to their default; defaults are never
// written. Kinds and their JSON form:
//   Bool     JSON true/false
//   Int64    JSON number without a fractional part
//   Double   any JSON number
//   String   JSON string
//   Data     bytes holding UTF-8 JSON text (lists and records). When the bytes
//            parse as a JSON array or object they are kept as that value, so
//            the file stays readable and editable by hand; anything else is
//            kept verbatim as a JSON string. Reading gives the compact JSON
//            text (or the string's bytes) back.
//
// One process-wide instance (`shared()`), file-backed in the configuration
// folder; `inMemory()` stores for tests. All members are thread-safe; the
// change signal is emitted on the writing thread.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    ~SettingsStore() override;

    // A store that keeps its values in memory only.
    static std::unique_ptr<SettingsStore> inMemory();
    // A store over the JSON file at `filePath`, loaded now and rewritten
    // atomically on every change.
    static std::unique_ptr<SettingsStore> atPath(const QString& filePath);

    // The application's store over "settings.json" in the configuration
    // folder, made on first use.
    static SettingsStore& shared();
    // Substitutes the shared store (tests); passing null restores the
    // file-backed one on next use. Answers the store it replaces.
    static std::unique_ptr<SettingsStore> replaceShared(std::unique_ptr<SettingsStore> store);

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> int64Value(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setInt64(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setData(const QString& key, const QByteArray& value);

    bool contains(const QString& key) const;
    void remove(const QString& key);
    // Every key that holds a value, sorted.
    QStringList keys() const;

    // Records every key read on the store's own thread while it lives, so a
    // caller learns which settings a result was built from (and can follow
    // just those). Scopes nest; each records what is read inside it.
    class ReadTracking {
    public:
        explicit ReadTracking(const SettingsStore& store);
        ~ReadTracking();
        ReadTracking(const ReadTracking&) = delete;
        ReadTracking& operator=(const ReadTracking&) = delete;

        const QSet<QString>& keys() const { return m_keys; }

    private:
        const SettingsStore& m_store;
        QSet<QString> m_keys;
    };

    // The file behind the store; empty for an in-memory store.
    QString filePath() const { return m_filePath; }

    // The largest settings file read; a larger one counts as unreadable.
    static constexpr qint64 maxFileSize = 4LL * 1024 * 1024;

Q_SIGNALS:
    // A key was written or removed through this store, or was found changed
    // by another process when this store wrote.
    void valueChanged(const QString& key);

private:
    explicit SettingsStore(QString filePath);

    // What "settings.json" holds now.
    struct DiskContent {
        enum Kind {
            missing,
            object,
            // Not JSON, not an object, too large or not readable: set aside
            // before the next write.
            unusable,
            // No regular file (a link, a pipe, a folder): never opened or
            // written over.
            refused,
        };
        Kind kind;
        QJsonObject content;
        QString reason;
    };

    std::optional<QJsonValue> raw(const QString& key) const;
    void put(const QString& key, const QJsonValue& value);
    void load();
    DiskContent readDisk() const;
    // Sets (or, without a value, removes) `key` in the file as it is now and
    // takes the result as the store's values; answers the keys whose value
    // changed. Called with m_mutex held.
    QStringList writeChange(const QString& key, const std::optional<QJsonValue>& value);

    QString m_filePath;
    mutable QMutex m_mutex;
    QHash<QString, QJsonValue> m_values;
    // The scopes recording reads; touched on the store's thread only.
    mutable QList<QSet<QString>*> m_readTrackers;
};
