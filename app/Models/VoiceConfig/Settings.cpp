#include "Models/VoiceConfig/Settings.h"

#include "Utilities/Analytics/Analytics.h"
#include "Utilities/KeyStore/KeyStore.h"

#include "Sonari/CloudVoiceModels.h"
#include "Sonari/VoiceModels.h"

#include "Brelin/AnyDownloader.h"
#include "Brelin/ModelStorage.h"
#include "Core/Error.h"
#include "Core/MainThread.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <array>

Q_LOGGING_CATEGORY(lcVoiceModelSettings, "orvanta.VoiceModels.Settings")

namespace VoiceConfig {

namespace {

const QString systemRecogniserID = QStringLiteral("apple-transcription-multilingual");

// How long typed key edits wait before they go to the key store together.
constexpr int keyWriteDelayMs = 500;

struct ServiceKey {
    Sonari::VoiceProvider provider;
    const char* legacyKey;
};

// In the order the legacy values are moved.
constexpr std::array<ServiceKey, 5> serviceKeys{{
    {Sonari::VoiceProvider::openAICloud, "models.openai.apiKey"},
    {Sonari::VoiceProvider::google, "models.gemini.apiKey"},
    {Sonari::VoiceProvider::groq, "models.groq.apiKey"},
    {Sonari::VoiceProvider::elevenLabs, "models.elevenlabs.apiKey"},
    {Sonari::VoiceProvider::deepgram, "models.deepgram.apiKey"},
}};

// Smallest first; a model that cannot run on this system after all those
// that can, so the list starts with what the user can use.
void sortForListing(QList<ModelSettingsPtr>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const ModelSettingsPtr& a, const ModelSettingsPtr& b) {
        const bool aRuns = a->model().runsHere();
        const bool bRuns = b->model().runsHere();
        if (aRuns != bRuns)
            return aRuns;
        return a->size().mBytes < b->size().mBytes;
    });
}

bool sameIds(const QList<ModelSettingsPtr>& a, const QList<ModelSettingsPtr>& b)
{
    return std::equal(
        a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const auto& x, const auto& y) { return x->id() == y->id(); });
}

} // namespace

Settings::Catalogue Settings::Catalogue::voiceModels()
{
    return {
        .available = [] { return Sonari::VoiceModels::available(); },
        .bundled = [] { return Sonari::VoiceModels::bundled(); },
        .imported =
            [] {
                QList<Sonari::AnyVoiceModel> models;
                for (const Sonari::CustomGgmlVoiceModel& custom : Sonari::VoiceModels::custom())
                    models.append(Sonari::AnyVoiceModel(custom));
                return models;
            },
    };
}

Settings::Settings(SettingsStore& store, KeyStore* keys, QObject* parent)
    : Settings(store, keys, Catalogue::voiceModels(), parent)
{
}

Settings::Settings(SettingsStore& store, KeyStore* keys, Catalogue catalogue, QObject* parent)
    : QObject(parent)
    , m_model(store, QStringLiteral("models.active"), QString())
    , m_configuredCloudModelIDsJSON(store, QStringLiteral("models.cloud.configured"), QStringLiteral("[]"))
    , m_keys(keys)
    , m_keyWrite(new QTimer(this))
{
    m_keyWrite->setSingleShot(true);
    m_keyWrite->setInterval(keyWriteDelayMs);
    connect(m_keyWrite, &QTimer::timeout, this, &Settings::flushKeys);
    moveLegacyKeys(store);
    build(catalogue);
}

Settings::~Settings()
{
    flushKeys();
}

const QSet<QString>& Settings::recommendedModelIds()
{
    static const QSet<QString> ids{QStringLiteral("large-v3-turbo-ggml"), QStringLiteral("large-v3-ggml"),
        QStringLiteral("parakeet-v3"), systemRecogniserID};
    return ids;
}

void Settings::build(const Catalogue& catalogue)
{
    QList<ModelSettingsPtr> local;
    QList<ModelSettingsPtr> cloud;
    for (Sonari::AnyVoiceModel& model : catalogue.available()) {
        auto entry = std::make_shared<ModelSettings>(std::move(model));
        (entry->model().isCloudModel() ? cloud : local).append(entry);
    }
    m_bundledModel = std::make_shared<ModelSettings>(catalogue.bundled());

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
    for (Sonari::AnyVoiceModel& model : catalogue.imported())
        candidates.append(std::make_shared<ModelSettings>(std::move(model)));
    for (const ModelSettingsPtr& entry : std::as_const(candidates)) {
        const Sonari::AnyVoiceModel& model = entry->model();
        if (model.isMultiLingual() || model.isLanguageLimited())
            m_localMultilingual.append(entry);
        else if (model.isEnglishOnly())
            m_localEnglish.append(entry);
        else if (model.isLanguageSpecific())
            m_localOtherLanguages.append(entry);
    }
    sortForListing(m_localMultilingual);
    sortForListing(m_localEnglish);
    sortForListing(m_localOtherLanguages);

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
    // A stored model no row offers any more (its package or file went) gets
    // the same stand-in as a model removed while the application runs.
    if (!chosen)
        chosen = defaultModel();
    // The start restores a choice; it is no change of the user's, so no
    // usage signal goes out.
    chosen->markActive();
}

QList<ModelSettingsPtr> Settings::allModels() const
{
    return m_cloudModels + m_localMultilingual + m_localEnglish + m_localOtherLanguages;
}

ModelSettingsPtr Settings::defaultModel() const
{
    // The recogniser's id says multilingual, but here it is listed with the
    // English-only models: look for it in every list.
    for (const ModelSettingsPtr& entry : allModels()) {
        if (entry->id() == systemRecogniserID)
            return entry;
    }
    return m_bundledModel;
}

std::optional<QString> Settings::missingRecogniserNote() const
{
    if (defaultModel() != m_bundledModel)
        return std::nullopt;
    return QStringLiteral("Offline recognition is not installed: install the package “%1” to transcribe English "
                          "without a download, or download a model below.")
        .arg(recogniserPackage());
}

std::optional<QString> Settings::activeModelNote() const
{
    const ModelSettingsPtr entry = active();
    if (entry->isDownloaded() || entry->model().isCloudModel())
        return std::nullopt;
    const QString missing = QStringLiteral("“%1” has not been downloaded. ").arg(entry->model().name());
    if (missingRecogniserNote())
        return missing
            + QStringLiteral("Install the package “%1” for offline recognition, or download a model in Settings > "
                             "Voice Models.")
                  .arg(recogniserPackage());
    return missing + QStringLiteral("Download it in Settings > Voice Models, or choose another model.");
}

ModelSettingsPtr Settings::active() const
{
    ModelSettingsPtr found;
    for (const ModelSettingsPtr& entry : allModels()) {
        if (!entry->isActive())
            continue;
        if (found)
            return defaultModel();
        found = entry;
    }
    return found ? found : defaultModel();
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

void Settings::download(const ModelSettingsPtr& entry)
{
    if (!entry)
        return;
    const QString id = entry->id();
    Quillon::Activity* activity = entry->download();
    // Two transfers into one file would corrupt it: a second start while
    // one runs is ignored.
    if (m_downloads.contains(id) && activity->status().is(Quillon::Status::active()))
        return;
    entry->setDownloadError(QString());
    activity->progressTo(Quillon::Status::active(QStringLiteral("Downloading")));
    auto downloader = std::make_shared<Brelin::AnyDownloader>(entry->model().downloader());
    m_downloads.insert(id, downloader);
    QPointer<Settings> self(this);
    const std::weak_ptr<ModelSettings> weakEntry = entry;
    activity->run(
        downloader,
        [](const Brelin::DownloadUpdate& update, Quillon::Activity& progress) {
            if (update.isSuccess())
                progress.progressTo(Quillon::Status::done(QStringLiteral("Done")));
            else if (const std::optional<double> fraction = update.fraction())
                progress.progressTo(*fraction);
        },
        [self, weakEntry, downloader](std::exception_ptr error) mutable {
            const ModelSettingsPtr entry = weakEntry.lock();
            if (!self || !entry)
                return;
            const auto current = self->m_downloads.constFind(entry->id());
            // A newer download of the model speaks for it now.
            if (current != self->m_downloads.cend() && *current != downloader)
                return;
            // Gone from the list: the user cancelled it, whatever error the
            // stopped transfer ended with.
            if (current == self->m_downloads.cend())
                error = std::make_exception_ptr(Core::CancelledError());
            self->downloadEnded(entry, std::move(error));
        });
}

void Settings::downloadEnded(const ModelSettingsPtr& entry, std::exception_ptr error)
{
    bool cancelled = false;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const Core::CancelledError&) {
            cancelled = true;
        } catch (...) {
            const QString message = Core::messageOf(std::current_exception());
            qCWarning(lcVoiceModelSettings, "Unable to download model %s: %s", qUtf8Printable(entry->id()),
                qUtf8Printable(message));
            // Nothing was put in place, so the active model stays as it was.
            entry->setDownloadError(message);
            entry->download()->progressTo(Quillon::Status::failed(QStringLiteral("Failed")));
            return;
        }
    }
    if (cancelled)
        entry->download()->progressTo(Quillon::Status::unknown(QStringLiteral("Unknown")));
    entry->setIsDownloaded(entry->model().isDownloaded());
    Q_EMIT downloadedChanged();
    if (entry->isDownloaded() && !cancelled) {
        activate(entry);
        Analytics::instance().track(
            QStringLiteral("App_Settings_voiceModel_downloaded"), {{QStringLiteral("voiceModel"), entry->id()}});
    }
}

void Settings::cancel(const ModelSettingsPtr& entry)
{
    if (!entry)
        return;
    const auto found = m_downloads.find(entry->id());
    if (found == m_downloads.end())
        return;
    const std::shared_ptr<Brelin::AnyDownloader> downloader = found.value();
    m_downloads.erase(found);
    entry->cancel();
    downloader->cancel();
}

void Settings::remove(const ModelSettingsPtr& entry)
{
    if (!entry)
        return;
    if (entry->model().isBundled()) {
        qCWarning(lcVoiceModelSettings, "Cannot remove bundled model");
        return;
    }
    QPointer<Settings> self(this);
    const std::weak_ptr<ModelSettings> weakEntry = entry;
    const Sonari::AnyVoiceModel model = entry->model();
    QThreadPool::globalInstance()->start([self, weakEntry, model] {
        std::optional<QString> failure;
        try {
            model.remove();
        } catch (...) {
            failure = Core::messageOf(std::current_exception());
        }
        Core::postToMain([self, weakEntry, model, failure] {
            const ModelSettingsPtr entry = weakEntry.lock();
            if (!self || !entry)
                return;
            if (failure) {
                qCWarning(lcVoiceModelSettings, "Failed to remove model %s: %s", qUtf8Printable(model.id()),
                    qUtf8Printable(*failure));
                return;
            }
            if (!model.isDownloaded() && self->active() == entry)
                self->activate(self->defaultModel());
            entry->setIsDownloaded(model.isDownloaded());
            Q_EMIT self->downloadedChanged();
            // Sent once the files are gone, not when the removal starts.
            Analytics::instance().track(
                QStringLiteral("App_Settings_voiceModel_removed"), {{QStringLiteral("voiceModel"), model.id()}});
        });
    });
}

void Settings::importCustomModel(
    const QString& path, const QString& name, Sonari::VoiceLanguage language, ImportDone done)
{
    QPointer<Settings> self(this);
    QThreadPool::globalInstance()->start([self, path, name, language, done = std::move(done)] {
        std::optional<Sonari::CustomGgmlVoiceModel> imported;
        std::optional<QString> failure;
        try {
            imported = Sonari::CustomGgmlVoiceModel::importModel(path, name, language);
        } catch (...) {
            failure = Core::messageOf(std::current_exception());
        }
        Core::postToMain([self, imported, failure, done] {
            if (failure || !imported) {
                if (done)
                    done(failure.value_or(QString()));
                return;
            }
            try {
                Sonari::CustomModelStorage::save(*imported);
            } catch (...) {
                const QString message = Core::messageOf(std::current_exception());
                qCWarning(lcVoiceModelSettings, "Failed to save custom model metadata, cleaning up binary: %s",
                    qUtf8Printable(imported->id()));
                try {
                    Brelin::ModelStorage::remove(imported->filename());
                } catch (...) {
                }
                if (done)
                    done(message);
                return;
            }
            if (self) {
                auto entry = std::make_shared<ModelSettings>(Sonari::AnyVoiceModel(*imported));
                self->appendToLocalCategory(entry);
                self->activate(entry);
                qCInfo(lcVoiceModelSettings, "Imported custom model: %s '%s'", qUtf8Printable(imported->id()),
                    qUtf8Printable(imported->name()));
                Analytics::instance().track(
                    QStringLiteral("App_Settings_customModel_imported"), {{QStringLiteral("modelName"), imported->name()}});
            }
            if (done)
                done(std::nullopt);
        });
    });
}

void Settings::appendToLocalCategory(const ModelSettingsPtr& entry)
{
    const Sonari::AnyVoiceModel& model = entry->model();
    QList<ModelSettingsPtr>* list = nullptr;
    if (model.isMultiLingual() || model.isLanguageLimited())
        list = &m_localMultilingual;
    else if (model.isEnglishOnly())
        list = &m_localEnglish;
    else
        list = &m_localOtherLanguages;
    list->append(entry);
    sortForListing(*list);
    Q_EMIT localModelsChanged();
}

void Settings::removeCustomModel(const ModelSettingsPtr& entry)
{
    if (!entry)
        return;
    const bool wasActive = active() == entry;
    if (wasActive)
        activate(defaultModel());
    try {
        Sonari::CustomModelStorage::remove(entry->id());
    } catch (...) {
        qCWarning(lcVoiceModelSettings, "Failed to remove custom model %s: %s", qUtf8Printable(entry->id()),
            qUtf8Printable(Core::messageOf(std::current_exception())));
        if (wasActive)
            activate(entry);
        return;
    }
    const QString id = entry->id();
    const auto sameID = [&id](const ModelSettingsPtr& e) { return e->id() == id; };
    m_localMultilingual.removeIf(sameID);
    m_localEnglish.removeIf(sameID);
    m_localOtherLanguages.removeIf(sameID);
    Q_EMIT localModelsChanged();
    Analytics::instance().track(QStringLiteral("App_Settings_customModel_removed"), {{QStringLiteral("modelId"), id}});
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

void Settings::setConfiguredCloudModels(const QStringList& ids)
{
    m_configuredCloudModelIDsJSON.set(
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact)));
    Q_EMIT configuredCloudModelsChanged();
}

void Settings::refreshCloudModels()
{
    const QStringList configured = configuredCloudModels();
    QList<ModelSettingsPtr> models;
    for (const ModelSettingsPtr& entry : std::as_const(m_allCloudModels)) {
        if (configured.contains(entry->id()))
            models.append(entry);
    }
    if (sameIds(models, m_cloudModels))
        return;
    m_cloudModels = models;
    Q_EMIT cloudModelsChanged();
}

void Settings::configureCloudModel(const ModelSettingsPtr& entry)
{
    if (!entry)
        return;
    QStringList ids = configuredCloudModels();
    if (!ids.contains(entry->id())) {
        ids.append(entry->id());
        setConfiguredCloudModels(ids);
    }
    refreshCloudModels();
}

void Settings::removeCloudModel(const ModelSettingsPtr& entry)
{
    if (!entry)
        return;
    QStringList ids = configuredCloudModels();
    ids.removeAll(entry->id());
    setConfiguredCloudModels(ids);
    if (active() == entry)
        activate(defaultModel());
    refreshCloudModels();
}

void Settings::setSearchFilter(const QString& text)
{
    if (text == m_searchFilter)
        return;
    const QString previous = std::exchange(m_searchFilter, text);
    Q_EMIT searchFilterChanged(previous, m_searchFilter);
}

KeyStore& Settings::keys() const
{
    return m_keys ? *m_keys : KeyStore::shared();
}

void Settings::moveLegacyKeys(SettingsStore& store)
{
    for (const ServiceKey& service : serviceKeys) {
        const QString legacyKey = QLatin1StringView(service.legacyKey);
        const std::optional<QString> legacy = store.stringValue(legacyKey);
        if (!store.contains(legacyKey))
            continue;
        const QString account = Sonari::serviceKeyAccount(service.provider);
        if (legacy && !legacy->isEmpty()) {
            try {
                if (!keys().read(account))
                    keys().write(account, *legacy);
            } catch (const KeyStore::Error&) {
                // Kept where it is and tried again at the next start; the
                // store logged why, without the key.
                continue;
            }
        }
        store.remove(legacyKey);
    }
}

bool Settings::canStoreKeys() const
{
    if (!m_canStoreKeys) {
        try {
            keys().read(Sonari::serviceKeyAccount(Sonari::VoiceProvider::openAICloud));
            m_canStoreKeys = true;
        } catch (const KeyStore::Error& error) {
            m_canStoreKeys = false;
            setKeyStoreProblem(error.userMessage());
        }
    }
    return *m_canStoreKeys;
}

std::optional<QString> Settings::keyStoreProblem() const
{
    canStoreKeys();
    return m_keyStoreProblem;
}

void Settings::setKeyStoreProblem(std::optional<QString> problem) const
{
    m_canStoreKeys = !problem.has_value();
    if (m_keyStoreProblem == problem)
        return;
    m_keyStoreProblem = std::move(problem);
    Q_EMIT const_cast<Settings*>(this)->keyStoreProblemChanged();
}

Settings::KeyRead Settings::readApiKey(Sonari::VoiceProvider provider) const
{
    const QString account = Sonari::serviceKeyAccount(provider);
    if (account.isEmpty())
        return {};
    // A key typed but not yet written is the key.
    if (m_pendingKeys.contains(account))
        return {m_keyCache.value(account), std::nullopt};
    try {
        return {keys().read(account).value_or(QString()), std::nullopt};
    } catch (const KeyStore::Error& error) {
        // The store logged why; the key pages say it, unless they already
        // say that a typed key was refused.
        if (!m_keyStoreProblem)
            setKeyStoreProblem(error.userMessage());
        return {QString(), error.userMessage()};
    }
}

void Settings::setApiKey(Sonari::VoiceProvider provider, const QString& key)
{
    const QString account = Sonari::serviceKeyAccount(provider);
    if (account.isEmpty())
        return;
    m_keyCache.insert(account, key);
    m_pendingKeys.insert(account);
    m_keyWrite->start();
    Q_EMIT apiKeyChanged(provider);
}

void Settings::flushKeys()
{
    m_keyWrite->stop();
    const QSet<QString> pending = std::exchange(m_pendingKeys, {});
    for (const ServiceKey& service : serviceKeys) {
        const QString account = Sonari::serviceKeyAccount(service.provider);
        if (!pending.contains(account))
            continue;
        const QString key = m_keyCache.take(account);
        try {
            if (key.isEmpty())
                keys().remove(account);
            else
                keys().write(account, key);
            setKeyStoreProblem(std::nullopt);
        } catch (const KeyStore::Error& error) {
            // The typed key is dropped, never kept in clear: the user is told
            // now, while the key is at hand, with the keyring's own reason.
            // What the store holds is the key; show that again.
            qCWarning(lcVoiceModelSettings, "The %s key was not stored", qUtf8Printable(account));
            setKeyStoreProblem(QStringLiteral("The key was not stored. %1").arg(error.userMessage()));
            Q_EMIT apiKeyChanged(service.provider);
        }
    }
}

} // namespace VoiceConfig
