#include "Features/VoiceConfig/Models/CloudModelSheetModel.h"

#include "Models/VoiceConfig/Settings.h"
#include "Utilities/Extensions/AppInfo.h"

#include "Sonari/CloudServiceSettings.h"

#include <algorithm>
#include <array>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace VoiceConfig {

namespace {

using Service = Sonari::CloudServiceSettings::Service;

struct ProviderInfo {
    Sonari::VoiceProvider provider;
    const char* name;
    // Whose address the key test takes: the one transcription uses.
    Service service;
    const char* keyPageAttr;
    const char* keyPage;
    // The cheap authenticated request that tells whether a key is accepted,
    // and how the key rides in it.
    const char* keyCheckMethod;
    const char* keyCheckPath;
    const char* keyHeader;
    const char* keyPrefix;
    // Statuses besides 200 that only a key the service accepted can get (0
    // for none).
    std::array<int, 2> acceptedStatuses;
};

// ElevenLabs keys may be limited to speech to text, so its test asks that
// endpoint, with a form it refuses once the key has passed.
const ProviderInfo providerInfo[] = {
    {Sonari::VoiceProvider::openAICloud, "OpenAI", Service::openAI, "OpenAIKeyPage",
        "https://platform.openai.com/api-keys", "GET", "/v1/models", "Authorization", "Bearer ", {}},
    {Sonari::VoiceProvider::google, "Google", Service::gemini, "GeminiKeyPage",
        "https://aistudio.google.com/app/apikey", "GET", "/v1beta/models", "x-goog-api-key", "", {}},
    {Sonari::VoiceProvider::groq, "Groq", Service::groq, "GroqKeyPage", "https://console.groq.com/keys", "GET",
        "/openai/v1/models", "Authorization", "Bearer ", {}},
    {Sonari::VoiceProvider::deepgram, "Deepgram", Service::deepgram, "DeepgramKeyPage",
        "https://console.deepgram.com/", "GET", "/v1/projects", "Authorization", "Token ", {}},
    {Sonari::VoiceProvider::elevenLabs, "ElevenLabs", Service::elevenLabs, "ElevenLabsKeyPage",
        "https://elevenlabs.io/app/settings/api-keys", "POST", "/v1/speech-to-text", "xi-api-key", "", {400, 422}},
};

// The most of an answer the key test reads.
constexpr qint64 maxAnswerBytes = 64 * 1024;
const QByteArray elevenLabsFormBoundary = QByteArrayLiteral("orvanta-key-test");

const ProviderInfo* infoFor(Sonari::VoiceProvider provider)
{
    for (const ProviderInfo& info : providerInfo) {
        if (info.provider == provider)
            return &info;
    }
    return nullptr;
}

// The entry's address when it is an https address, else the built-in one.
QUrl addressFrom(const char* attr, const char* fallback)
{
    const std::optional<QString> text = AppInfo::main().stringFrom(QLatin1StringView(attr));
    if (text) {
        const QUrl url(text->trimmed(), QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty() && url.scheme() == QLatin1StringView("https"))
            return url;
    }
    return QUrl(QLatin1StringView(fallback));
}

// "The key works but lacks …" for an answer saying the key is short of a
// permission (ElevenLabs: detail.status "missing_permissions"); nothing for
// any other answer.
std::optional<QString> missingPermission(const QByteArray& body, const QString& providerName)
{
    const QJsonObject detail = QJsonDocument::fromJson(body).object().value(u"detail").toObject();
    if (detail.value(u"status").toString() != u"missing_permissions")
        return std::nullopt;
    static const QRegularExpression named(QStringLiteral("permission[s]? ([A-Za-z0-9_]+)"));
    const QRegularExpressionMatch match = named.match(detail.value(u"message").toString());
    if (match.hasMatch()) {
        return QStringLiteral("The key works but lacks the “%1” permission. Allow it for this key in your %2 "
                              "account.")
            .arg(match.captured(1), providerName);
    }
    return QStringLiteral("The key works but lacks a permission this needs. Check the key's permissions in your %1 "
                          "account.")
        .arg(providerName);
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
    return info ? addressFrom(info->keyPageAttr, info->keyPage) : AppInfo::fallbackUrl();
}

QUrl CloudModelSheetModel::providerApiBase(Sonari::VoiceProvider provider)
{
    const ProviderInfo* info = infoFor(provider);
    return info ? Sonari::CloudServiceSettings::baseAddress(info->service) : QUrl();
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
    QByteArray body;
    if (provider == Sonari::VoiceProvider::elevenLabs) {
        // A model but no audio: refused after the key is checked, and
        // nothing is transcribed.
        request.setHeader(QNetworkRequest::ContentTypeHeader,
            QByteArray("multipart/form-data; boundary=" + elevenLabsFormBoundary));
        body = "--" + elevenLabsFormBoundary + "\r\nContent-Disposition: form-data; name=\"model_id\"\r\n\r\nscribe_v1\r\n--"
            + elevenLabsFormBoundary + "--\r\n";
    }
    return TestRequest{request, QStringLiteral("API key"), QByteArray(info->keyCheckMethod), body};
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
    // The check transcription makes before it sends anything.
    const QUrl address = built->request.url();
    if (!Sonari::CloudServiceSettings::isAllowedAddress(address)) {
        outcome(generation, TestStatus::failed,
            Sonari::CloudServiceSettings::refusedAddressText(providerName(m_selectedProvider), address), true);
        return;
    }
    QNetworkReply* reply = m_network->sendCustomRequest(built->request, built->method, built->body);
    const QString hint = built->hint;
    const ProviderInfo* info = infoFor(m_selectedProvider);
    const QString name = providerName(m_selectedProvider);
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation, hint, info, name] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            const int code = status.toInt();
            const bool accepted = code == 200
                || std::find(info->acceptedStatuses.begin(), info->acceptedStatuses.end(), code)
                    != info->acceptedStatuses.end();
            const std::optional<QString> lacking
                = code == 401 || code == 403 ? missingPermission(reply->read(maxAnswerBytes), name) : std::nullopt;
            if (accepted)
                outcome(generation, TestStatus::success, {}, true);
            else if (lacking)
                outcome(generation, TestStatus::failed, *lacking, true);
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
