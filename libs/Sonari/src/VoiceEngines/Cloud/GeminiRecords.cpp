#include "VoiceEngines/Cloud/GeminiRecords.h"

#include "VoiceEngines/Cloud/Readers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Sonari::VoiceEngines::Cloud::Gemini {

namespace {

QJsonObject objectOf(const QJsonValue& value, const QString& where)
{
    if (!value.isObject())
        throw UnreadableAnswer(QStringLiteral("%1 is not a JSON object").arg(where));
    return value.toObject();
}

QJsonObject documentObject(const QByteArray& body, const QString& where)
{
    const QJsonDocument document = parseJson(body);
    if (!document.isObject())
        throw UnreadableAnswer(QStringLiteral("%1 is not a JSON object").arg(where));
    return document.object();
}

// The members of one object, each read by its presence and type.
class Members {
public:
    Members(QJsonObject object, QString where)
        : m_object(std::move(object))
        , m_where(std::move(where))
    {
    }

    std::optional<QString> optionalString(const QString& name) const
    {
        const QJsonValue value = given(name);
        if (value.isUndefined())
            return std::nullopt;
        if (!value.isString())
            throw wrongType(name, QStringLiteral("a string"));
        return value.toString();
    }
    QString requiredString(const QString& name) const { return required(optionalString(name), name); }
    std::optional<QJsonArray> optionalArray(const QString& name) const
    {
        const QJsonValue value = given(name);
        if (value.isUndefined())
            return std::nullopt;
        if (!value.isArray())
            throw wrongType(name, QStringLiteral("a list"));
        return value.toArray();
    }
    QJsonArray requiredArray(const QString& name) const { return required(optionalArray(name), name); }
    std::optional<QJsonObject> optionalObject(const QString& name) const
    {
        const QJsonValue value = given(name);
        if (value.isUndefined())
            return std::nullopt;
        if (!value.isObject())
            throw wrongType(name, QStringLiteral("an object"));
        return value.toObject();
    }
    QString where(const QString& name) const { return QStringLiteral("“%1” of %2").arg(name, m_where); }

private:
    // Undefined when absent or null.
    QJsonValue given(const QString& name) const
    {
        const QJsonValue value = m_object.value(name);
        return value.isNull() ? QJsonValue(QJsonValue::Undefined) : value;
    }
    UnreadableAnswer wrongType(const QString& name, const QString& type) const
    {
        return UnreadableAnswer(QStringLiteral("%1 is not %2").arg(where(name), type));
    }
    template <typename T> T required(std::optional<T> value, const QString& name) const
    {
        if (!value)
            throw UnreadableAnswer(QStringLiteral("%1 is missing").arg(where(name)));
        return std::move(*value);
    }

    QJsonObject m_object;
    QString m_where;
};

QJsonObject withDescription(QJsonObject object, const std::optional<QString>& description)
{
    if (description)
        object.insert(QStringLiteral("description"), *description);
    return object;
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray FileMetadata::toJson() const
{
    return compact(QJsonObject{{QStringLiteral("file"), QJsonObject{{QStringLiteral("display_name"), displayName}}}});
}

StoredFile StoredFile::fromObject(const QJsonObject& object, const QString& where)
{
    const Members members(object, where);
    return StoredFile{members.optionalString(QStringLiteral("name")), members.optionalString(QStringLiteral("uri")),
        members.optionalString(QStringLiteral("mimeType")), members.optionalString(QStringLiteral("sizeBytes")),
        members.optionalString(QStringLiteral("state"))};
}

StoredFile StoredFile::fromJson(const QByteArray& body)
{
    return fromObject(documentObject(body, QStringLiteral("the file")), QStringLiteral("the file"));
}

FileUploadResponse FileUploadResponse::fromJson(const QByteArray& body)
{
    const Members members(
        documentObject(body, QStringLiteral("the upload answer")), QStringLiteral("the upload answer"));
    FileUploadResponse response;
    if (const std::optional<QJsonObject> file = members.optionalObject(QStringLiteral("file")))
        response.file = StoredFile::fromObject(*file, members.where(QStringLiteral("file")));
    return response;
}

const ResponseSchema& ResponseSchema::transcription()
{
    static const ResponseSchema schema = [] {
        ResponseSchema::SchemaItems items{QStringLiteral("OBJECT"),
            QMap<QString, ItemProperty>{
                {QStringLiteral("timestamp"), {QStringLiteral("STRING"), QStringLiteral("Timestamp in MM:SS format")}},
                {QStringLiteral("content"), {QStringLiteral("STRING"), QStringLiteral("Transcribed text content")}},
            },
            QStringList{QStringLiteral("timestamp"), QStringLiteral("content")}};
        return ResponseSchema{QStringLiteral("OBJECT"), QStringLiteral("Transcription of audio content"),
            {{QStringLiteral("segments"),
                {QStringLiteral("ARRAY"), QStringLiteral("List of transcribed segments with timestamps"),
                    std::move(items)}}},
            QStringList{QStringLiteral("segments")}};
    }();
    return schema;
}

QJsonObject ResponseSchema::toObject() const
{
    QJsonObject propertyObjects;
    for (auto property = properties.cbegin(); property != properties.cend(); ++property) {
        QJsonObject written
            = withDescription(QJsonObject{{QStringLiteral("type"), property->type}}, property->description);
        if (const std::optional<SchemaItems>& items = property->items) {
            QJsonObject itemsObject{{QStringLiteral("type"), items->type}};
            if (items->properties) {
                QJsonObject itemProperties;
                for (auto item = items->properties->cbegin(); item != items->properties->cend(); ++item)
                    itemProperties.insert(
                        item.key(), withDescription({{QStringLiteral("type"), item->type}}, item->description));
                itemsObject.insert(QStringLiteral("properties"), itemProperties);
            }
            if (items->required)
                itemsObject.insert(QStringLiteral("required"), QJsonArray::fromStringList(*items->required));
            written.insert(QStringLiteral("items"), itemsObject);
        }
        propertyObjects.insert(property.key(), written);
    }
    return withDescription(QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("properties"), propertyObjects},
                               {QStringLiteral("required"), QJsonArray::fromStringList(required)}},
        description);
}

RequestBody RequestBody::transcription(
    const QString& prompt, const QString& mimeType, const QString& fileUri, int maxOutputTokens)
{
    return RequestBody{{Content{{Part{prompt, std::nullopt}, Part{std::nullopt, FileData{mimeType, fileUri}}}}},
        GenerationConfig{QStringLiteral("application/json"), ResponseSchema::transcription(), maxOutputTokens}};
}

QByteArray RequestBody::toJson() const
{
    QJsonArray contentList;
    for (const Content& content : contents) {
        QJsonArray partList;
        for (const Part& part : content.parts) {
            QJsonObject written;
            if (part.text)
                written.insert(QStringLiteral("text"), *part.text);
            if (part.fileData) {
                written.insert(QStringLiteral("file_data"),
                    QJsonObject{{QStringLiteral("mime_type"), part.fileData->mimeType},
                        {QStringLiteral("file_uri"), part.fileData->fileUri}});
            }
            partList.append(written);
        }
        contentList.append(QJsonObject{{QStringLiteral("parts"), partList}});
    }
    return compact(QJsonObject{{QStringLiteral("contents"), contentList},
        {QStringLiteral("generationConfig"),
            QJsonObject{{QStringLiteral("responseMimeType"), generationConfig.responseMimeType},
                {QStringLiteral("responseSchema"), generationConfig.responseSchema.toObject()},
                {QStringLiteral("maxOutputTokens"), generationConfig.maxOutputTokens}}}});
}

GeminiResponse GeminiResponse::fromJson(const QByteArray& body)
{
    const Members answer(documentObject(body, QStringLiteral("the answer")), QStringLiteral("the answer"));
    GeminiResponse response;
    const std::optional<QJsonArray> candidates = answer.optionalArray(QStringLiteral("candidates"));
    if (!candidates)
        return response;
    response.candidates.emplace();
    for (qsizetype c = 0; c < candidates->size(); ++c) {
        const QString where = QStringLiteral("candidate %1").arg(c);
        const Members candidate(objectOf(candidates->at(c), where), where);
        Candidate read;
        read.finishReason = candidate.optionalString(QStringLiteral("finishReason"));
        if (const std::optional<QJsonObject> content = candidate.optionalObject(QStringLiteral("content"))) {
            const Members contentMembers(*content, candidate.where(QStringLiteral("content")));
            read.content.emplace();
            if (const std::optional<QJsonArray> parts = contentMembers.optionalArray(QStringLiteral("parts"))) {
                read.content->parts.emplace();
                for (qsizetype p = 0; p < parts->size(); ++p) {
                    const QString partWhere = QStringLiteral("part %1 of %2").arg(p).arg(where);
                    const Members part(objectOf(parts->at(p), partWhere), partWhere);
                    read.content->parts->append(Part{part.optionalString(QStringLiteral("text"))});
                }
            }
        }
        response.candidates->append(std::move(read));
    }
    return response;
}

std::optional<QString> GeminiResponse::firstText() const
{
    if (!candidates || candidates->isEmpty())
        return std::nullopt;
    const std::optional<Content>& content = candidates->first().content;
    if (!content || !content->parts || content->parts->isEmpty())
        return std::nullopt;
    return content->parts->first().text;
}

bool GeminiResponse::wasCutAtOutputLimit() const
{
    return candidates && !candidates->isEmpty() && candidates->first().finishReason == u"MAX_TOKENS";
}

TranscriptionResult TranscriptionResult::fromJson(const QByteArray& text)
{
    const Members result(
        documentObject(text, QStringLiteral("the transcription")), QStringLiteral("the transcription"));
    TranscriptionResult read;
    const QJsonArray items = result.requiredArray(QStringLiteral("segments"));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString where = QStringLiteral("segment %1").arg(i);
        const Members item(objectOf(items[i], where), where);
        read.segments.append(
            Segment{item.requiredString(QStringLiteral("timestamp")), item.requiredString(QStringLiteral("content"))});
    }
    return read;
}

} // namespace Sonari::VoiceEngines::Cloud::Gemini
