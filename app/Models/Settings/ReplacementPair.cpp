/*
 * Makes pairs of an original text and its replacement, and turns lists of them into JSON and back.
 * Each pair carries a UUID, created in `make` and kept through encoding and decoding; the array
 * handling is left to `JsonList`.
 */
#include "Models/Settings/ReplacementPair.h"

#include "Models/Settings/JsonList.h"

ReplacementPair ReplacementPair::make(const QString& original, const QString& replacement)
{
    return {QUuid::createUuid(), original, replacement};
}

QByteArray ReplacementPair::encode(const QList<ReplacementPair>& pairs)
{
    QJsonArray array;
    for (const ReplacementPair& pair : pairs) {
        array.append(QJsonObject{
            {QStringLiteral("id"), JsonList::idText(pair.id)},
            {QStringLiteral("original"), pair.original},
            {QStringLiteral("replacement"), pair.replacement},
        });
    }
    return JsonList::encode(array);
}

std::optional<QList<ReplacementPair>> ReplacementPair::decode(const QByteArray& data, QString* error)
{
    // Each return spells out the optional because a lambda with several returns must deduce one
    // type; a bare `std::nullopt` would not compile beside them.
    return JsonList::decode<ReplacementPair>(data, error, [](const QJsonObject& object, QString* reason) {
        const auto id = JsonList::parseId(object.value(QStringLiteral("id")));
        const QJsonValue original = object.value(QStringLiteral("original"));
        const QJsonValue replacement = object.value(QStringLiteral("replacement"));
        if (!id) {
            *reason = QStringLiteral("\"id\" is missing or not a UUID");
            return std::optional<ReplacementPair>();
        }
        // Only the type is checked, so empty texts pass. One rejected pair makes the whole list
        // fail.
        if (!original.isString() || !replacement.isString()) {
            *reason = QStringLiteral("\"original\" or \"replacement\" is missing or not a string");
            return std::optional<ReplacementPair>();
        }
        return std::optional<ReplacementPair>(ReplacementPair{*id, original.toString(), replacement.toString()});
    });
}
