#include "JsonRecord.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace Karvex {

namespace {

std::optional<QString> asString(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Whole and within 64 bits: a value that fits converts the same way whatever
// the fallback, anything else gives the fallback back.
std::optional<qint64> asInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const qint64 first = value.toInteger(0);
    if (first != value.toInteger(1))
        return std::nullopt;
    return first;
}

std::optional<bool> asBoolean(const QJsonValue& value)
{
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

} // namespace

JsonRecord::JsonRecord(QJsonObject object, QString path, QString subject)
    : m_object(std::move(object))
    , m_path(std::move(path))
    , m_subject(std::move(subject))
{
}

JsonRecord JsonRecord::document(const QByteArray& body, const QString& subject)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(QStringLiteral("%1 is not JSON: %2.").arg(subject, error.errorString()));
    if (!document.isObject())
        throw DecodingError(QStringLiteral("%1 is not a JSON object.").arg(subject));
    return JsonRecord(document.object(), QStringLiteral("the answer"), subject);
}

QString JsonRecord::string(const QString& key) const
{
    const QJsonValue value = m_object.value(key);
    if (std::optional<QString> text = asString(value))
        return *text;
    throw wrongType(key, value);
}

std::optional<QString> JsonRecord::optionalString(const QString& key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (std::optional<QString> text = asString(value))
        return text;
    throw wrongType(key, value);
}

qint64 JsonRecord::integer(const QString& key) const
{
    const QJsonValue value = m_object.value(key);
    if (std::optional<qint64> number = asInteger(value))
        return *number;
    throw wrongType(key, value);
}

std::optional<qint64> JsonRecord::optionalInteger(const QString& key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (std::optional<qint64> number = asInteger(value))
        return number;
    throw wrongType(key, value);
}

bool JsonRecord::boolean(const QString& key) const
{
    const QJsonValue value = m_object.value(key);
    if (std::optional<bool> flag = asBoolean(value))
        return *flag;
    throw wrongType(key, value);
}

JsonRecord JsonRecord::object(const QString& key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        throw wrongType(key, value);
    return objectAt(value, where(key));
}

std::optional<JsonRecord> JsonRecord::optionalObject(const QString& key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return objectAt(value, where(key));
}

JsonRecord JsonRecord::objectAt(const QJsonValue& value, const QString& path) const
{
    if (!value.isObject())
        throw DecodingError(QStringLiteral("%1 is unreadable: %2 is not an object.").arg(m_subject, path));
    return JsonRecord(value.toObject(), path, m_subject);
}

QString JsonRecord::where(const QString& key) const
{
    return QStringLiteral("%1.\"%2\"").arg(m_path, key);
}

DecodingError JsonRecord::wrongType(const QString& key, const QJsonValue& value) const
{
    const QString problem = value.isUndefined() ? QStringLiteral("is missing")
        : value.isNull()                        ? QStringLiteral("is null")
                                                : QStringLiteral("has the wrong type");
    return DecodingError(QStringLiteral("%1 is unreadable: %2 %3.").arg(m_subject, where(key), problem));
}

} // namespace Karvex
