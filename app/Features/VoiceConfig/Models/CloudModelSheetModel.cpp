#include "Features/VoiceConfig/Models/CloudModelSheetModel.h"

#include "Features/VoiceConfig/Models/Settings.h"
#include "Utilities/Extensions/AppInfo.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace VoiceConfig {

namespace {

struct ProviderInfo {
    Sonari::VoiceProvider provider;
    const char* name;
    const char* apiBaseAttr;
    const char* apiBase;
    const char* keyPageAttr;
    const char* keyPage;
    // The cheap authenticated request that tells whether a key is accepted,
    // and how the key rides in it.
    const char* keyCheckPath;
    const char* keyHeader;
    const char* keyPrefix;
};

const ProviderInfo providerInfo[] = {
    {Sonari::VoiceProvider::openAICloud, "OpenAI", "OpenAIApiBase", "https://api.openai.com", "OpenAIKeyPage",
        "https://platform.openai.com/api-keys", "/v1/models", "Authorization", "Bearer "},
    {Sonari::VoiceProvider::google, "Google", "GeminiApiBase", "https://generativelanguage.googleapis.com",
        "GeminiKeyPage", "https://aistudio.google.com/app/apikey", "/v1beta/models", "x-goog-api-key", ""},
    {Sonari::VoiceProvider::groq, "Groq", "GroqApiBase", "https://api.groq.com", "GroqKeyPage",
        "https://console.groq.com/keys", "/openai/v1/models", "Authorization", "Bearer "},
    {Sonari::VoiceProvider::deepgram, "Deepgram", "DeepgramApiBase", "https://api.deepgram.com", "DeepgramKeyPage",
        "https://console.deepgram.com/", "/v1/projects", "Authorization", "Token "},
    {Sonari::VoiceProvider::elevenLabs, "ElevenLabs", "ElevenLabsApiBase", "https://api.elevenlabs.io",
        "ElevenLabsKeyPage", "https://elevenlabs.io/app/settings/api-keys", "/v1/user", "xi-api-key", ""},
};

const ProviderInfo* infoFor(Sonari::VoiceProvider provider)
{
    for (const ProviderInfo& info : providerInfo) {
        if (info.provider == provider)
            return &info;
    }
    return nullptr;
}

bool isLoopback(const QUrl& url)
{
    const QString host = url.host();
    return host == QLatin1StringView("localhost") || QHostAddress(host).isLoopback();
}

// The entry's address when it is usable, else the built-in one. A key only
// ever travels encrypted, or to this computer (tests).
QUrl addressFrom(const char* attr, const char* fallback, bool allowLoopbackHttp)
{
    const std::optional<QString> text = AppInfo::main().stringFrom(QLatin1StringView(attr));
    if (text) {
        const QUrl url(text->trimmed(), QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty()
            && (url.scheme() == QLatin1StringView("https")
                || (allowLoopbackHttp && url.scheme() == QLatin1StringView("http") && isLoopback(url))))
            return url;
    }
    return QUrl(QLatin1StringView(fallback));
}

QUrl withPath(QUrl base, const QString& path)
{
    QString joined = base.path();
    while (joined.endsWith(u'/'))
        joined.chop(1);
    base.setPath(joined + path);
    return base;
}

} // namespace

CloudModelSheetModel::CloudModelSheetModel(Settings& settings, ModelSettingsPtr existingModel, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_existingModel(std::move(existingModel))
    , m_selectedProvider(m_existingModel ? m_existingModel->model().provider() : Sonari::VoiceProvider::openAICloud)
    , m_selectedModelID(m_existingModel ? m_existingModel->id() : QString())
    , m_network(new QNetworkAccessManager(this))
{
    m_scheduler = [this](std::chrono::milliseconds delay, std::function<void()> action) {
        QTimer::singleShot(delay, this, std::move(action));
    };
    connect(&m_settings, &Settings::apiKeyChanged, this, [this](Sonari::VoiceProvider provider) {
        if (provider == m_selectedProvider)
            setTestStatus(TestStatus::idle);
        Q_EMIT changed();
    });
}

CloudModelSheetModel::~CloudModelSheetModel() = default;

const QList<Sonari::VoiceProvider>& CloudModelSheetModel::providers()
{
    static const QList<Sonari::VoiceProvider> list{Sonari::VoiceProvider::openAICloud, Sonari::VoiceProvider::google,
        Sonari::VoiceProvider::groq, Sonari::VoiceProvider::deepgram, Sonari::VoiceProvider::elevenLabs};
    return list;
}

QString CloudModelSheetModel::providerName(Sonari::VoiceProvider provider)
{
    const ProviderInfo* info = infoFor(provider);
    return info ? QString::fromLatin1(info->name) : provider.rawValue();
}

QUrl CloudModelSheetModel::providerKeyURL(Sonari::VoiceProvider provider)
{
    const ProviderInfo* info = infoFor(provider);
    return info ? addressFrom(info->keyPageAttr, info->keyPage, false) : AppInfo::fallbackUrl();
}

QUrl CloudModelSheetModel::providerApiBase(Sonari::VoiceProvider provider)
{
    const ProviderInfo* info = infoFor(provider);
    return info ? addressFrom(info->apiBaseAttr, info->apiBase, true) : QUrl();
}

std::optional<CloudModelSheetModel::TestRequest> CloudModelSheetModel::buildTestRequest(
    Sonari::VoiceProvider provider, const QString& apiKey)
{
    const ProviderInfo* info = infoFor(provider);
    if (!info)
        return std::nullopt;
    QNetworkRequest request(withPath(providerApiBase(provider), QString::fromLatin1(info->keyCheckPath)));
    request.setRawHeader(info->keyHeader, info->keyPrefix + apiKey.toUtf8());
    request.setTransferTimeout(static_cast<int>(requestTimeout.count()));
    // A redirect could carry the key header to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return TestRequest{request, QStringLiteral("API key")};
}

void CloudModelSheetModel::setSelectedProvider(Sonari::VoiceProvider provider)
{
    if (provider == m_selectedProvider)
        return;
    m_selectedProvider = provider;
    m_selectedModelID.clear();
    m_testStatus = TestStatus::idle;
    m_testMessage.clear();
    Q_EMIT changed();
}

void CloudModelSheetModel::setSelectedModelID(const QString& id)
{
    if (id == m_selectedModelID)
        return;
    m_selectedModelID = id;
    Q_EMIT changed();
}

QString CloudModelSheetModel::currentAPIKey() const
{
    return infoFor(m_selectedProvider) ? m_settings.apiKey(m_selectedProvider) : QString();
}

void CloudModelSheetModel::setCurrentAPIKey(const QString& key)
{
    if (infoFor(m_selectedProvider))
        m_settings.setApiKey(m_selectedProvider, key);
}

bool CloudModelSheetModel::canSave() const
{
    return !m_selectedModelID.isEmpty() && !currentAPIKey().isEmpty();
}

bool CloudModelSheetModel::canTest() const
{
    return !currentAPIKey().isEmpty() && m_testStatus != TestStatus::testing;
}

QList<ModelSettingsPtr> CloudModelSheetModel::availableModels() const
{
    const QStringList configured = m_settings.configuredCloudModels();
    QList<ModelSettingsPtr> models;
    for (const ModelSettingsPtr& entry : m_settings.allCloudModels()) {
        if (!configured.contains(entry->id()) || (m_existingModel && entry->id() == m_existingModel->id()))
            models.append(entry);
    }
    return models;
}

QList<ModelSettingsPtr> CloudModelSheetModel::modelsForProvider(Sonari::VoiceProvider provider) const
{
    QList<ModelSettingsPtr> models;
    for (const ModelSettingsPtr& entry : availableModels()) {
        if (entry->model().provider() == provider)
            models.append(entry);
    }
    return models;
}

QString CloudModelSheetModel::createKeyText() const
{
    return QStringLiteral("Create %1 API key").arg(providerName(m_selectedProvider));
}

void CloudModelSheetModel::setTestStatus(TestStatus status, const QString& message)
{
    if (status == m_testStatus && message == m_testMessage)
        return;
    m_testStatus = status;
    m_testMessage = message;
    Q_EMIT changed();
}

void CloudModelSheetModel::testAPIKey()
{
    const QString key = currentAPIKey();
    if (key.isEmpty())
        return;
    const qint64 generation = ++m_testGeneration;
    setTestStatus(TestStatus::testing);
    const std::optional<TestRequest> built = buildTestRequest(m_selectedProvider, key);
    if (!built) {
        outcome(generation, TestStatus::failed, QStringLiteral("Network error: unsupported address"), true);
        return;
    }
    QNetworkReply* reply = m_network->get(built->request);
    const QString hint = built->hint;
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation, hint] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            const int code = status.toInt();
            if (code == 200)
                outcome(generation, TestStatus::success, {}, true);
            else if (code == 401 || code == 403)
                outcome(generation, TestStatus::failed,
                    QStringLiteral("Authentication failed (%1). Check your %2.").arg(code).arg(hint), true);
            else
                outcome(generation, TestStatus::failed, QStringLiteral("HTTP %1").arg(code), true);
        } else if (reply->error() != QNetworkReply::NoError) {
            outcome(generation, TestStatus::failed, QStringLiteral("Network error: ") + reply->errorString(), true);
        } else {
            outcome(generation, TestStatus::failed, QStringLiteral("Invalid response"), false);
        }
    });
}

void CloudModelSheetModel::outcome(qint64 generation, TestStatus status, const QString& message, bool reset)
{
    // A newer test speaks for the sheet now.
    if (generation != m_testGeneration)
        return;
    setTestStatus(status, message);
    if (!reset)
        return;
    QPointer<CloudModelSheetModel> self(this);
    m_scheduler(resetDelay, [self, generation] {
        if (self && generation == self->m_testGeneration)
            self->setTestStatus(TestStatus::idle);
    });
}

bool CloudModelSheetModel::save()
{
    ModelSettingsPtr chosen;
    for (const ModelSettingsPtr& entry : m_settings.allCloudModels()) {
        if (entry->id() == m_selectedModelID) {
            chosen = entry;
            break;
        }
    }
    if (!chosen)
        return false;
    if (m_existingModel && m_existingModel->id() != m_selectedModelID)
        m_settings.removeCloudModel(m_existingModel);
    m_settings.configureCloudModel(chosen);
    m_settings.flushKeys();
    return true;
}

} // namespace VoiceConfig
