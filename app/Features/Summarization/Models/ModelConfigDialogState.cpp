#include "Features/Summarization/Models/ModelConfigDialogState.h"

#include "Utilities/URL/URL.h"

#include "Core/Error.h"
#include "Core/MainThread.h"
#include "Karvex/Keys.h"
#include "Karvex/KeyCheck.h"
#include "Karvex/ModelsRegistry.h"

#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace Summarization {

namespace {

using Karvex::Provider;

QString keyText(const QString& key)
{
    return key.trimmed();
}

std::optional<QString> readKey(const Karvex::Environment& environment, Provider provider)
{
    return environment.key(provider);
}

bool writeKey(const Karvex::Environment& environment, const QString& key, Provider provider)
{
    return environment.keys ? environment.keys->write(key, provider) : Karvex::Keys::put(key, provider);
}

bool listsModel(const QList<Karvex::Model>& models, const QString& id)
{
    return std::any_of(models.begin(), models.end(), [&](const Karvex::Model& m) { return m.id == id; });
}

} // namespace

QString ModelConfigDialogState::rawValue(ConfigurationType type)
{
    return type == ConfigurationType::local ? QStringLiteral("Local") : QStringLiteral("Cloud");
}

const QList<Provider>& ModelConfigDialogState::cloudProviders()
{
    static const QList<Provider> providers{Provider::openAI, Provider::anthropic, Provider::google, Provider::xAI,
        Provider::groq, Provider::mistral, Provider::openRouter, Provider::huggingFace};
    return providers;
}

const QList<Provider>& ModelConfigDialogState::localProviders()
{
    static const QList<Provider> providers{
        Provider::lmStudio, Provider::ollama, Provider::dockerModelRunner, Provider::localAI};
    return providers;
}

QString ModelConfigDialogState::exampleRepository()
{
    return QStringLiteral("deepseek-ai/DeepSeek-V3.2");
}

QString ModelConfigDialogState::keyStoreRefusedText()
{
    return QStringLiteral("The key could not be stored: no keyring is available.");
}

QString ModelConfigDialogState::unencryptedText()
{
    return QStringLiteral("The transcript will travel to this server unencrypted.");
}

ModelConfigDialogState::ModelConfigDialogState(std::optional<ConfigurationType> initialType,
    std::optional<ModelConfiguration> existing, OnSave onSave, Services services, QObject* parent)
    : QObject(parent)
    , m_initialType(initialType)
    , m_existing(std::move(existing))
    , m_onSave(std::move(onSave))
    , m_registry(services.registry ? std::move(services.registry) : Karvex::ModelsRegistry::shared())
    , m_scheduler(std::move(services.scheduler))
{
    if (!m_scheduler) {
        m_scheduler = [this](std::chrono::milliseconds delay, std::function<void()> action) {
            QTimer::singleShot(delay, this, std::move(action));
        };
    }
}

ModelConfigDialogState::~ModelConfigDialogState()
{
    m_stop.request_stop();
}

template <typename Work, typename Apply> void ModelConfigDialogState::offMain(Work work, Apply apply)
{
    QPointer<ModelConfigDialogState> self(this);
    (void)QtConcurrent::run([work = std::move(work), apply = std::move(apply), self]() mutable {
        auto result = work();
        Core::postToMain([self, apply = std::move(apply), result = std::move(result)]() mutable {
            if (self)
                apply(std::move(result));
        });
    });
}

void ModelConfigDialogState::start()
{
    if (m_initialType)
        m_type = *m_initialType;
    if (!m_existing) {
        cloudLoadingTask();
        localLoadingTask();
        Q_EMIT changed();
        return;
    }
    // The edited values go in as they are: none of the change reactions
    // runs, and the loads leave the stored model chosen.
    const ModelConfiguration& existing = *m_existing;
    m_keepRestoredModel = true;
    m_selectedModelId = existing.modelId;
    if (Karvex::isLocal(existing.provider)) {
        m_type = ConfigurationType::local;
        m_localProvider = existing.provider;
        if (existing.baseURL)
            m_baseURLString = existing.baseURL->toString();
        loadModels();
    } else {
        m_type = ConfigurationType::cloud;
        m_provider = existing.provider;
        loadModels();
        loadStoredKey();
    }
    Q_EMIT changed();
}

QString ModelConfigDialogState::title() const
{
    const ConfigurationType shown = m_initialType.value_or(m_type);
    return shown == ConfigurationType::local ? QStringLiteral("Local Intelligence Model")
                                             : QStringLiteral("Cloud Intelligence Model");
}

void ModelConfigDialogState::chooseType(ConfigurationType type)
{
    if (type == m_type)
        return;
    m_type = type;
    typeChanged();
    cloudLoadingTask();
    localLoadingTask();
    Q_EMIT changed();
}

void ModelConfigDialogState::typeChanged()
{
    m_availableModels.clear();
    m_selectedModelId.clear();
    m_connectionStatus = ConnectionStatus::unknown;
    m_testStatus = TestStatus::idle;
    m_keepRestoredModel = false;
}

void ModelConfigDialogState::chooseProvider(Provider provider)
{
    if (provider == m_provider)
        return;
    m_provider = provider;
    m_testStatus = TestStatus::idle;
    m_keepRestoredModel = false;
    cloudLoadingTask();
    Q_EMIT changed();
}

void ModelConfigDialogState::chooseLocalProvider(Provider provider)
{
    if (provider == m_localProvider)
        return;
    m_localProvider = provider;
    m_keepRestoredModel = false;
    localLoadingTask();
    Q_EMIT changed();
}

void ModelConfigDialogState::cloudLoadingTask()
{
    if (m_type != ConfigurationType::cloud)
        return;
    if (m_provider == Provider::huggingFace)
        m_selectedModelId.clear();
    loadModels();
    loadStoredKey();
}

void ModelConfigDialogState::localLoadingTask()
{
    if (m_type != ConfigurationType::local)
        return;
    if (const std::optional<QUrl> address = Karvex::defaultBaseURL(m_localProvider)) {
        const QString text = address->toString();
        if (text != m_baseURLString) {
            m_baseURLString = text;
            m_connectionStatus = ConnectionStatus::unknown;
        }
    }
    loadModels();
}

void ModelConfigDialogState::setApiKey(const QString& key)
{
    if (key == m_apiKey)
        return;
    const QString old = std::exchange(m_apiKey, key);
    ++m_keyEdits;
    m_testStatus = TestStatus::idle;
    m_saveError.clear();
    const QString trimmed = keyText(key);
    if (!trimmed.isEmpty() && trimmed != keyText(old))
        loadModels(trimmed == m_storedKey ? std::nullopt : std::optional(trimmed));
    Q_EMIT changed();
}

void ModelConfigDialogState::setBaseURLString(const QString& text)
{
    if (text == m_baseURLString)
        return;
    m_baseURLString = text;
    m_connectionStatus = ConnectionStatus::unknown;
    Q_EMIT changed();
}

void ModelConfigDialogState::chooseModel(const QString& modelId)
{
    if (modelId == m_selectedModelId)
        return;
    m_selectedModelId = modelId;
    Q_EMIT changed();
}

void ModelConfigDialogState::useExampleRepository()
{
    chooseModel(exampleRepository());
}

ModelConfigDialogState::LoadKey ModelConfigDialogState::currentLoadKey() const
{
    if (m_type == ConfigurationType::local)
        return {m_type, m_localProvider, m_baseURLString};
    return {m_type, m_provider, QString()};
}

void ModelConfigDialogState::loadModels(std::optional<QString> key)
{
    const LoadKey started = currentLoadKey();
    std::optional<QUrl> address;
    if (started.type == ConfigurationType::local) {
        address = URL::serverAddress(m_baseURLString);
        if (!address)
            return;
        key.reset();
    }
    ++m_pendingLoads;
    offMain(
        [registry = m_registry, started, address, key, stop = m_stop.get_token()] {
            return registry->knownModels(started.provider, address, stop, key);
        },
        [this, started](QList<Karvex::Model> models) {
            --m_pendingLoads;
            // A list of another provider, type or address is not this form's.
            if (started == currentLoadKey()) {
                if (started.type == ConfigurationType::local && !models.isEmpty())
                    m_connectionStatus = ConnectionStatus::connected;
                adoptModels(std::move(models));
            }
            Q_EMIT changed();
        });
}

void ModelConfigDialogState::adoptModels(QList<Karvex::Model> models)
{
    m_availableModels = std::move(models);
    if (typesRepository())
        return;
    const bool listed = listsModel(m_availableModels, m_selectedModelId);
    if (m_keepRestoredModel && !m_selectedModelId.isEmpty() && m_existing) {
        if (!listed) {
            m_availableModels.append(Karvex::Model{m_selectedModelId, currentLoadKey().provider,
                m_existing->displayName.isEmpty() ? std::nullopt : std::optional(m_existing->displayName),
                std::nullopt});
        }
        return;
    }
    if (m_selectedModelId.isEmpty() || !listed)
        m_selectedModelId = m_availableModels.isEmpty() ? QString() : m_availableModels.first().id;
}

void ModelConfigDialogState::loadStoredKey()
{
    const Provider provider = m_provider;
    const quint64 edits = m_keyEdits;
    ++m_pendingKeyReads;
    offMain([registry = m_registry, provider] { return readKey(registry->environment(), provider).value_or(QString()); },
        [this, provider, edits](QString stored) {
            --m_pendingKeyReads;
            if (provider != m_provider || m_type != ConfigurationType::cloud)
                return;
            m_storedKey = keyText(stored);
            if (edits != m_keyEdits)
                return;
            m_apiKey = stored;
            m_testStatus = TestStatus::idle;
            Q_EMIT changed();
        });
}

bool ModelConfigDialogState::typesRepository() const
{
    return m_type == ConfigurationType::cloud && m_provider == Provider::huggingFace;
}

bool ModelConfigDialogState::canSave() const
{
    if (m_selectedModelId.isEmpty() || m_saving)
        return false;
    if (m_type == ConfigurationType::local)
        return URL::serverAddress(m_baseURLString).has_value();
    return !keyText(m_apiKey).isEmpty();
}

bool ModelConfigDialogState::canTest() const
{
    if (m_type == ConfigurationType::local)
        return !m_baseURLString.isEmpty() && m_connectionStatus != ConnectionStatus::testing;
    return !keyText(m_apiKey).isEmpty() && m_testStatus != TestStatus::testing;
}

QString ModelConfigDialogState::createKeyText() const
{
    return QStringLiteral("Create %1 API key").arg(Karvex::displayName(m_provider));
}

std::optional<QUrl> ModelConfigDialogState::keyPage() const
{
    const std::optional<QUrl> page = Karvex::apiKeyURL(m_provider);
    if (!page || page->scheme() != u"https")
        return std::nullopt;
    return page;
}

QString ModelConfigDialogState::addressWarning() const
{
    if (m_type != ConfigurationType::local)
        return {};
    const std::optional<QUrl> address = URL::serverAddress(m_baseURLString);
    return address && URL::travelsUnencrypted(*address) ? unencryptedText() : QString();
}

void ModelConfigDialogState::test()
{
    if (!canTest())
        return;
    if (m_type == ConfigurationType::local)
        testConnection();
    else
        testCloudAPIKey();
}

void ModelConfigDialogState::testCloudAPIKey()
{
    const QString key = keyText(m_apiKey);
    if (key.isEmpty())
        return;
    const qint64 generation = ++m_testGeneration;
    m_testStatus = TestStatus::testing;
    Q_EMIT changed();
    struct Outcome {
        TestStatus status = TestStatus::failed;
        QString message;
        bool cancelled = false;
    };
    offMain(
        [registry = m_registry, provider = m_provider, key, stop = m_stop.get_token()] {
            Outcome outcome;
            try {
                const int status = Karvex::checkKey(registry->environment(), provider, key, stop);
                if (status == 200)
                    outcome.status = TestStatus::success;
                else if (status == 401 || status == 403)
                    outcome.message = QStringLiteral("Authentication failed (%1). Check your API key.").arg(status);
                else
                    outcome.message = QStringLiteral("HTTP %1").arg(status);
            } catch (const Core::CancelledError&) {
                outcome.cancelled = true;
            } catch (...) {
                outcome.message = QStringLiteral("Network error: ") + Core::messageOf(std::current_exception());
            }
            return outcome;
        },
        [this, generation](Outcome outcome) {
            if (!outcome.cancelled)
                finishTest(generation, outcome.status, outcome.message);
        });
}

void ModelConfigDialogState::finishTest(qint64 generation, TestStatus status, const QString& message)
{
    // A newer test speaks for the sheet now.
    if (generation != m_testGeneration)
        return;
    m_testStatus = status;
    m_testMessage = message;
    Q_EMIT changed();
    QPointer<ModelConfigDialogState> self(this);
    m_scheduler(resetDelay, [self, generation] {
        if (!self || generation != self->m_testGeneration)
            return;
        self->m_testStatus = TestStatus::idle;
        Q_EMIT self->changed();
    });
}

void ModelConfigDialogState::testConnection()
{
    const std::optional<QUrl> address = URL::serverAddress(m_baseURLString);
    if (!address) {
        m_connectionStatus = ConnectionStatus::failed;
        m_connectionMessage = QStringLiteral("Invalid URL");
        Q_EMIT changed();
        return;
    }
    const qint64 generation = ++m_testGeneration;
    m_connectionStatus = ConnectionStatus::testing;
    Q_EMIT changed();
    struct Listing {
        QList<Karvex::Model> models;
        QString failure;
        bool cancelled = false;
    };
    offMain(
        [registry = m_registry, provider = m_localProvider, address = *address, stop = m_stop.get_token()] {
            Listing listing;
            try {
                listing.models = registry->serverModels(provider, address, stop);
                if (listing.models.isEmpty()) {
                    listing.failure = QStringLiteral("%1 answered, but offers no models. Load or download a model in "
                                                     "it, then test again.")
                                          .arg(Karvex::displayName(provider));
                }
            } catch (const Core::CancelledError&) {
                listing.cancelled = true;
            } catch (...) {
                listing.failure = Core::messageOf(std::current_exception());
            }
            return listing;
        },
        [this, generation](Listing listing) {
            if (listing.cancelled || generation != m_testGeneration)
                return;
            if (!listing.failure.isEmpty()) {
                m_connectionStatus = ConnectionStatus::failed;
                m_connectionMessage = listing.failure;
            } else {
                m_connectionStatus = ConnectionStatus::connected;
                adoptModels(std::move(listing.models));
            }
            Q_EMIT changed();
        });
}

void ModelConfigDialogState::save()
{
    if (!canSave())
        return;
    const auto named = std::find_if(m_availableModels.begin(), m_availableModels.end(),
        [&](const Karvex::Model& m) { return m.id == m_selectedModelId; });
    const QString displayName = named != m_availableModels.end() && named->displayName && !named->displayName->isEmpty()
        ? *named->displayName
        : m_selectedModelId;
    if (m_type == ConfigurationType::local) {
        const ModelConfiguration configuration = ModelConfiguration::make(
            m_localProvider, m_selectedModelId, displayName, URL::serverAddress(m_baseURLString));
        m_onSave(configuration);
        Q_EMIT dismissed();
        return;
    }
    m_saving = true;
    m_saveError.clear();
    Q_EMIT changed();
    const ModelConfiguration configuration = ModelConfiguration::make(m_provider, m_selectedModelId, displayName);
    offMain(
        [registry = m_registry, key = keyText(m_apiKey), provider = m_provider] {
            return writeKey(registry->environment(), key, provider);
        },
        [this, configuration](bool stored) {
            m_saving = false;
            if (!stored) {
                m_saveError = keyStoreRefusedText();
                Q_EMIT changed();
                return;
            }
            m_onSave(configuration);
            Q_EMIT dismissed();
        });
}

void ModelConfigDialogState::cancel()
{
    Q_EMIT dismissed();
}

} // namespace Summarization
