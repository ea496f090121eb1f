/*
 * Turns the body of a provider's model-list answer into typed records. Each decode parses the body
 * into a JsonRecord and hands the array of entries, together with one of the reader functions
 * here, to that record, which yields the list. The braces fill the structs by position, so the
 * order of the reads must follow the order of the fields in the header; two swapped strings would
 * still compile. Choosing string or optionalString, integer or optionalInteger, decides whether a
 * missing key fails the whole answer.
 */
#include "NetworkModels.h"

namespace Karvex::NetworkModels {

namespace {

using Reader = JsonRecord;

const QString subject = QStringLiteral("The model list");

OpenAIModelInfo openAIInfo(const Reader& r)
{
    // Here the creation time is required, while the Groq, Mistral and xAI entries may lack it.
    return {r.string(QStringLiteral("id")), r.string(QStringLiteral("object")), r.integer(QStringLiteral("created"))};
}

AnthropicModelInfo anthropicInfo(const Reader& r)
{
    // The creation time stays text as sent; it is not parsed into a date, so an odd format does
    // not fail the list.
    return {r.string(QStringLiteral("id")), r.string(QStringLiteral("display_name")),
        r.string(QStringLiteral("created_at")), r.string(QStringLiteral("type"))};
}

GeminiModelInfo geminiInfo(const Reader& r)
{
    // These keys are camelCase, unlike the snake_case ones of the other readers.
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
    // The same shape as a Groq entry, but the window comes from max_context_length instead of
    // context_window.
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
    // Prices are read as strings and kept unconverted. Each is optional, so an entry that names
    // only one still decodes.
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
    // Only the id is required, because several different servers share this record and may leave
    // out the details.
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
    const Reader r = Reader::document(body, subject);
    // The object text must be present, but its value is not compared with anything.
    return {r.string(objectKey), r.array(dataKey, &openAIInfo)};
}

AnthropicModelList AnthropicModelList::decode(const QByteArray& body)
{
    const Reader r = Reader::document(body, subject);
    // has_more is required and only passed on; no further page is asked for here.
    return {r.array(dataKey, &anthropicInfo), r.boolean(QStringLiteral("has_more"))};
}

GeminiModelList GeminiModelList::decode(const QByteArray& body)
{
    // The entries sit under "models" rather than "data", and no other top-level key is read.
    return {Reader::document(body, subject).array(QStringLiteral("models"), &geminiInfo)};
}

GroqModelList GroqModelList::decode(const QByteArray& body)
{
    const Reader r = Reader::document(body, subject);
    return {r.string(objectKey), r.array(dataKey, &groqInfo)};
}

MistralModelList MistralModelList::decode(const QByteArray& body)
{
    const Reader r = Reader::document(body, subject);
    return {r.string(objectKey), r.array(dataKey, &mistralInfo)};
}

xAIModelList xAIModelList::decode(const QByteArray& body)
{
    // A top-level object key is not read, so its absence does not fail this list.
    return {Reader::document(body, subject).array(dataKey, &xAIInfo)};
}

OpenRouterModelList OpenRouterModelList::decode(const QByteArray& body)
{
    return {Reader::document(body, subject).array(dataKey, &openRouterInfo)};
}

LocalModelList LocalModelList::decode(const QByteArray& body)
{
    const Reader r = Reader::document(body, subject);
    // The top-level object is required although the one in each entry is optional.
    return {r.string(objectKey), r.array(dataKey, &localInfo)};
}

} // namespace Karvex::NetworkModels
