#pragma once

#include "Features/VoiceConfig/Models/ModelSettings.h"

#include "Models/Settings/StoredValue.h"

#include "Sonari/VoiceProvider.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class KeyStore;

namespace VoiceConfig {

// The catalogue of speech models the application offers, grouped as the
// Voice Models page shows them, with the active one. Built once with the
// root settings; main thread only.
//
// The active model is the one stored under "models.active"; on a fresh
// install (nothing stored) the offline recogniser when it is installed,
// else the shipped model; a stored id that names no offered model also
// falls back to the shipped model.
class Settings : public QObject {
    Q_OBJECT

public:
    // Keys are read from `keys`, or from the application's key store.
    explicit Settings(SettingsStore& store, KeyStore* keys = nullptr, QObject* parent = nullptr);
    ~Settings() override;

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

    // The one entry whose flag is set; the shipped model when none or more
    // than one is.
    ModelSettingsPtr active() const;
    // Makes `entry` the active model, stores its id and tells observers.
    void setActive(const ModelSettingsPtr& entry);
    void activate(const ModelSettingsPtr& entry);

    // The ids stored under "models.cloud.configured"; a value that is not a
    // JSON array of strings reads as none.
    QStringList configuredCloudModels() const;

    // The service key of a provider, from the key store: empty when none is
    // set, the provider needs none, or the store cannot be reached. Never
    // logged.
    QString apiKey(Sonari::VoiceProvider provider) const;

Q_SIGNALS:
    void activeChanged();

private:
    StoredValue<QString> m_model;
    StoredValue<QString> m_configuredCloudModelIDsJSON;
    KeyStore* m_keys;

    QList<ModelSettingsPtr> m_cloudModels;
    QList<ModelSettingsPtr> m_localMultilingual;
    QList<ModelSettingsPtr> m_localEnglish;
    QList<ModelSettingsPtr> m_localOtherLanguages;
    QList<ModelSettingsPtr> m_allCloudModels;
    ModelSettingsPtr m_bundledModel;
};

} // namespace VoiceConfig
