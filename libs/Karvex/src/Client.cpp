#include "Karvex/Client.h"

#include "Engines/AnthropicEngine.h"
#include "Engines/ChatCompletionsEngine.h"
#include "Engines/GeminiEngine.h"
#include "Engines/LocalServerEngine.h"
#include "Engines/MLXEngine.h"
#include "Engines/OpenAIEngine.h"

#include "Karvex/Error.h"
#include "Karvex/ModelsRegistry.h"
#include "Karvex/OutputFilter.h"
#include "Karvex/ProviderPrompt.h"
#include "Karvex/TokenMeter.h"
#include "Karvex/TokenPolicy.h"

#include <QLoggingCategory>

#include <algorithm>
#include <mutex>
#include <thread>

namespace Karvex {

namespace {

Q_LOGGING_CATEGORY(lcClient, "Karvex.Client")

// One call, ready for its engine. The run holds the engine weakly: a client
// that is gone takes its engines with it, and the run ends quietly.
struct PreparedExecution {
    std::weak_ptr<Engine> engine;
    ProviderPrompt prompt;
    Options options;
    Model model;
    Config config;
    bool filterThinking = false;
};

class EngineClient final : public Client {
public:
    EngineClient(Engines engines, std::shared_ptr<ModelsRegistry> registry)
        : m_engines(std::move(engines))
        , m_registry(std::move(registry))
    {
    }

    Core::Channel<Event> perform(const Request& request, const Config& config) override
    {
        Core::Channel<Event> events;
        // The registry may fetch a model list, so even preparing happens
        // off the caller's thread.
        std::thread([events, request, config, engines = weakEngines(), registry = m_registry]() mutable {
            run(events, request, config, engines, *registry);
        }).detach();
        return events;
    }

    Result performNonStreaming(const Request& request, const Config& config, std::stop_token stop) override
    {
        const PreparedExecution prepared = prepare(request, config, true, weakEngines(), *m_registry, stop);
        const std::shared_ptr<Engine> engine = prepared.engine.lock();
        Result result = engine->complete(
            prepared.prompt.system, prepared.prompt.user, prepared.options, prepared.model, prepared.config, stop);
        if (stop.stop_requested())
            throw Core::CancelledError();
        result.text = OutputFilter::filter(result.text, prepared.filterThinking);
        return result;
    }

private:
    using WeakEngines = std::map<Provider, std::weak_ptr<Engine>>;

    WeakEngines weakEngines() const
    {
        WeakEngines weak;
        for (const auto& [provider, engine] : m_engines)
            weak.emplace(provider, engine);
        return weak;
    }

    static void run(Core::Channel<Event> events, const Request& request, const Config& config,
        const WeakEngines& engines, ModelsRegistry& registry)
    {
        try {
            const PreparedExecution prepared = prepare(request, config, false, engines, registry, events.stopToken());
            std::shared_ptr<Engine> engine = prepared.engine.lock();
            if (!engine || events.isCancelled()) {
                events.finish();
                return;
            }
            if (prepared.options.streamingEnabled)
                forward(events, prepared, std::move(engine));
            else
                answerOnce(events, prepared, *engine);
            events.finish();
        } catch (...) {
            // A consumer that stopped listening hears of no failure.
            if (events.isCancelled())
                events.finish();
            else
                events.fail(std::current_exception());
        }
    }

    // Tokens go on one by one as they come; the text is gathered only to
    // stand in for an empty final text.
    static void forward(Core::Channel<Event>& events, const PreparedExecution& prepared, std::shared_ptr<Engine> engine)
    {
        Core::Channel<Event> source = engine->stream(
            prepared.prompt.system, prepared.prompt.user, prepared.options, prepared.model, prepared.config);
        engine.reset();
        events.onTermination([source](Core::Termination termination) mutable {
            if (termination == Core::Termination::Cancelled)
                source.cancel();
        });
        QString gathered;
        while (std::optional<Event> event = source.next()) {
            if (events.isCancelled())
                return;
            if (event->kind == Event::Kind::token) {
                gathered += event->token;
                events.push(std::move(*event));
                continue;
            }
            Result result = std::move(event->result);
            result.text = OutputFilter::filter(result.text.isEmpty() ? gathered : result.text, prepared.filterThinking);
            events.push(Event::makeCompleted(std::move(result)));
        }
    }

    static void answerOnce(Core::Channel<Event>& events, const PreparedExecution& prepared, Engine& engine)
    {
        Result result = engine.complete(prepared.prompt.system, prepared.prompt.user, prepared.options, prepared.model,
            prepared.config, events.stopToken());
        if (events.isCancelled())
            return;
        result.text = OutputFilter::filter(result.text, prepared.filterThinking);
        events.push(Event::makeCompleted(std::move(result)));
    }

    static std::optional<Model> resolveModel(const Config& config, ModelsRegistry& registry, std::stop_token stop)
    {
        const QList<Model> models = registry.knownModels(config.provider, config.baseURL, stop);
        const auto found
            = std::find_if(models.begin(), models.end(), [&](const Model& m) { return m.id == config.modelId; });
        if (found != models.end())
            return *found;
        if (isLocal(config.provider) || config.provider == Provider::huggingFace)
            return Model{config.modelId, config.provider, config.modelId, std::nullopt};
        // A model newer than the built-in list is still the provider's when
        // its own list names it.
        if (!ModelsRegistry::builtInModels(config.provider).isEmpty())
            return registry.listedModel(config.provider, config.modelId, stop);
        return std::nullopt;
    }

    static PreparedExecution prepare(const Request& request, const Config& config, bool forceNonStreaming,
        const WeakEngines& engines, ModelsRegistry& registry, std::stop_token stop)
    {
        const auto engine = engines.find(config.provider);
        if (engine == engines.end())
            throw Error(Error::Case::unknown, QStringLiteral("Provider not registered"));

        const std::optional<Model> model = resolveModel(config, registry, stop);
        if (!model)
            throw Error(Error::Case::unknown, QStringLiteral("Model not registered"));

        const ProviderPrompt prompt{request.systemPrompt.value_or(QString()), request.userMessage.trimmed()};
        const Capabilities capabilities = registry.capabilities(*model);
        const Options requested{request.maxOutputTokens, request.streaming && !forceNonStreaming};
        const std::optional<int> limit = TokenPolicy::resolvedMaxOutputTokens(requested, *model, prompt, capabilities);

        if (capabilities.contextWindow) {
            const qint64 estimated
                = TokenMeter::estimatePromptTokens(prompt.system, prompt.user, capabilities) + limit.value_or(0);
            if (estimated > *capabilities.contextWindow) {
                qCCritical(lcClient).noquote()
                    << QStringLiteral("LLM request may exceed context window: estimated=%1 > window=%2 for model=%3")
                           .arg(estimated)
                           .arg(*capabilities.contextWindow)
                           .arg(model->id);
            }
        }

        // A cloud provider is reached at its own host only: an address left
        // over from a local configuration would carry the key elsewhere.
        Config engineConfig = config;
        if (!isLocal(config.provider))
            engineConfig.baseURL.reset();

        return PreparedExecution{engine->second, prompt, Options{limit, requested.streamingEnabled}, *model,
            std::move(engineConfig), request.filterThinking};
    }

    const Engines m_engines;
    const std::shared_ptr<ModelsRegistry> m_registry;
};

std::mutex& clientMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Client>& clientSlot()
{
    static std::shared_ptr<Client> client;
    return client;
}

} // namespace

Client::Engines Client::engines(const Environment& environment)
{
    Engines table;
    for (const Provider provider : allProviders()) {
        std::shared_ptr<Engine> engine;
        if (provider == Provider::openAI)
            engine = std::make_shared<OpenAIEngine>(environment);
        else if (provider == Provider::anthropic)
            engine = std::make_shared<AnthropicEngine>(environment);
        else if (provider == Provider::google)
            engine = std::make_shared<GeminiEngine>(environment);
        else if (provider == Provider::mlx)
            engine = std::make_shared<MLXEngine>();
        else if (const ChatCompletionsEngine::Descriptor* cloud = ChatCompletionsEngine::descriptor(provider))
            engine = std::make_shared<ChatCompletionsEngine>(*cloud, environment);
        else if (const LocalServerEngine::Descriptor* local = LocalServerEngine::descriptor(provider))
            engine = std::make_shared<LocalServerEngine>(*local, environment);
        if (engine)
            table.emplace(provider, std::move(engine));
    }
    return table;
}

std::shared_ptr<Client> Client::make(Engines engines, std::shared_ptr<ModelsRegistry> registry)
{
    return std::make_shared<EngineClient>(std::move(engines), std::move(registry));
}

std::shared_ptr<Client> Client::shared()
{
    const std::lock_guard lock(clientMutex());
    if (!clientSlot())
        clientSlot() = make({}, ModelsRegistry::shared());
    return clientSlot();
}

std::shared_ptr<Client> Client::replaceShared(std::shared_ptr<Client> client)
{
    const std::lock_guard lock(clientMutex());
    std::swap(clientSlot(), client);
    return client;
}

} // namespace Karvex
