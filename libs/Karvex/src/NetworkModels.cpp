#include "NetworkModels.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <functional>

namespace Karvex::NetworkModels {

namespace {

// One JSON object being read, with the path that led to it for the message
// of a failure.
class Reader {
public:
    Reader(QJsonObject object, QString path)
        : m_object(std::move(object))
        , m_path(std::move(path))
    {
    }

    static Reader document(const QByteArray& body)
    {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError)
            throw DecodingError(QStringLiteral("The model list is not JSON: %1.").arg(error.errorString()));
        if (!document.isObject())
            throw DecodingError(QStringLiteral("The model list is not a JSON object."));
        return Reader(document.object(), QStringLiteral("the answer"));
    }

    QString string(const QString& key) const { return required(key, &Reader::asString); }
    std::optional<QString> optionalString(const QString& key) const { return optional(key, &Reader::asString); }
    qint64 integer(const QString& key) const { return required(key, &Reader::asInteger); }
    std::optional<qint64> optionalInteger(const QString& key) const { return optional(key, &Reader::asInteger); }
    bool boolean(const QString& key) const { return required(key, &Reader::asBoolean); }

    template <typename T> std::optional<T> optionalRecord(const QString& key, T (*read)(const Reader&)) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return read(objectAt(value, where(key)));
    }

    template <typename T> QList<T> array(const QString& key, T (*read)(const Reader&)) const
    {
        const QJsonValue value = m_object.value(key);
        if (!value.isArray())
            throw wrongType(key, value);
        const QJsonArray items = value.toArray();
        QList<T> records;
        records.reserve(items.size());
        for (qsizetype i = 0; i < items.size(); ++i)
            records.append(read(objectAt(items.at(i), QStringLiteral("%1[%2]").arg(where(key)).arg(i))));
        return records;
    }

private:
    template <typename T> using Conversion = std::optional<T> (*)(const QJsonValue&);

    template <typename T> T required(const QString& key, Conversion<T> convert) const
    {
        const QJsonValue value = m_object.value(key);
        std::optional<T> converted = convert(value);
        if (!converted)
            throw wrongType(key, value);
        return *converted;
    }

    template <typename T> std::optional<T> optional(const QString& key, Conversion<T> convert) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        std::optional<T> converted = convert(value);
        if (!converted)
            throw wrongType(key, value);
        return converted;
    }

    static std::optional<QString> asString(const QJsonValue& value)
    {
        if (!value.isString())
            return std::nullopt;
        return value.toString();
    }

    // Whole and within 64 bits: a value that fits converts the same way
    // whatever the fallback, anything else gives the fallback back.
    static std::optional<qint64> asInteger(const QJsonValue& value)
    {
        if (!value.isDouble())
            return std::nullopt;
        const qint64 first = value.toInteger(0);
        if (first != value.toInteger(1))
            return std::nullopt;
        return first;
    }

    static std::optional<bool> asBoolean(const QJsonValue& value)
    {
        if (!value.isBool())
            return std::nullopt;
        return value.toBool();
    }

    static Reader objectAt(const QJsonValue& value, const QString& path)
    {
        if (!value.isObject())
            throw DecodingError(QStringLiteral("The model list is unreadable: %1 is not an object.").arg(path));
        return Reader(value.toObject(), path);
    }

    QString where(const QString& key) const { return QStringLiteral("%1.\"%2\"").arg(m_path, key); }

    DecodingError wrongType(const QString& key, const QJsonValue& value) const
    {
        const QString problem = value.isUndefined() ? QStringLiteral("is missing")
            : value.isNull()                        ? QStringLiteral("is null")
                                                    : QStringLiteral("has the wrong type");
        return DecodingError(QStringLiteral("The model list is unreadable: %1 %2.").arg(where(key), problem));
    }

    QJsonObject m_object;
    QString m_path;
};

OpenAIModelInfo openAIInfo(const Reader& r)
{
    return {r.string(QStringLiteral("id")), r.string(QStringLiteral("object")), r.integer(QStringLiteral("created"))};
}

AnthropicModelInfo anthropicInfo(const Reader& r)
{
    return {r.string(QStringLiteral("id")), r.string(QStringLiteral("display_name")),
        r.string(QStringLiteral("created_at")), r.string(QStringLiteral("type"))};
}

GeminiModelInfo geminiInfo(const Reader& r)
{
    return {r.string(QStringLiteral("name")), r.string(QStringLiteral("displayName")),
        r.optionalString(QStringLiteral("description")), r.optionalInteger(QStringLiteral("inputTokenLimit")),
        r.optionalInteger(QStringLiteral("outputTokenLimit"))};
}

GroqModelInfo groqInfo(const Reader& r)
{
    return {r.string(QStringLiteral("id")), r.string(QStringLiteral("object")),
        r.optionalInteger(QStringLiteral("created")), r.optionalString(QStringLiteral("owned_by")),
        r.optionalInteger(QStringLiteral("context_window"))};
}

MistralModelInfo mistralInfo(const Reader& r)
{
    return {r.string(QStringLiteral("id")), r.string(QStringLiteral("object")),
        r.optionalInteger(QStringLiteral("created")), r.optionalString(QStringLiteral("owned_by")),
        r.optionalInteger(QStringLiteral("max_context_length"))};
}

xAIModelInfo xAIInfo(const Reader& r)
{
    return {r.string(QStringLiteral("id")), r.string(QStringLiteral("object")),
        r.optionalInteger(QStringLiteral("created")), r.optionalString(QStringLiteral("owned_by"))};
}

OpenRouterModelInfo::Pricing pricing(const Reader& r)
{
    return {r.optionalString(QStringLiteral("prompt")), r.optionalString(QStringLiteral("completion"))};
}

OpenRouterModelInfo openRouterInfo(const Reader& r)
{
    return {r.string(QStringLiteral("id")), r.optionalString(QStringLiteral("name")),
        r.optionalString(QStringLiteral("description")), r.optionalInteger(QStringLiteral("context_length")),
        r.optionalRecord(QStringLiteral("pricing"), &pricing)};
}

LocalModelInfo localInfo(const Reader& r)
{
    return {r.string(QStringLiteral("id")), r.optionalString(QStringLiteral("object")),
        r.optionalString(QStringLiteral("type")), r.optionalString(QStringLiteral("publisher")),
        r.optionalString(QStringLiteral("arch")), r.optionalString(QStringLiteral("compatibility_type")),
        r.optionalString(QStringLiteral("quantization")), r.optionalString(QStringLiteral("state")),
        r.optionalInteger(QStringLiteral("max_context_length"))};
}

const QString objectKey = QStringLiteral("object");
const QString dataKey = QStringLiteral("data");

} // namespace

OpenAIModelList OpenAIModelList::decode(const QByteArray& body)
{
    const Reader r = Reader::document(body);
    return {r.string(objectKey), r.array(dataKey, &openAIInfo)};
}

AnthropicModelList AnthropicModelList::decode(const QByteArray& body)
{
    const Reader r = Reader::document(body);
    return {r.array(dataKey, &anthropicInfo), r.boolean(QStringLiteral("has_more"))};
}

GeminiModelList GeminiModelList::decode(const QByteArray& body)
{
    return {Reader::document(body).array(QStringLiteral("models"), &geminiInfo)};
}

GroqModelList GroqModelList::decode(const QByteArray& body)
{
    const Reader r = Reader::document(body);
    return {r.string(objectKey), r.array(dataKey, &groqInfo)};
}

MistralModelList MistralModelList::decode(const QByteArray& body)
{
    const Reader r = Reader::document(body);
    return {r.string(objectKey), r.array(dataKey, &mistralInfo)};
}

xAIModelList xAIModelList::decode(const QByteArray& body)
{
    return {Reader::document(body).array(dataKey, &xAIInfo)};
}

OpenRouterModelList OpenRouterModelList::decode(const QByteArray& body)
{
    return {Reader::document(body).array(dataKey, &openRouterInfo)};
}

LocalModelList LocalModelList::decode(const QByteArray& body)
{
    const Reader r = Reader::document(body);
    return {r.string(objectKey), r.array(dataKey, &localInfo)};
}

} // namespace Karvex::NetworkModels
