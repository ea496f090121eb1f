#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// Shared reading and writing of the lists kept as a JSON array of objects.
namespace JsonList {

// The canonical 36-character form, upper case.
inline QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A canonical 36-character id in either case; nothing for any other text.
std::optional<QUuid> parseId(const QJsonValue& value);

// The array at the top of `data`, or nothing with `error` set.
std::optional<QJsonArray> array(const QByteArray& data, QString* error);

inline QByteArray encode(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Reads every element with `parse` (an object to an optional item, setting
// the reason when it fails); the first failure fails the whole list.
template <typename Item, typename Parse>
std::optional<QList<Item>> decode(const QByteArray& data, QString* error, Parse parse)
{
    const auto elements = array(data, error);
    if (!elements)
        return std::nullopt;
    QList<Item> items;
    qsizetype index = 0;
    for (const QJsonValue& element : *elements) {
        QString reason = QStringLiteral("not an object");
        std::optional<Item> item = element.isObject() ? parse(element.toObject(), &reason) : std::nullopt;
        if (!item) {
            if (error)
                *error = QStringLiteral("item %1: %2").arg(index).arg(reason);
            return std::nullopt;
        }
        items.append(std::move(*item));
        ++index;
    }
    return items;
}

} // namespace JsonList
