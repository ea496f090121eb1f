#include "Engines/StreamOutcome.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <limits>

namespace Karvex {

std::optional<JsonRecord> eventPayload(const QString& data, const QString& subject)
{
    try {
        return JsonRecord::document(data.toUtf8(), subject);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

std::optional<int> tokenCount(std::optional<qint64> value)
{
    if (!value)
        return std::nullopt;
    return int(std::clamp<qint64>(*value, 0, std::numeric_limits<int>::max()));
}

namespace ProviderFailure {

namespace {

std::optional<QString> nonEmptyString(const QJsonValue& value)
{
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

} // namespace

std::optional<QString> messageIn(QByteArrayView body, MessagePlaces places)
{
    const QJsonDocument document = QJsonDocument::fromJson(body.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (std::optional<QString> nested = nonEmptyString(object.value(u"error").toObject().value(u"message")))
        return nested;
    if (places == MessagePlaces::nestedOrTopLevel)
        return nonEmptyString(object.value(u"message"));
    return std::nullopt;
}

Error withheld(const QString& name, const QString& reason)
{
    return Error(Error::Case::transport, QStringLiteral("%1 withheld the answer (%2)").arg(name, reason));
}

Error failed(const QString& name, const QString& reason)
{
    return Error(Error::Case::transport, QStringLiteral("The answer from %1 stopped with an error (%2)").arg(name, reason));
}

Error endedEarly(const QString& name)
{
    return Error(Error::Case::transport, QStringLiteral("The answer from %1 ended before it was complete").arg(name));
}

} // namespace ProviderFailure

} // namespace Karvex
