#pragma once

#include "Models/Settings/Integrations/Domain.h"
#include "Utilities/Persistence/StoredValue.h"

#include "Core/Error.h"

#include <QHash>
#include <QObject>
#include <QUrl>

#include <optional>

class KeyStore;

namespace Integrations {

// Sending finished transcripts to other services. Each preference reads its
// key at every access and stores at every assignment; its own defaults are
// never written. A provider's record is JSON under its key without its
// secrets, which live in the key store under "integrations.<provider>.<field>";
// secrets read from the store are remembered for the process, so listing the
// configured providers asks the store once. Main thread only.
class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool autoSendAfterTranscription READ autoSendAfterTranscription WRITE setAutoSendAfterTranscription
            NOTIFY autoSendAfterTranscriptionChanged)
    Q_PROPERTY(bool migratedFromWebhooks READ migratedFromWebhooks WRITE setMigratedFromWebhooks NOTIFY
            migratedFromWebhooksChanged)

public:
    // A record that was not saved: nothing of it was stored.
    class SaveError : public Core::Error {
    public:
        using Core::Error::Error;
    };

    // Secrets go to `keys`, or to the shared key store when null.
    explicit Settings(SettingsStore& store, KeyStore* keys = nullptr, QObject* parent = nullptr);
    Settings(SettingsStore& store, QObject* parent)
        : Settings(store, nullptr, parent)
    {
    }

    bool autoSendAfterTranscription() const { return m_autoSendAfterTranscription.get(); }
    void setAutoSendAfterTranscription(bool value);
    // Any stored text that names no format reads as `displayedTitle`.
    TitleFormat titleFormat() const;
    void setTitleFormat(TitleFormat value);
    // `fullTranscript` only for exactly that stored text.
    PayloadType payloadType() const;
    void setPayloadType(PayloadType value);
    bool migratedFromWebhooks() const { return m_migratedFromWebhooks.get(); }
    void setMigratedFromWebhooks(bool value);
    // Where Notion requests go; unset, the public service.
    QUrl notionBaseURL() const;

    // The records, or nothing when none is stored or it cannot be read (which
    // is logged at each read). Setting one stores it with its secrets in the
    // key store first; when the key store refuses them nothing is stored and
    // `SaveError` says why. Setting nothing clears the provider.
    std::optional<ZapierConfig> zapier() const { return read<ZapierConfig>(); }
    void setZapier(const std::optional<ZapierConfig>& value) { write(Provider::zapier, value); }
    std::optional<N8nConfig> n8n() const { return read<N8nConfig>(); }
    void setN8n(const std::optional<N8nConfig>& value) { write(Provider::n8n, value); }
    std::optional<MakeConfig> make() const { return read<MakeConfig>(); }
    void setMake(const std::optional<MakeConfig>& value) { write(Provider::make, value); }
    std::optional<NotionConfig> notion() const { return read<NotionConfig>(); }
    void setNotion(const std::optional<NotionConfig>& value) { write(Provider::notion, value); }
    std::optional<ObsidianConfig> obsidian() const { return read<ObsidianConfig>(); }
    void setObsidian(const std::optional<ObsidianConfig>& value) { write(Provider::obsidian, value); }
    std::optional<CustomConfig> custom() const { return read<CustomConfig>(); }
    void setCustom(const std::optional<CustomConfig>& value) { write(Provider::custom, value); }

    std::optional<AnyConfig> config(Provider provider) const;
    // Stores `config` as its provider's record.
    void save(const AnyConfig& config);

    // The providers whose stored record is complete, in provider order.
    QList<Provider> configuredProviders() const;
    bool isConfigured(Provider provider) const;
    void clearConfiguration(Provider provider);

Q_SIGNALS:
    void autoSendAfterTranscriptionChanged();
    void titleFormatChanged();
    void payloadTypeChanged();
    void migratedFromWebhooksChanged();
    // Every save or clear of a provider, also when nothing changed.
    void configurationChanged(Integrations::Provider provider);

private:
    static QString secretAccount(Provider provider, const QString& field);
    const StoredValue<QByteArray>& recordValue(Provider provider) const;
    KeyStore& keys() const;

    template <typename Config> std::optional<Config> read() const;
    template <typename Config> void write(Provider provider, const std::optional<Config>& value);
    // The stored secret, remembered once read; empty when unreadable.
    QString secret(const QString& account) const;
    // Puts every secret of the record in the store (an empty one removes its
    // item); on a refusal, puts back what was there and throws `SaveError`.
    void storeSecrets(Provider provider, const QHash<QString, QString>& secrets);
    void announce(Provider provider, bool configured);

    SettingsStore& m_store;
    KeyStore* m_keys;
    StoredValue<bool> m_autoSendAfterTranscription;
    StoredValue<QString> m_titleFormat;
    StoredValue<QString> m_payloadType;
    StoredValue<QString> m_notionBaseURL;
    StoredValue<QByteArray> m_zapier;
    StoredValue<QByteArray> m_n8n;
    StoredValue<QByteArray> m_make;
    StoredValue<QByteArray> m_notion;
    StoredValue<QByteArray> m_obsidian;
    StoredValue<QByteArray> m_custom;
    StoredValue<bool> m_migratedFromWebhooks;
    mutable QHash<QString, QString> m_secrets;
};

} // namespace Integrations
