#include "Engines/StreamOutcome.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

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

QString sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 0, QLocale::DataSizeTraditionalFormat);
}

// Whole minutes as minutes, anything else in seconds.
QString durationText(std::chrono::milliseconds span)
{
    const qint64 ms = span.count();
    if (ms >= 120'000 && ms % 60'000 == 0)
        return QStringLiteral("%1 minutes").arg(ms / 60'000);
    return QStringLiteral("%1 s").arg(QString::number(double(ms) / 1000.0));
}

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

Error tooLarge(const QString& name, qint64 limit)
{
    return Error(Error::Case::transport,
        QStringLiteral("The answer from %1 is larger than %2, so it was stopped.").arg(name, sizeText(limit)));
}

Error lineTooLong(const QString& name, qint64 lineLimit)
{
    return Error(Error::Case::transport,
        QStringLiteral("The answer from %1 holds a line longer than %2, so it was stopped.")
            .arg(name, sizeText(lineLimit)));
}

Error outOfMemory(const QString& name)
{
    return Error(
        Error::Case::transport, QStringLiteral("The answer from %1 is too large to hold in memory, so it was stopped.").arg(name));
}

Error invalidAnswer(const QString& name)
{
    return Error(Error::Case::transport, QStringLiteral("%1 took the request but gave no valid answer.").arg(name));
}

Error stoppedAnswering(const QString& name, std::chrono::milliseconds silence)
{
    return Error(Error::Case::transport,
        QStringLiteral("%1 stopped answering: nothing came for %2. Try again later.").arg(name, durationText(silence)));
}

Error noCompleteLine(const QString& name, std::chrono::milliseconds gap)
{
    return Error(Error::Case::transport,
        QStringLiteral("%1 stopped answering: no complete line came for %2. Try again later.")
            .arg(name, durationText(gap)));
}

Error tookTooLong(const QString& name, std::chrono::milliseconds deadline)
{
    return Error(Error::Case::transport,
        QStringLiteral("The answer from %1 did not end within %2, so it was stopped.").arg(name, durationText(deadline)));
}

} // namespace ProviderFailure

} // namespace Karvex
