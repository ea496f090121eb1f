/*
 * Turns a port and a token into pretty-printed JSON text that names the server's address and its
 * resources. The table supplies one resource per row, generate() joins each row's path to the base
 * address, and ApiJson checks and writes the finished tree. No state is kept, so the same port and
 * token give the same text.
 */
#include "Features/DeveloperAPI/Utilities/MCPConfig.h"

#include "Features/DeveloperAPI/Utilities/ApiJson.h"

#include <QJsonObject>

namespace DeveloperAPI::MCPConfig {

namespace {

struct Resource {
    const char* key;
    const char* description;
    // Picks the JSON key that the full address is stored under: "uriTemplate" when true, "uri"
    // when false.
    bool isTemplate;
    const char* path;
};

constexpr Resource resources[] = {
    {"voice-models", "List available voice models for transcription", false, "/voice-models"},
    {"voice-models-active", "Currently active voice model", false, "/voice-models/active"},
    {"intelligence-models", "List configured intelligence (LLM) models", false, "/intelligence-models"},
    {"intelligence-models-active", "Currently active intelligence model", false, "/intelligence-models/active"},
    {"transcriptions", "List transcription history", false, "/transcriptions"},
    {"transcription-recent", "Get full transcript with segments for the most recent transcription", true,
        "/transcriptions/recent"},
    {"transcription", "Get full transcript with segments for a specific job", true, "/transcriptions/{id}"},
    {"transcription-summary", "Get cached summary for a specific transcription", true,
        "/transcriptions/{id}/summary"},
    {"status", "Server status, app version, and active models", false, "/status"},
};

} // namespace

QString generate(quint16 port, const QString& token)
{
    const QString base = QStringLiteral("http://127.0.0.1:") + QString::number(port) + QStringLiteral("/api/v1");
    // Keyed by name, so a second row with the same key would replace the first. The order of the
    // table does not reach the output, since the writer sorts keys.
    QJsonObject resourceEntries;
    for (const Resource& resource : resources) {
        resourceEntries.insert(QString::fromLatin1(resource.key),
            QJsonObject{{QStringLiteral("description"), QString::fromLatin1(resource.description)},
                {resource.isTemplate ? QStringLiteral("uriTemplate") : QStringLiteral("uri"),
                    QString(base + QString::fromLatin1(resource.path))}});
    }
    const QJsonObject entry{
        {QStringLiteral("url"), base},
        {QStringLiteral("name"), QStringLiteral("Orvanta")},
        {QStringLiteral("description"),
            QStringLiteral("Local transcription and summarization tool with voice and intelligence model management.")},
        {QStringLiteral("transport"), QJsonObject{{QStringLiteral("type"), QStringLiteral("rest")},
                                          {QStringLiteral("baseUrl"), base}}},
        {QStringLiteral("headers"),
            QJsonObject{{QStringLiteral("Authorization"), QString(QStringLiteral("Bearer ") + token)}}},
        {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("resources"), resourceEntries}}},
    };
    const QJsonObject document{
        {QStringLiteral("mcpServers"), QJsonObject{{QStringLiteral("orvanta"), entry}}}};
    // Asked before writing so that the caller gets an empty but parsable object, not the error
    // body that ApiJson::encode would put in its place.
    if (!ApiJson::isWritable(document))
        return QStringLiteral("{}");
    return QString::fromUtf8(ApiJson::write(document));
}

} // namespace DeveloperAPI::MCPConfig
