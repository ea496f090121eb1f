#include "NetworkAdapters.h"

#include "NetworkModels.h"

#include "Karvex/Error.h"

#include "Engines/EngineCycle.h"
#include "JsonRecord.h"
#include "Transport/HTTPClient.h"

#include <QLoggingCategory>
#include <QUrlQuery>

#include <algorithm>
#include <functional>
#include <limits>

namespace Karvex::NetworkAdapters {

namespace {

Q_LOGGING_CATEGORY(lcNetworkAdapters, "Karvex.NetworkAdapters")

using Header = HTTPRequest::Header;

// One entry of an answer, as a model plus what the relevance rule looks at.
struct Candidate {
    Model model;
    // The text the rule tests (the id, or Gemini's full name).
    QString tested;
    // LM Studio's kind of model, when the server says.
    std::optional<QString> type;
};

struct Descriptor {
    Provider provider;
    // Below the cloud host, with its "/"; below the base address, without.
    QString path;
    QString query;
    // The name in "Failed to fetch <name> models".
    QString name;
    std::function<QList<Header>(const QString& key)> authentication;
    std::function<QList<Candidate>(const QByteArray& body, Provider provider)> decode;
    std::function<bool(const Candidate&)> relevant;
};

// A window of no tokens or fewer says nothing about the model.
std::optional<int> window(std::optional<qint64> tokens)
{
    if (!tokens || *tokens <= 0)
        return std::nullopt;
    return int(std::min<qint64>(*tokens, std::numeric_limits<int>::max()));
}

QList<Header> bearer(const QString& key)
{
    return {{"Authorization", "Bearer " + key.toUtf8()}};
}

bool containsNone(const QString& text, std::initializer_list<const char*> words)
{
    return std::none_of(
        words.begin(), words.end(), [&](const char* word) { return text.contains(QLatin1String(word)); });
}

bool lowercaseContainsNone(const Candidate& candidate, std::initializer_list<const char*> words)
{
    return containsNone(candidate.model.id.toLower(), words);
}

// An entry per model with the id tested; the list's own record says how an
// entry gives its display name and window.
template <typename List, typename Map> auto entries(Map map)
{
    return [map](const QByteArray& body, Provider provider) {
        QList<Candidate> candidates;
        for (const auto& info : List::decode(body).data) {
            Candidate candidate{Model{info.id, provider, std::nullopt, std::nullopt}, info.id, std::nullopt};
            map(info, candidate);
            candidates.append(std::move(candidate));
        }
        return candidates;
    };
}

QList<Candidate> geminiEntries(const QByteArray& body, Provider provider)
{
    static const QString prefix = QStringLiteral("models/");
    QList<Candidate> candidates;
    for (const auto& info : NetworkModels::GeminiModelList::decode(body).models) {
        const QString id = info.name.startsWith(prefix) ? info.name.mid(prefix.size()) : info.name;
        candidates.append({Model{id, provider, info.displayName, window(info.inputTokenLimit)}, info.name, {}});
    }
    return candidates;
}

const auto localEntries = entries<NetworkModels::LocalModelList>([](const auto& info, Candidate& candidate) {
    candidate.model.displayName = info.id;
    candidate.model.contextWindow = window(info.maxContextLength);
    candidate.type = info.type;
});

bool chatLocalModel(const Candidate& candidate)
{
    return lowercaseContainsNone(candidate, {"embed", "embedding"});
}

const QList<Descriptor>& adapterTable()
{
    static const QList<Descriptor> table{
        {Provider::openAI, QStringLiteral("/v1/models"), {}, QStringLiteral("OpenAI"), bearer,
            entries<NetworkModels::OpenAIModelList>([](const auto&, Candidate&) {}),
            [](const Candidate& c) { return c.tested.startsWith(QLatin1String("gpt")); }},
        // The provider pages its list by 20 unless asked for more.
        {Provider::anthropic, QStringLiteral("/v1/models"), QStringLiteral("limit=1000"), QStringLiteral("Anthropic"),
            [](const QString& key) {
                return QList<Header>{{"x-api-key", key.toUtf8()}, {"anthropic-version", "2023-06-01"}};
            },
            entries<NetworkModels::AnthropicModelList>(
                [](const auto& info, Candidate& candidate) { candidate.model.displayName = info.displayName; }),
            // Today's ids ("claude-opus-4-…") carry the family before the version.
            [](const Candidate& c) { return c.tested.startsWith(QLatin1String("claude-")); }},
        // The provider pages its list by 50 unless asked for more.
        {Provider::google, QStringLiteral("/v1beta/models"), QStringLiteral("pageSize=1000"), QStringLiteral("Gemini"),
            [](const QString& key) {
                return QList<Header>{{"x-goog-api-key", key.toUtf8()}};
            },
            geminiEntries, [](const Candidate& c) { return c.tested.startsWith(QLatin1String("models/gemini")); }},
        {Provider::groq, QStringLiteral("/openai/v1/models"), {}, QStringLiteral("Groq"), bearer,
            entries<NetworkModels::GroqModelList>([](const auto& info, Candidate& candidate) {
                candidate.model.contextWindow = window(info.contextWindow);
            }),
            [](const Candidate& c) {
                return !c.tested.startsWith(QLatin1String("whisper-"))
                    && !c.tested.startsWith(QLatin1String("distil-whisper-"));
            }},
        {Provider::mistral, QStringLiteral("/v1/models"), {}, QStringLiteral("Mistral"), bearer,
            entries<NetworkModels::MistralModelList>([](const auto& info, Candidate& candidate) {
                candidate.model.contextWindow = window(info.maxContextLength);
            }),
            [](const Candidate& c) {
                return containsNone(c.tested, {"embed", "moderation"});
            }},
        // The provider's list names no window; this one only feeds the
        // client's warning.
        {Provider::xAI, QStringLiteral("/v1/models"), {}, QStringLiteral("xAI"), bearer,
            entries<NetworkModels::xAIModelList>(
                [](const auto&, Candidate& candidate) { candidate.model.contextWindow = 128000; }),
            [](const Candidate&) { return true; }},
        {Provider::openRouter, QStringLiteral("/api/v1/models"), {}, QStringLiteral("OpenRouter"), bearer,
            entries<NetworkModels::OpenRouterModelList>([](const auto& info, Candidate& candidate) {
                candidate.model.displayName = info.name;
                candidate.model.contextWindow = window(info.contextLength);
            }),
            [](const Candidate&) { return true; }},
        // The server's kinds are "llm", "vlm" (which chats as well) and
        // "embeddings".
        {Provider::lmStudio, QStringLiteral("v1/models"), {}, QStringLiteral("LM Studio"), {}, localEntries,
            [](const Candidate& c) {
                if (c.type)
                    return *c.type == QLatin1String("llm") || *c.type == QLatin1String("vlm");
                return chatLocalModel(c);
            }},
        {Provider::ollama, QStringLiteral("v1/models"), {}, QStringLiteral("Ollama"), {}, localEntries, chatLocalModel},
        {Provider::dockerModelRunner, QStringLiteral("engines/v1/models"), {}, QStringLiteral("Docker Model Runner"),
            {}, localEntries, chatLocalModel},
        {Provider::localAI, QStringLiteral("v1/models"), {}, QStringLiteral("LocalAI"), {}, localEntries,
            [](const Candidate& c) {
                return lowercaseContainsNone(c, {"embed", "embedding", "whisper", "tts", "stablediffusion"});
            }},
    };
    return table;
}

const Descriptor* descriptorOf(Provider provider)
{
    const QList<Descriptor>& table = adapterTable();
    const auto found
        = std::find_if(table.begin(), table.end(), [provider](const Descriptor& d) { return d.provider == provider; });
    return found == table.end() ? nullptr : &*found;
}

HTTPRequest requestFor(const Environment& environment, const Descriptor& descriptor, const QString& apiKey,
    const std::optional<QUrl>& baseURL)
{
    HTTPRequest request;
    request.method = "GET";
    if (isLocal(descriptor.provider)) {
        if (!baseURL)
            throw Error(Error::Case::notConfigured, QStringLiteral("%1 base URL not configured").arg(descriptor.name));
        request.url = localAddress(*baseURL, descriptor.path);
        request.transferTimeout = environment.localTimeout;
    } else {
        // Keys go to the provider's own host and nowhere else.
        request.url = *environment.endpoints.url(descriptor.provider, descriptor.path);
        request.url.setQuery(descriptor.query);
        request.headers = descriptor.authentication(apiKey);
        request.transferTimeout = environment.cloudTimeout;
    }
    request.headers.append(Header("Content-Type", "application/json"));
    return request;
}

QList<Model> modelsIn(const Descriptor& descriptor, const QByteArray& body, Provider provider, Relevance relevance)
{
    QList<Model> models;
    for (Candidate& candidate : descriptor.decode(body, provider)) {
        if (relevance == Relevance::everything || descriptor.relevant(candidate))
            models.append(std::move(candidate.model));
    }
    return models;
}

} // namespace

std::optional<CloudListHead> cloudListHead(Provider provider, const QString& apiKey)
{
    const Descriptor* descriptor = descriptorOf(provider);
    if (!descriptor || isLocal(provider))
        return std::nullopt;
    return CloudListHead{descriptor->path, descriptor->authentication(apiKey)};
}

bool canList(Provider provider)
{
    return descriptorOf(provider) != nullptr;
}

QUrl localAddress(const QUrl& baseURL, const QString& relative)
{
    QUrl url = baseURL;
    QString path = url.path();
    if (path.endsWith(QLatin1String("/v1/")))
        path.chop(3);
    else if (path.endsWith(QLatin1String("/v1")))
        path.chop(2);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + relative);
    return url;
}

QList<Model> fetchAvailableModels(const Environment& environment, Provider provider, const QString& apiKey,
    const std::optional<QUrl>& baseURL, Relevance relevance, std::stop_token stop)
{
    const Descriptor* descriptor = descriptorOf(provider);
    if (!descriptor)
        throw Error(Error::Case::unknown, QStringLiteral("%1 does not list its models").arg(displayName(provider)));

    const HTTPTransport::Data answer
        = environment.transport->data(requestFor(environment, *descriptor, apiKey, baseURL), stop);
    if (answer.response.status != 200)
        throw Error(Error::Case::transport, QStringLiteral("Failed to fetch %1 models").arg(descriptor->name),
            answer.response.status);
    return modelsIn(*descriptor, answer.body, provider, relevance);
}

QList<Model> fetchServerModels(
    const Environment& environment, Provider provider, const QUrl& baseURL, std::stop_token stop)
{
    const Descriptor* descriptor = isLocal(provider) ? descriptorOf(provider) : nullptr;
    if (!descriptor)
        throw Error(Error::Case::unknown, QStringLiteral("%1 does not list its models").arg(displayName(provider)));

    const HTTPRequest request = requestFor(environment, *descriptor, QString(), baseURL);
    HTTPTransport::Data answer;
    try {
        answer = environment.transport->data(request, stop);
    } catch (const Core::CancelledError&) {
        throw;
    } catch (...) {
        if (stop.stop_requested())
            throw Core::CancelledError();
        throw EngineCycle::transportFailure(std::current_exception(), descriptor->name, request,
            QStringLiteral("Make sure the server is running at this address."), false);
    }
    if (answer.response.status != 200) {
        const std::optional<QString> said = EngineCycle::failureMessage(
            answer.body, QString(), ProviderFailure::MessagePlaces::nestedOrTopLevel);
        const QString saying = said && !said->trimmed().isEmpty() ? QStringLiteral(": ") + said->trimmed()
                                                                  : QStringLiteral(" without saying why");
        throw Error(Error::Case::transport,
            QStringLiteral("%1 answered HTTP %2%3").arg(descriptor->name).arg(answer.response.status).arg(saying),
            answer.response.status);
    }
    try {
        return modelsIn(*descriptor, answer.body, provider, Relevance::filtered);
    } catch (const DecodingError& error) {
        // Where the answer differs from a list is for the log; the user
        // reads what it means.
        qCWarning(lcNetworkAdapters).noquote() << "Not a list of models:" << error.userMessage();
        throw Error(Error::Case::transport,
            QStringLiteral("%1 answered, but not with a list of models. Check that the address is the server's own.")
                .arg(descriptor->name));
    }
}

} // namespace Karvex::NetworkAdapters
