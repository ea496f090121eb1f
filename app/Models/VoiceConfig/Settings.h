#pragma once

#include "Models/VoiceConfig/ModelSettings.h"

#include "Utilities/Persistence/StoredValue.h"

#include "Sonari/AnyVoiceModel.h"
#include "Sonari/VoiceLanguage.h"
#include "Sonari/VoiceProvider.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class KeyStore;
class QTimer;

namespace Brelin {
class AnyDownloader;
}

namespace VoiceConfig {

// The catalogue of speech models the application offers, grouped as the
// Voice Models page shows them, with the active one, and everything the user
// does with a model: activate, download, cancel, remove, import, configure a
// cloud model, and the keys of the five cloud services. Built once with the
// root settings; main thread only.
//
// The active model is the one stored under "models.active"; on a fresh
// install (nothing stored) the offline recogniser when it is installed,
// else the shipped model. Where the active model is missing (a stored id
// that names no offered model, its files removed, its cloud or imported
// entry dropped) or the flags are inconsistent, the default takes its place:
// the offline recogniser when offered, else the shipped model (which ships
// no weights here).
class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchFilter READ searchFilter WRITE setSearchFilter NOTIFY searchFilterChanged)

public:
    // Where the models come from: the speech package's catalogue, or a
    // fixture in tests.
    struct Catalogue {
        std::function<QList<Sonari::AnyVoiceModel>()> available;
        std::function<Sonari::AnyVoiceModel()> bundled;
        std::function<QList<Sonari::AnyVoiceModel>()> imported;

        static Catalogue voiceModels();
    };

    // Keys are read from `keys`, or from the application's key store.
    explicit Settings(SettingsStore& store, KeyStore* keys = nullptr, QObject* parent = nullptr);
    Settings(SettingsStore& store, KeyStore* keys, Catalogue catalogue, QObject* parent = nullptr);
    ~Settings() override;

    // The preferences the catalogue reads and writes.
    SettingsStore& store() const { return m_model.store(); }

    // The models the recommended filter of the Voice Models page keeps.
    static const QSet<QString>& recommendedModelIds();

    // The cloud models the user has set up, in name order.
    const QList<ModelSettingsPtr>& cloudModels() const { return m_cloudModels; }
    const QList<ModelSettingsPtr>& localMultilingual() const { return m_localMultilingual; }
    const QList<ModelSettingsPtr>& localEnglish() const { return m_localEnglish; }
    const QList<ModelSettingsPtr>& localOtherLanguages() const { return m_localOtherLanguages; }
    // Every cloud model, configured or not, in name order.
    const QList<ModelSettingsPtr>& allCloudModels() const { return m_allCloudModels; }
    // The configured cloud models, then the three local groups.
    QList<ModelSettingsPtr> allModels() const;
    // The model that ships with the application.
    const ModelSettingsPtr& bundledModel() const { return m_bundledModel; }
    // What stands in for a model that went away: the offline recogniser
    // when offered, else the shipped model.
    ModelSettingsPtr defaultModel() const;

    // The Debian package that brings the offline recogniser's model.
    static QString recogniserPackage() { return QStringLiteral("pocketsphinx-en-us"); }
    // Why the offline recogniser has no row, for the Voice Models page: the
    // package to install, or a model to download; nothing while it is
    // offered.
    std::optional<QString> missingRecogniserNote() const;
    // Why the active model cannot transcribe yet, for the model button of
    // the landing page; nothing when it can. Told again by `activeChanged`
    // and `downloadedChanged`.
    std::optional<QString> activeModelNote() const;

    // The one entry whose flag is set; the default model when none or more
    // than one is.
    ModelSettingsPtr active() const;
    // Makes `entry` the active model, stores its id and tells observers.
    void setActive(const ModelSettingsPtr& entry);
    void activate(const ModelSettingsPtr& entry);

    // Starts fetching the entry's files; a finished download makes it
    // active. A download already running for the model is left alone.
    void download(const ModelSettingsPtr& entry);
    // Stops a started download; nothing when none was started.
    void cancel(const ModelSettingsPtr& entry);
    // Deletes the entry's downloaded files off the main thread; the shipped
    // model is refused. When the active model's files go, the default model
    // becomes active.
    void remove(const ModelSettingsPtr& entry);

    // Imports a model file off the main thread, lists it and makes it
    // active. `done` gets nothing on success, else the message to show.
    using ImportDone = std::function<void(std::optional<QString> error)>;
    void importCustomModel(const QString& path, const QString& name, Sonari::VoiceLanguage language, ImportDone done);
    // Forgets an imported model and deletes its file.
    void removeCustomModel(const ModelSettingsPtr& entry);

    // The ids stored under "models.cloud.configured"; a value that is not a
    // JSON array of strings reads as none.
    QStringList configuredCloudModels() const;
    void setConfiguredCloudModels(const QStringList& ids);
    void configureCloudModel(const ModelSettingsPtr& entry);
    // Takes the model off the configured list; its key stays.
    void removeCloudModel(const ModelSettingsPtr& entry);

    // The search text of the Voice Models page, kept while the application
    // runs.
    const QString& searchFilter() const { return m_searchFilter; }
    void setSearchFilter(const QString& text);

    // The service key of a provider: empty when none is set, the provider
    // needs none, or the store cannot be reached. Never logged.
    QString apiKey(Sonari::VoiceProvider provider) const { return readApiKey(provider).key; }
    // The same, with the key store's own message when it could not be read
    // (a locked or failing keyring), so a missing key and an unreadable one
    // are told apart.
    struct KeyRead {
        QString key;
        std::optional<QString> failure;
    };
    KeyRead readApiKey(Sonari::VoiceProvider provider) const;
    // Stores (empty: clears) the key. Edits are kept here at once and
    // written to the key store together a moment later, so typing does not
    // call the store for every character; `flushKeys` writes them now.
    void setApiKey(Sonari::VoiceProvider provider, const QString& key);
    void flushKeys();
    // False when the key store cannot be reached or refused the last key:
    // keys cannot be stored. Asked once, when first needed, so the start
    // never waits for it.
    bool canStoreKeys() const;
    // Why keys cannot be stored, with the keyring's own words: a typed key
    // that the store refused is not kept anywhere (never in clear), and this
    // says so. Nothing while keys can be stored. Told by
    // `keyStoreProblemChanged`.
    std::optional<QString> keyStoreProblem() const;

    QString openAIApiKey() const { return apiKey(Sonari::VoiceProvider::openAICloud); }
    QString geminiApiKey() const { return apiKey(Sonari::VoiceProvider::google); }
    QString groqApiKey() const { return apiKey(Sonari::VoiceProvider::groq); }
    QString elevenLabsApiKey() const { return apiKey(Sonari::VoiceProvider::elevenLabs); }
    QString deepgramApiKey() const { return apiKey(Sonari::VoiceProvider::deepgram); }

Q_SIGNALS:
    void activeChanged();
    void cloudModelsChanged();
    // One of the three local lists gained or lost an entry.
    void localModelsChanged();
    // A model's files arrived or went.
    void downloadedChanged();
    void configuredCloudModelsChanged();
    void searchFilterChanged(const QString& previous, const QString& current);
    void apiKeyChanged(Sonari::VoiceProvider provider);
    void keyStoreProblemChanged();

private:
    void build(const Catalogue& catalogue);
    KeyStore& keys() const;
    void moveLegacyKeys(SettingsStore& store);
    void refreshCloudModels();
    void appendToLocalCategory(const ModelSettingsPtr& entry);
    void downloadEnded(const ModelSettingsPtr& entry, std::exception_ptr error);

    StoredValue<QString> m_model;
    StoredValue<QString> m_configuredCloudModelIDsJSON;
    KeyStore* m_keys;

    QList<ModelSettingsPtr> m_cloudModels;
    QList<ModelSettingsPtr> m_localMultilingual;
    QList<ModelSettingsPtr> m_localEnglish;
    QList<ModelSettingsPtr> m_localOtherLanguages;
    QList<ModelSettingsPtr> m_allCloudModels;
    ModelSettingsPtr m_bundledModel;
    QString m_searchFilter;
    QHash<QString, std::shared_ptr<Brelin::AnyDownloader>> m_downloads;

    // Keys typed but not yet written, by key-store account.
    QHash<QString, QString> m_keyCache;
    QSet<QString> m_pendingKeys;
    QTimer* m_keyWrite;
    void setKeyStoreProblem(std::optional<QString> problem) const;

    mutable std::optional<bool> m_canStoreKeys;
    mutable std::optional<QString> m_keyStoreProblem;
};

} // namespace VoiceConfig
