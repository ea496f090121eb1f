/*
 * Keeps the preferences and provider records for sending transcripts to other services in a
 * settings store, with the secrets split off into a key store. Reading a record decodes its JSON,
 * fills in its secrets and moves out those the JSON still holds; writing one stores the secrets
 * first, then the JSON, then signals the change. The record getters and setters pass through the
 * templates `read` and `write`, which share the cache `m_secrets`. A key store refusal during a
 * write ends in `SaveError` before the JSON is touched.
 */
#include "Models/Settings/Integrations/Settings.h"

#include "Utilities/Analytics/Analytics.h"
#include "Utilities/KeyStore/KeyStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace Integrations {

namespace {

Q_LOGGING_CATEGORY(lcIntegrationsSettings, "orvanta.Integrations.Settings")

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Empty data, the default of a provider's record, stands for no record: `read` returns nothing for
// it, and `write` stores it to clear a provider.
Settings::Settings(SettingsStore& store, KeyStore* keys, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_keys(keys)
    , m_autoSendAfterTranscription(store, QStringLiteral("integrations.autoSendAfterTranscription"), false)
    , m_titleFormat(store, QStringLiteral("integrations.titleFormat"), QStringLiteral("displayedTitle"))
    , m_payloadType(store, QStringLiteral("integrations.payloadType"), QStringLiteral("segments"))
    , m_notionBaseURL(store, QStringLiteral("integrations.notion.baseURL"), QString())
    , m_zapier(store, QStringLiteral("integrations.zapier"), QByteArray())
    , m_n8n(store, QStringLiteral("integrations.n8n"), QByteArray())
    , m_make(store, QStringLiteral("integrations.make"), QByteArray())
    , m_notion(store, QStringLiteral("integrations.notion"), QByteArray())
    , m_obsidian(store, QStringLiteral("integrations.obsidian"), QByteArray())
    , m_custom(store, QStringLiteral("integrations.custom"), QByteArray())
    , m_migratedFromWebhooks(store, QStringLiteral("integrations.migratedFromWebhooks"), false)
{
}

void Settings::setAutoSendAfterTranscription(bool value)
{
    // Stored before the signal goes out, so a slot that calls the getter sees the new value. The
    // other preference setters keep the same order.
    m_autoSendAfterTranscription.set(value);
    Q_EMIT autoSendAfterTranscriptionChanged();
    Analytics::instance().track(
        QStringLiteral("App_Settings_Integrations_autoSend_changed"), {{QStringLiteral("isEnabled"), boolText(value)}});
}

TitleFormat Settings::titleFormat() const
{
    return fromId<TitleFormat>(m_titleFormat.get()).value_or(TitleFormat::displayedTitle);
}

void Settings::setTitleFormat(TitleFormat value)
{
    m_titleFormat.set(id(value));
    Q_EMIT titleFormatChanged();
    Analytics::instance().track(
        QStringLiteral("App_Settings_Integrations_titleFormat_changed"), {{QStringLiteral("value"), id(value)}});
}

PayloadType Settings::payloadType() const
{
    return m_payloadType.get() == id(PayloadType::fullTranscript) ? PayloadType::fullTranscript
                                                                    : PayloadType::segments;
}

void Settings::setPayloadType(PayloadType value)
{
    m_payloadType.set(id(value));
    Q_EMIT payloadTypeChanged();
    Analytics::instance().track(
        QStringLiteral("App_Settings_Integrations_payloadType_changed"), {{QStringLiteral("value"), id(value)}});
}

void Settings::setMigratedFromWebhooks(bool value)
{
    m_migratedFromWebhooks.set(value);
    Q_EMIT migratedFromWebhooksChanged();
}

QUrl Settings::notionBaseURL() const
{
    const QString stored = m_notionBaseURL.get();
    return stored.isEmpty() ? QUrl(QStringLiteral("https://api.notion.com")) : QUrl(stored);
}

std::optional<AnyConfig> Settings::config(Provider provider) const
{
    const auto wrap = [](const auto& record) -> std::optional<AnyConfig> {
        if (!record)
            return std::nullopt;
        return AnyConfig(*record);
    };
    switch (provider) {
    case Provider::zapier:
        return wrap(zapier());
    case Provider::n8n:
        return wrap(n8n());
    case Provider::make:
        return wrap(make());
    case Provider::notion:
        return wrap(notion());
    case Provider::obsidian:
        return wrap(obsidian());
    case Provider::custom:
        return wrap(custom());
    }
    return std::nullopt;
}

void Settings::save(const AnyConfig& config)
{
    std::visit(
        [this](const auto& record) {
            using Config = std::decay_t<decltype(record)>;
            // The record's type picks both the template instance and the provider, so a record
            // cannot land under another provider's key. A refused secret leaves here as
            // `SaveError`.
            write(Config::provider, std::optional<Config>(record));
        },
        config);
}

QList<Provider> Settings::configuredProviders() const
{
    QList<Provider> providers;
    // Each provider is read and decoded afresh, so this call can also move secrets out of stored
    // JSON and log records that cannot be read.
    for (const Provider provider : allCases<Provider>()) {
        if (isConfigured(provider))
            providers.append(provider);
    }
    return providers;
}

bool Settings::isConfigured(Provider provider) const
{
    const std::optional<AnyConfig> record = config(provider);
    // The qualifier is needed: inside the class the plain name finds the member, which takes a
    // `Provider` and hides the free function for records.
    return record && Integrations::isConfigured(*record);
}

// Clearing goes through the setters, so it removes the provider's secrets too, signals even when
// nothing was stored, and can throw `SaveError`.
void Settings::clearConfiguration(Provider provider)
{
    switch (provider) {
    case Provider::zapier:
        return setZapier(std::nullopt);
    case Provider::n8n:
        return setN8n(std::nullopt);
    case Provider::make:
        return setMake(std::nullopt);
    case Provider::notion:
        return setNotion(std::nullopt);
    case Provider::obsidian:
        return setObsidian(std::nullopt);
    case Provider::custom:
        return setCustom(std::nullopt);
    }
}

QString Settings::secretAccount(Provider provider, const QString& field)
{
    // Secrets are stored under this name, so with a changed pattern the ones already in the key
    // store would no longer be found.
    return QStringLiteral("integrations.%1.%2").arg(id(provider), field);
}

const StoredValue<QByteArray>& Settings::recordValue(Provider provider) const
{
    switch (provider) {
    case Provider::zapier:
        return m_zapier;
    case Provider::n8n:
        return m_n8n;
    case Provider::make:
        return m_make;
    case Provider::notion:
        return m_notion;
    case Provider::obsidian:
        return m_obsidian;
    case Provider::custom:
        break;
    }
    return m_custom;
}

KeyStore& Settings::keys() const
{
    return m_keys ? *m_keys : KeyStore::shared();
}

template <typename Config> std::optional<Config> Settings::read() const
{
    constexpr Provider provider = Config::provider;
    const StoredValue<QByteArray>& stored = recordValue(provider);
    const QByteArray data = stored.get();
    if (data.isEmpty())
        return std::nullopt;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    Config record;
    try {
        // A null document means the parse itself failed, so the parser's text is reported; valid
        // JSON such as `[1]` gets the second message. Throwing sends both to the handler that also
        // takes failures from `fromJson`.
        if (!document.isObject()) {
            throw DecodeError(document.isNull() ? parseError.errorString()
                                                : QStringLiteral("The stored value is not a JSON object."));
        }
        record = Config::fromJson(document.object());
    } catch (const DecodeError& error) {
        qCCritical(lcIntegrationsSettings).noquote()
            << "Failed to decode config:" << id(provider) << "-" << error.userMessage();
        return std::nullopt;
    }

    // Secrets still inside the stored JSON leave it once the key store holds
    // them; until then they stay where they are.
    QJsonObject json = document.object();
    QHash<QString, QString> carried;
    for (const QString& name : Config::secretNames()) {
        // A secret found in the JSON wins over the key store's: `record` keeps it, and `json`
        // becomes the copy without it. One that is not in the JSON is filled in from the key
        // store.
        if (json.contains(name)) {
            carried.insert(name, record.secret(name));
            json.remove(name);
        } else {
            record.setSecret(name, secret(secretAccount(provider, name)));
        }
    }
    if (!carried.isEmpty()) {
        try {
            for (auto it = carried.cbegin(); it != carried.cend(); ++it) {
                if (!it.value().isEmpty()) {
                    const QString account = secretAccount(provider, it.key());
                    keys().write(account, it.value());
                    m_secrets.insert(account, it.value());
                }
            }
            // The stripped JSON replaces the stored one only after every non-empty secret has been
            // written. If the second of two writes throws, the stored JSON still holds both, and
            // the next read tries both again.
            stored.set(QJsonDocument(json).toJson(QJsonDocument::Compact));
        } catch (const KeyStore::Error&) {
            qCWarning(lcIntegrationsSettings).noquote()
                << "The secrets stored with" << id(provider) << "stay there until the key store takes them";
        }
    }
    return record;
}

template <typename Config> void Settings::write(Provider provider, const std::optional<Config>& value)
{
    // A cleared provider gets an empty text for each secret name, which makes `storeSecrets`
    // remove the item instead of writing one.
    QHash<QString, QString> secrets;
    for (const QString& name : Config::secretNames())
        secrets.insert(name, value ? value->secret(name) : QString());
    // If this throws, the stored record is untouched and neither the signal nor the usage event
    // goes out. In the other order, a record could be stored without its secrets.
    storeSecrets(provider, secrets);
    recordValue(provider).set(value ? QJsonDocument(value->toJson()).toJson(QJsonDocument::Compact) : QByteArray());
    Q_EMIT configurationChanged(provider);
    announce(provider, value && value->isConfigured());
}

QString Settings::secret(const QString& account) const
{
    const auto known = m_secrets.constFind(account);
    // A remembered empty text counts as known, so an account without an item is not asked for
    // again. A failed read is not remembered.
    if (known != m_secrets.cend())
        return *known;
    try {
        const QString value = keys().read(account).value_or(QString());
        m_secrets.insert(account, value);
        return value;
    } catch (const KeyStore::Error&) {
        // The store logged why; asked again at the next read.
        return {};
    }
}

void Settings::storeSecrets(Provider provider, const QHash<QString, QString>& secrets)
{
    QHash<QString, QString> done; // account -> what it held before
    try {
        for (auto it = secrets.cbegin(); it != secrets.cend(); ++it) {
            const QString account = secretAccount(provider, it.key());
            const QString previous = secret(account);
            if (it.value().isEmpty())
                keys().remove(account);
            else
                keys().write(account, it.value());
            // Entered only once the key store has accepted the change, so the handler undoes
            // finished changes and not the one that failed. With three secrets and a refusal at
            // the third, the first two are put back.
            done.insert(account, previous);
            m_secrets.insert(account, it.value());
        }
    } catch (const KeyStore::Error& error) {
        for (auto it = done.cbegin(); it != done.cend(); ++it) {
            try {
                if (it.value().isEmpty())
                    keys().remove(it.key());
                else
                    keys().write(it.key(), it.value());
                m_secrets.insert(it.key(), it.value());
            } catch (const KeyStore::Error&) {
                // After a failed restore the remembered value may not match the key store, so it
                // is dropped and the next `secret` call asks the store again.
                m_secrets.remove(it.key());
            }
        }
        throw SaveError(QStringLiteral("The %1 settings were not saved, because their secret could not be stored. %2")
                            .arg(displayName(provider), error.userMessage()));
    }
}

void Settings::announce(Provider provider, bool configured)
{
    Analytics::instance().track(QStringLiteral("App_Settings_Integrations_provider_changed"),
        {{QStringLiteral("provider"), id(provider)}, {QStringLiteral("configured"), boolText(configured)}});
}

// The template bodies are in this file, while the header's inline accessors call them from
// wherever they are used. Each record type therefore gets its instances here; without them, other
// files using the accessors could fail to link.
#define INTEGRATIONS_RECORD(Config)                                                                                     \
    template std::optional<Config> Settings::read<Config>() const;                                                     \
    template void Settings::write<Config>(Provider, const std::optional<Config>&);
INTEGRATIONS_RECORD(ZapierConfig)
INTEGRATIONS_RECORD(N8nConfig)
INTEGRATIONS_RECORD(MakeConfig)
INTEGRATIONS_RECORD(NotionConfig)
INTEGRATIONS_RECORD(ObsidianConfig)
INTEGRATIONS_RECORD(CustomConfig)
#undef INTEGRATIONS_RECORD

} // namespace Integrations
