#include "Features/VoiceConfig/Models/Settings.h"

#include "Utilities/KeyStore/KeyStore.h"

#include "Sonari/CloudVoiceModels.h"
#include "Sonari/VoiceModels.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcVoiceModelSettings, "orvanta.VoiceModels.Settings")

namespace VoiceConfig {

namespace {

const QString systemRecogniserID = QStringLiteral("apple-transcription-multilingual");

void sortBySize(QList<ModelSettingsPtr>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
        [](const ModelSettingsPtr& a, const ModelSettingsPtr& b) { return a->size().mBytes < b->size().mBytes; });
}

} // namespace

Settings::Settings(SettingsStore& store, KeyStore* keys, QObject* parent)
    : QObject(parent)
    , m_model(store, QStringLiteral("models.active"), QString())
    , m_configuredCloudModelIDsJSON(store, QStringLiteral("models.cloud.configured"), QStringLiteral("[]"))
    , m_keys(keys)
{
    QList<ModelSettingsPtr> local;
    QList<ModelSettingsPtr> cloud;
    for (Sonari::AnyVoiceModel& model : Sonari::VoiceModels::available()) {
        auto entry = std::make_shared<ModelSettings>(std::move(model));
        (entry->model().isCloudModel() ? cloud : local).append(entry);
    }
    m_bundledModel = std::make_shared<ModelSettings>(Sonari::VoiceModels::bundled());

    m_allCloudModels = cloud;
    std::stable_sort(m_allCloudModels.begin(), m_allCloudModels.end(),
        [](const ModelSettingsPtr& a, const ModelSettingsPtr& b) { return a->model().name() < b->model().name(); });
    const QStringList configured = configuredCloudModels();
    for (const ModelSettingsPtr& entry : std::as_const(m_allCloudModels)) {
        if (configured.contains(entry->id()))
            m_cloudModels.append(entry);
    }

    QList<ModelSettingsPtr> candidates{m_bundledModel};
    candidates += local;
    for (const Sonari::CustomGgmlVoiceModel& custom : Sonari::VoiceModels::custom())
        candidates.append(std::make_shared<ModelSettings>(Sonari::AnyVoiceModel(custom)));
    for (const ModelSettingsPtr& entry : std::as_const(candidates)) {
        const Sonari::AnyVoiceModel& model = entry->model();
        if (model.isMultiLingual() || model.isLanguageLimited())
            m_localMultilingual.append(entry);
        else if (model.isEnglishOnly())
            m_localEnglish.append(entry);
        else if (model.isLanguageSpecific())
            m_localOtherLanguages.append(entry);
    }
    sortBySize(m_localMultilingual);
    sortBySize(m_localEnglish);
    sortBySize(m_localOtherLanguages);

    const QString stored = m_model.get();
    const QString wanted = stored.isEmpty() ? m_bundledModel->id() : stored;
    qCInfo(lcVoiceModelSettings, "Currently active model: %s", qUtf8Printable(wanted));
    const QList<ModelSettingsPtr> all = allModels();
    const auto withID = [&all](const QString& id) -> ModelSettingsPtr {
        const auto found
            = std::find_if(all.cbegin(), all.cend(), [&id](const auto& entry) { return entry->id() == id; });
        return found == all.cend() ? nullptr : *found;
    };
    // Transcription works offline from the first start: the system's own
    // recogniser needs nothing downloaded.
    ModelSettingsPtr chosen = stored.isEmpty() ? withID(systemRecogniserID) : nullptr;
    if (!chosen)
        chosen = withID(wanted);
    (chosen ? chosen : m_bundledModel)->activate();
}

Settings::~Settings() = default;

QList<ModelSettingsPtr> Settings::allModels() const
{
    return m_cloudModels + m_localMultilingual + m_localEnglish + m_localOtherLanguages;
}

ModelSettingsPtr Settings::active() const
{
    ModelSettingsPtr found;
    for (const ModelSettingsPtr& entry : allModels()) {
        if (!entry->isActive())
            continue;
        if (found)
            return m_bundledModel;
        found = entry;
    }
    return found ? found : m_bundledModel;
}

void Settings::setActive(const ModelSettingsPtr& entry)
{
    activate(entry);
}

void Settings::activate(const ModelSettingsPtr& entry)
{
    if (!entry)
        return;
    m_model.set(entry->id());
    if (m_bundledModel->id() != entry->id())
        m_bundledModel->deactivate();
    for (const ModelSettingsPtr& other : allModels()) {
        if (other->id() != entry->id())
            other->deactivate();
    }
    entry->activate();
    Q_EMIT activeChanged();
}

QStringList Settings::configuredCloudModels() const
{
    const QJsonDocument document = QJsonDocument::fromJson(m_configuredCloudModelIDsJSON.get().toUtf8());
    if (!document.isArray())
        return {};
    QStringList ids;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString())
            return {};
        ids.append(value.toString());
    }
    return ids;
}

QString Settings::apiKey(Sonari::VoiceProvider provider) const
{
    const QString account = Sonari::serviceKeyAccount(provider);
    if (account.isEmpty())
        return {};
    try {
        return (m_keys ? *m_keys : KeyStore::shared()).read(account).value_or(QString());
    } catch (const KeyStore::Error&) {
        // The store logged why; the engine reports the missing key.
        return {};
    }
}

} // namespace VoiceConfig
