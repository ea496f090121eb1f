/*
 * Converts term entries to and from JSON, leaving the array handling to JsonList and checking each
 * object's two fields here.
 */
#include "Models/Settings/TermListItem.h"

#include "Models/Settings/JsonList.h"

TermListItem TermListItem::make(const QString& text)
{
    return {QUuid::createUuid(), text};
}

QByteArray TermListItem::encode(const QList<TermListItem>& items)
{
    QJsonArray array;
    for (const TermListItem& item : items)
        array.append(
            QJsonObject{{QStringLiteral("id"), JsonList::idText(item.id)}, {QStringLiteral("text"), item.text}});
    return JsonList::encode(array);
}

std::optional<QList<TermListItem>> TermListItem::decode(const QByteArray& data, QString* error)
{
    return JsonList::decode<TermListItem>(data, error, [](const QJsonObject& object, QString* reason) {
        const auto id = JsonList::parseId(object.value(QStringLiteral("id")));
        const QJsonValue text = object.value(QStringLiteral("text"));
        if (!id) {
            *reason = QStringLiteral("\"id\" is missing or not a UUID");
            // The type is spelled out because every return of the lambda must deduce the same one.
            return std::optional<TermListItem>();
        }
        // An absent key gives an undefined value, so this one test covers a missing text and a
        // wrong type; an empty string passes.
        if (!text.isString()) {
            *reason = QStringLiteral("\"text\" is missing or not a string");
            return std::optional<TermListItem>();
        }
        return std::optional<TermListItem>(TermListItem{*id, text.toString()});
    });
}
