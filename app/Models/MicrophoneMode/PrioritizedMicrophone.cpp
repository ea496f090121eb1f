/*
 * Stores the prioritized microphones as a compact JSON array and reads them back, keeping the list
 * order. Decoding is all or nothing: one malformed entry rejects the whole list.
 */
#include "Models/MicrophoneMode/PrioritizedMicrophone.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QByteArray PrioritizedMicrophone::encode(const QList<PrioritizedMicrophone>& list)
{
    QJsonArray array;
    for (const PrioritizedMicrophone& entry : list) {
        array.append(QJsonObject{
            {QStringLiteral("id"), entry.id},
            {QStringLiteral("name"), entry.name},
            {QStringLiteral("priority"), entry.priority},
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<PrioritizedMicrophone>> PrioritizedMicrophone::decode(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // An empty array passes and gives an empty list, which callers can tell from unreadable data.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;

    QList<PrioritizedMicrophone> list;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject object = value.toObject();
        const QJsonValue id = object.value(QStringLiteral("id"));
        const QJsonValue name = object.value(QStringLiteral("name"));
        const QJsonValue priority = object.value(QStringLiteral("priority"));
        // A value that is no object became an empty one above, so it is checked here as well.
        if (!value.isObject() || !id.isString() || !name.isString() || !priority.isDouble())
            return std::nullopt;
        // toInteger returns its default for a number that is not whole, so two different defaults
        // expose it: 2.5 gives 0 and then 1, while 3 gives 3 twice.
        const qint64 whole = priority.toInteger(0);
        if (whole != priority.toInteger(1))
            return std::nullopt;
        list.append({id.toString(), name.toString(), whole});
    }
    return list;
}
