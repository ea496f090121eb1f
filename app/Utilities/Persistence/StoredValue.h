#pragma once

#include "Utilities/Persistence/SettingsStore.h"

#include <QByteArray>
#include <QString>

#include <type_traits>

// One stored preference: a key of the settings store, its value type and its
// default. Reading goes to the store every time and answers the default when
// the key is absent or holds another kind; writing stores at once. The
// default itself is never written.
template <typename T> class StoredValue {
    static_assert(
        std::is_same_v<T,
            bool> || std::is_same_v<T, qint64> || std::is_same_v<T, double> || std::is_same_v<T, QString> || std::is_same_v<T, QByteArray>,
        "a preference is a Bool, a 64-bit integer, a double, a string or data");

public:
    StoredValue(SettingsStore& store, QString key, T defaultValue)
        : m_store(&store)
        , m_key(std::move(key))
        , m_default(std::move(defaultValue))
    {
    }

    T get() const
    {
        if constexpr (std::is_same_v<T, bool>)
            return m_store->boolValue(m_key).value_or(m_default);
        else if constexpr (std::is_same_v<T, qint64>)
            return m_store->int64Value(m_key).value_or(m_default);
        else if constexpr (std::is_same_v<T, double>)
            return m_store->doubleValue(m_key).value_or(m_default);
        else if constexpr (std::is_same_v<T, QString>)
            return m_store->stringValue(m_key).value_or(m_default);
        else
            return m_store->dataValue(m_key).value_or(m_default);
    }

    void set(const T& value) const
    {
        if constexpr (std::is_same_v<T, bool>)
            m_store->setBool(m_key, value);
        else if constexpr (std::is_same_v<T, qint64>)
            m_store->setInt64(m_key, value);
        else if constexpr (std::is_same_v<T, double>)
            m_store->setDouble(m_key, value);
        else if constexpr (std::is_same_v<T, QString>)
            m_store->setString(m_key, value);
        else
            m_store->setData(m_key, value);
    }

    const QString& key() const { return m_key; }
    const T& defaultValue() const { return m_default; }
    SettingsStore& store() const { return *m_store; }

private:
    SettingsStore* m_store;
    QString m_key;
    T m_default;
};
