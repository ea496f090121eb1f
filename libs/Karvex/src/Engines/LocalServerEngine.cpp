#include "Engines/LocalServerEngine.h"

#include "Engines/EngineCycle.h"
#include "Engines/LocalChatSupport.h"

#include "NetworkAdapters.h"

namespace Karvex {

namespace {

// What the servers are told: a little variety, the same for every server.
constexpr double temperature = 0.7;

const QList<LocalServerEngine::Descriptor>& localServerTable()
{
    static const QList<LocalServerEngine::Descriptor> table{
        {Provider::lmStudio, QStringLiteral("v1/chat/completions"), QStringLiteral("LM Studio")},
        {Provider::ollama, QStringLiteral("v1/chat/completions"), QStringLiteral("Ollama")},
        {Provider::localAI, QStringLiteral("v1/chat/completions"), QStringLiteral("LocalAI")},
        {Provider::dockerModelRunner, QStringLiteral("engines/v1/chat/completions"),
            QStringLiteral("Docker Model Runner")},
    };
    return table;
}

} // namespace

const LocalServerEngine::Descriptor* LocalServerEngine::descriptor(Provider provider)
{
    return descriptorIn(localServerTable(), provider);
}

LocalServerEngine::LocalServerEngine(const Descriptor& descriptor, Environment environment)
    : CycleEngine(std::move(environment))
    , m_descriptor(descriptor)
{
}

std::unique_ptr<StreamParser> LocalServerEngine::parser() const
{
    return std::make_unique<ChatStreamReducer>(m_descriptor.name);
}

Result LocalServerEngine::decodeAnswer(const QByteArray& body) const
{
    return LocalChatSupport::decodeResponse(body, m_descriptor.name);
}

CycleEngine::Call LocalServerEngine::prepare(bool streamed, const QString& systemPrompt, const QString& userText,
    const Options& options, const Model& model, const Config& config) const
{
    if (!config.baseURL)
        throw Error(Error::Case::notConfigured, QStringLiteral("%1 base URL not configured").arg(m_descriptor.name));
    QByteArray body;
    try {
        JsonWriter writer;
        writer.addString(u"model", model.id).addArray(u"messages", LocalChatSupport::messages(systemPrompt, userText));
        if (options.maxOutputTokens)
            writer.addInteger(u"max_tokens", *options.maxOutputTokens);
        writer.addNumber(u"temperature", temperature).addBool(u"stream", streamed);
        body = writer.toJson();
    } catch (const Error&) {
        throw Error(Error::Case::encoding, QStringLiteral("Failed to encode request body"));
    }
    // A base the server's guide writes with "/v1" is the same server.
    const QUrl url = NetworkAdapters::localAddress(*config.baseURL, m_descriptor.path);
    return {EngineCycle::request(environment(), url, headers(streamed), body), QString()};
}

} // namespace Karvex
