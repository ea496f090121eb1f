#include "Karvex/ModelsRegistry.h"

#include "NetworkAdapters.h"

#include "Core/Error.h"

#include <QLoggingCategory>

#include <algorithm>

namespace Karvex {

namespace {

Q_LOGGING_CATEGORY(lcRegistry, "Karvex.Registry")

Capabilities defaults(Provider provider)
{
    switch (provider) {
    case Provider::openAI:
    case Provider::xAI:
    case Provider::openRouter:
        return {false, true, false, StreamStyle::sse, std::nullopt};
    case Provider::anthropic:
        return {true, false, true, StreamStyle::sse, std::nullopt};
    case Provider::mlx:
        return {false, false, false, StreamStyle::inprocess, std::nullopt};
    case Provider::google:
    case Provider::groq:
    case Provider::mistral:
    case Provider::huggingFace:
    case Provider::lmStudio:
    case Provider::ollama:
    case Provider::dockerModelRunner:
    case Provider::localAI:
        break;
    }
    return {};
}

// The display names use U+2011, a hyphen that never breaks the line.
QList<Model> list(Provider provider, std::initializer_list<std::tuple<const char*, const char16_t*, int>> rows)
{
    QList<Model> models;
    for (const auto& [id, name, window] : rows) {
        models.append(Model{QString::fromLatin1(id), provider, QString::fromUtf16(name),
            window > 0 ? std::optional<int>(window) : std::nullopt});
    }
    return models;
}

const std::map<Provider, QList<Model>>& builtIn()
{
    static const std::map<Provider, QList<Model>> lists{
        {Provider::openAI,
            list(Provider::openAI,
                {
                    {"gpt-5.2", u"GPT\u20115.2", 400000},
                    {"gpt-5.2-pro", u"GPT\u20115.2 Pro", 400000},
                    {"gpt-5.1", u"GPT\u20115.1", 400000},
                    {"gpt-5", u"GPT\u20115", 400000},
                    {"gpt-5-pro", u"GPT\u20115 Pro", 400000},
                    {"gpt-5-mini", u"GPT\u20115 mini", 400000},
                    {"gpt-5-nano", u"GPT\u20115 nano", 400000},
                    {"gpt-4.1", u"GPT\u20114.1", 1000000},
                    {"gpt-4.1-mini", u"GPT\u20114.1 mini", 1000000},
                    {"o3", u"o3 (Reasoning)", 200000},
                    {"o4-mini", u"o4\u2011mini (Reasoning)", 200000},
                    {"gpt-4o", u"GPT\u20114o", 128000},
                })},
        {Provider::anthropic,
            list(Provider::anthropic,
                {
                    {"claude-opus-4-6", u"Claude 4.6 Opus", 200000},
                    {"claude-opus-4-5-20251101", u"Claude 4.5 Opus", 200000},
                    {"claude-sonnet-4-5-20250929", u"Claude 4.5 Sonnet", 200000},
                    {"claude-haiku-4-5-20251001", u"Claude 4.5 Haiku", 200000},
                    {"claude-opus-4-1-20250805", u"Claude Opus 4.1", 200000},
                    {"claude-opus-4-20250514", u"Claude Opus 4", 200000},
                })},
        {Provider::google,
            list(Provider::google,
                {
                    {"gemini-2.5-pro", u"Gemini 2.5 Pro", 1000000},
                    {"gemini-2.5-flash", u"Gemini 2.5 Flash", 1000000},
                    {"gemini-2.5-flash-lite", u"Gemini 2.5 Flash-Lite", 1000000},
                    {"gemini-2.0-flash", u"Gemini 2.0 Flash", 1000000},
                    {"gemini-2.0-flash-lite", u"Gemini 2.0 Flash-Lite", 1000000},
                })},
        {Provider::groq,
            list(Provider::groq,
                {
                    {"llama-3.3-70b-versatile", u"Llama 3.3 70B Versatile", 128000},
                    {"moonshotai/kimi-k2-instruct", u"Kimi K2 Instruct", 128000},
                    {"qwen/qwen3-32b", u"Qwen3 32B", 128000},
                    {"meta-llama/llama-4-maverick-17b-128e-instruct", u"Llama 4 Maverick 17B", 128000},
                    {"openai/gpt-oss-120b", u"GPT OSS 120B", 128000},
                })},
        {Provider::mistral,
            list(Provider::mistral,
                {
                    {"mistral-large-latest", u"Mistral Large", 128000},
                    {"mistral-medium-latest", u"Mistral Medium", 128000},
                    {"mistral-small-latest", u"Mistral Small", 128000},
                    {"mistral-saba-latest", u"Mistral Saba", 32000},
                })},
        {Provider::mlx,
            list(Provider::mlx, {{"mlx-community/Qwen2.5-3B-Instruct", u"Qwen2.5\u20113B Instruct (MLX)", 0}})},
    };
    return lists;
}

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ModelsRegistry>& registrySlot()
{
    static std::shared_ptr<ModelsRegistry> registry;
    return registry;
}

} // namespace

ModelsRegistry::ModelsRegistry(Environment environment)
    : m_environment(std::move(environment))
{
}

const QList<Model>& ModelsRegistry::builtInModels(Provider provider)
{
    static const QList<Model> none;
    const auto found = builtIn().find(provider);
    return found == builtIn().end() ? none : found->second;
}

std::optional<QString> ModelsRegistry::cachedDisplayName(Provider provider, const QString& modelId)
{
    const QList<Model>& models = builtInModels(provider);
    const auto found = std::find_if(models.begin(), models.end(), [&](const Model& m) { return m.id == modelId; });
    if (found == models.end())
        return std::nullopt;
    return found->displayName;
}

Capabilities ModelsRegistry::capabilities(const Model& model) const
{
    Capabilities capabilities = defaults(model.provider);
    if (model.contextWindow)
        capabilities.contextWindow = model.contextWindow;
    return capabilities;
}

std::optional<QList<Model>> ModelsRegistry::cached(const Cache& cache, Provider provider) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = cache.find(provider);
    if (found == cache.end() || found->second.fetchedAt.msecsTo(m_environment.now()) >= cacheExpirationSeconds * 1000)
        return std::nullopt;
    return found->second.models;
}

void ModelsRegistry::store(Cache& cache, Provider provider, QList<Model> models)
{
    const std::lock_guard lock(m_mutex);
    cache[provider] = CachedModels{std::move(models), m_environment.now()};
}

QList<Model> ModelsRegistry::knownModels(
    Provider provider, const std::optional<QUrl>& baseURL, std::stop_token stop, const std::optional<QString>& key)
{
    // A cloud list comes from the provider's own host only.
    const std::optional<QUrl> base = isLocal(provider) ? baseURL : std::nullopt;
    const bool ownKey = key && !isLocal(provider);
    if (!base && !ownKey) {
        if (std::optional<QList<Model>> models = cached(m_lists, provider))
            return *models;
    }
    if (const QList<Model>& models = builtInModels(provider); !models.isEmpty())
        return models;

    if (base) {
        if (std::optional<QList<Model>> models = serverList(provider, *base))
            return *models;
    }

    std::optional<QList<Model>> fetched = fetch(provider, base, false, stop, ownKey ? key : std::nullopt);
    if (!fetched)
        return {};
    if (base)
        keepServerList(provider, *base, *fetched);
    else if (!ownKey)
        store(m_lists, provider, *fetched);
    return *fetched;
}

std::optional<QList<Model>> ModelsRegistry::serverList(Provider provider, const QUrl& baseURL) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_serverLists.find({provider, baseURL.toString()});
    if (found == m_serverLists.end())
        return std::nullopt;
    return found->second;
}

void ModelsRegistry::keepServerList(Provider provider, const QUrl& baseURL, QList<Model> models)
{
    const std::lock_guard lock(m_mutex);
    m_serverLists[{provider, baseURL.toString()}] = std::move(models);
}

QList<Model> ModelsRegistry::serverModels(Provider provider, const QUrl& baseURL, std::stop_token stop)
{
    QList<Model> models = NetworkAdapters::fetchServerModels(m_environment, provider, baseURL, stop);
    keepServerList(provider, baseURL, models);
    return models;
}

std::optional<Model> ModelsRegistry::listedModel(Provider provider, const QString& modelId, std::stop_token stop)
{
    if (isLocal(provider))
        return std::nullopt;
    std::optional<QList<Model>> models = cached(m_wholeLists, provider);
    if (!models) {
        models = fetch(provider, std::nullopt, true, stop);
        if (!models)
            return std::nullopt;
        store(m_wholeLists, provider, *models);
    }
    const auto found = std::find_if(models->begin(), models->end(), [&](const Model& m) { return m.id == modelId; });
    if (found == models->end())
        return std::nullopt;
    return *found;
}

std::optional<QList<Model>> ModelsRegistry::fetch(Provider provider, const std::optional<QUrl>& baseURL,
    bool everything, std::stop_token stop, const std::optional<QString>& givenKey) const
{
    if (!NetworkAdapters::canList(provider))
        return std::nullopt;
    QString key;
    if (isLocal(provider)) {
        if (!baseURL)
            return std::nullopt;
    } else {
        std::optional<QString> stored = givenKey ? givenKey : m_environment.key(provider);
        if (!stored)
            return std::nullopt;
        key = *stored;
    }
    try {
        return NetworkAdapters::fetchAvailableModels(m_environment, provider, key, baseURL,
            everything ? NetworkAdapters::Relevance::everything : NetworkAdapters::Relevance::filtered, stop);
    } catch (const Core::CancelledError&) {
        return std::nullopt;
    } catch (...) {
        qCCritical(lcRegistry).noquote()
            << QStringLiteral("Loading models list error: %1").arg(Core::messageOf(std::current_exception()));
        return std::nullopt;
    }
}

std::shared_ptr<ModelsRegistry> ModelsRegistry::shared()
{
    const std::lock_guard lock(registryMutex());
    if (!registrySlot())
        registrySlot() = std::make_shared<ModelsRegistry>(Environment::production());
    return registrySlot();
}

std::shared_ptr<ModelsRegistry> ModelsRegistry::replaceShared(std::shared_ptr<ModelsRegistry> registry)
{
    const std::lock_guard lock(registryMutex());
    std::swap(registrySlot(), registry);
    return registry;
}

} // namespace Karvex
