#pragma once

#include "Core/Error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace Karvex {

// An answer that is not the record it should be.
class DecodingError : public Core::Error {
public:
    using Core::Error::Error;
};

// One JSON object of an answer, read as a typed record. Strict where the
// shape matters: a required key must be there with a value of its type (null
// counts as missing), an optional one may be missing or null but never of
// another type, and an integer is a whole number within 64 bits. Keys a
// record does not name are ignored. Failures name the path that led to the
// value and the `subject` of the answer, such as "The model list".
class JsonRecord {
public:
    JsonRecord(QJsonObject object, QString path, QString subject);

    // Throws DecodingError unless `body` is one JSON object.
    static JsonRecord document(const QByteArray& body, const QString& subject);

    QString string(const QString& key) const;
    std::optional<QString> optionalString(const QString& key) const;
    qint64 integer(const QString& key) const;
    std::optional<qint64> optionalInteger(const QString& key) const;
    bool boolean(const QString& key) const;
    JsonRecord object(const QString& key) const;
    std::optional<JsonRecord> optionalObject(const QString& key) const;

    template <typename T> std::optional<T> optionalRecord(const QString& key, T (*read)(const JsonRecord&)) const
    {
        std::optional<JsonRecord> object = optionalObject(key);
        if (!object)
            return std::nullopt;
        return read(*object);
    }

    template <typename T> QList<T> array(const QString& key, T (*read)(const JsonRecord&)) const
    {
        const QJsonValue value = m_object.value(key);
        if (!value.isArray())
            throw wrongType(key, value);
        return records(key, value.toArray(), read);
    }

    template <typename T> std::optional<QList<T>> optionalArray(const QString& key, T (*read)(const JsonRecord&)) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return array(key, read);
    }

    const QJsonObject& object() const { return m_object; }

private:
    template <typename T> QList<T> records(const QString& key, const QJsonArray& items, T (*read)(const JsonRecord&)) const
    {
        QList<T> list;
        list.reserve(items.size());
        for (qsizetype i = 0; i < items.size(); ++i)
            list.append(read(objectAt(items.at(i), QStringLiteral("%1[%2]").arg(where(key)).arg(i))));
        return list;
    }

    JsonRecord objectAt(const QJsonValue& value, const QString& path) const;
    QString where(const QString& key) const;
    DecodingError wrongType(const QString& key, const QJsonValue& value) const;

    QJsonObject m_object;
    QString m_path;
    QString m_subject;
};

} // namespace Karvex
