/*
 * Checks and converts two inputs of the JSON list readers: the id of an element and the array at
 * the top of the data.
 */
#include "Models/Settings/JsonList.h"

#include <QRegularExpression>

namespace JsonList {

std::optional<QUuid> parseId(const QJsonValue& value)
{
    static const QRegularExpression canonical(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // The pattern comes first because `QUuid::fromString` also takes other forms, such as an id in
    // braces.
    if (!value.isString() || !canonical.match(value.toString()).hasMatch())
        return std::nullopt;
    return QUuid::fromString(value.toString());
}

std::optional<QJsonArray> array(const QByteArray& data, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // Tested before the kind of document, so broken JSON is reported with its offset.
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
        return std::nullopt;
    }
    if (!document.isArray()) {
        if (error)
            *error = QStringLiteral("the data is not a JSON array");
        return std::nullopt;
    }
    return document.array();
}

} // namespace JsonList
