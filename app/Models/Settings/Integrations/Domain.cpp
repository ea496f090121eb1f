/*
 * Turns the integration settings into JSON and back, gives enum values their ids and readable
 * names, and words the errors shown when a delivery fails. Credentials travel apart from the rest:
 * no toJson here writes one, and a caller moves them one at a time by name through secretNames,
 * secret and setSecret. The fromJson functions still accept credentials where the record has some.
 * A record that cannot be read throws DecodeError, so the caller gets a whole record or none. Code
 * that does not care about the provider goes through the visitors on AnyConfig.
 */
#include "Models/Settings/Integrations/Domain.h"

#include <QJsonValue>
#include <QLocale>

namespace Integrations {

namespace {

// These texts serve twice: as the JSON member fromJson looks up and as the name secret and
// setSecret compare with. Changing one means that values filed under the old name are no longer
// found.
const QString kMakeApiKey = QStringLiteral("apiKey");
const QString kIntegrationSecret = QStringLiteral("integrationSecret");
const QString kBasicPassword = QStringLiteral("basicPassword");
const QString kBearerToken = QStringLiteral("bearerToken");
// Belongs to the custom webhook and differs on purpose of lookup from the "apiKey" name above,
// which belongs to MakeConfig.
const QString kApiKeyValue = QStringLiteral("apiKeyValue");

// A required string member; anything else fails the whole record.
QString requiredString(const QJsonObject& json, const QString& name)
{
    const QJsonValue value = json.value(name);
    // A missing member reads as undefined, which is not a string either, so this one test covers
    // missing, null and wrong kind. An empty string passes; whether it is usable is a question for
    // isConfigured.
    if (!value.isString())
        throw DecodeError(QStringLiteral("The member \"%1\" is missing or not a string.").arg(name));
    return value.toString();
}

// Missing or null is no value; another kind fails the record.
std::optional<QString> optionalString(const QJsonObject& json, const QString& name)
{
    const QJsonValue value = json.value(name);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw DecodeError(QStringLiteral("The member \"%1\" is not a string.").arg(name));
    // An empty string comes back as a present value, distinct from the nullopt of a missing
    // member.
    return value.toString();
}

// Fails in two places: requiredString throws when the member is missing or not text, and this
// function throws when fromId finds no case for the text. With AuthType, "basic" gives
// AuthType::basic, while "digest" is the id of no case.
template <typename E> E requiredCase(const QJsonObject& json, const QString& name)
{
    const std::optional<E> value = fromId<E>(requiredString(json, name));
    if (!value)
        throw DecodeError(QStringLiteral("The member \"%1\" holds an unknown value.").arg(name));
    return *value;
}

} // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// may be kept. A new enumerator has to be added by hand: unlike the switches below, a list gives
// the compiler nothing to warn about.
template <> const QList<Provider>& allCases<Provider>()
{
    static const QList<Provider> cases{
        Provider::zapier, Provider::n8n, Provider::make, Provider::notion, Provider::obsidian, Provider::custom};
    return cases;
}

template <> const QList<TitleFormat>& allCases<TitleFormat>()
{
    static const QList<TitleFormat> cases{TitleFormat::displayedTitle, TitleFormat::datePrefix,
        TitleFormat::dateSuffix, TitleFormat::dateTimePrefix, TitleFormat::dateTimeSuffix};
    return cases;
}

template <> const QList<PayloadType>& allCases<PayloadType>()
{
    static const QList<PayloadType> cases{PayloadType::segments, PayloadType::fullTranscript};
    return cases;
}

template <> const QList<AuthType>& allCases<AuthType>()
{
    static const QList<AuthType> cases{AuthType::none, AuthType::basic, AuthType::bearerToken, AuthType::apiKey};
    return cases;
}

template <> const QList<ApiKeyLocation>& allCases<ApiKeyLocation>()
{
    static const QList<ApiKeyLocation> cases{ApiKeyLocation::header, ApiKeyLocation::queryParam};
    return cases;
}

// The switch has no default, so compilers that check enum switches can point out a missing
// enumerator.
QString id(Provider value)
{
    switch (value) {
    case Provider::zapier:
        return QStringLiteral("zapier");
    case Provider::n8n:
        return QStringLiteral("n8n");
    case Provider::make:
        return QStringLiteral("make");
    case Provider::notion:
        return QStringLiteral("notion");
    case Provider::obsidian:
        return QStringLiteral("obsidian");
    case Provider::custom:
        return QStringLiteral("custom");
    }
    // Reached just for a number that is no enumerator, such as one from a cast; the result is then
    // a null string.
    return {};
}

QString id(TitleFormat value)
{
    switch (value) {
    case TitleFormat::displayedTitle:
        return QStringLiteral("displayedTitle");
    case TitleFormat::datePrefix:
        return QStringLiteral("datePrefix");
    case TitleFormat::dateSuffix:
        return QStringLiteral("dateSuffix");
    case TitleFormat::dateTimePrefix:
        return QStringLiteral("dateTimePrefix");
    case TitleFormat::dateTimeSuffix:
        return QStringLiteral("dateTimeSuffix");
    }
    return {};
}

// Two-way choice: whatever is not fullTranscript becomes "segments". A third payload type needs
// its own branch, or it would be given the id of segments.
QString id(PayloadType value)
{
    return value == PayloadType::fullTranscript ? QStringLiteral("fullTranscript") : QStringLiteral("segments");
}

// CustomConfig::toJson stores these texts and fromJson reads them back, so changing one makes
// records already stored under the old text fail to decode.
QString id(AuthType value)
{
    switch (value) {
    case AuthType::none:
        return QStringLiteral("none");
    case AuthType::basic:
        return QStringLiteral("basic");
    case AuthType::bearerToken:
        return QStringLiteral("bearerToken");
    case AuthType::apiKey:
        return QStringLiteral("apiKey");
    }
    return {};
}

// Stored by CustomConfig as well. Anything but queryParam is written as "header", so a further
// location needs a branch here too.
QString id(ApiKeyLocation value)
{
    return value == ApiKeyLocation::queryParam ? QStringLiteral("queryParam") : QStringLiteral("header");
}

// Wording for people, as in the notConfigured message. It can differ from the id, "Make.com"
// against "make", so it does not serve as a key.
QString displayName(Provider provider)
{
    switch (provider) {
    case Provider::zapier:
        return QStringLiteral("Zapier");
    case Provider::n8n:
        return QStringLiteral("n8n");
    case Provider::make:
        return QStringLiteral("Make.com");
    case Provider::notion:
        return QStringLiteral("Notion");
    case Provider::obsidian:
        return QStringLiteral("Obsidian");
    case Provider::custom:
        return QStringLiteral("Custom Webhook");
    }
    return {};
}

// Because of the change to local time, a recording from 23:30 UTC carries the next day's date for
// a user two hours ahead of UTC. An invalid date formats as empty text, which leaves the separator
// beside the title.
QString format(TitleFormat format, const QString& title, const QDateTime& date)
{
    const QString separator = QStringLiteral(" - ");
    // The pattern holds digits only, so the locale changes nothing but the
    // calendar; the date is the user's local one.
    const QDateTime local = date.toLocalTime();
    switch (format) {
    case TitleFormat::displayedTitle:
        return title;
    case TitleFormat::datePrefix:
        return local.toString(QStringLiteral("yyyy-MM-dd")) + separator + title;
    case TitleFormat::dateSuffix:
        return title + separator + local.toString(QStringLiteral("yyyy-MM-dd"));
    case TitleFormat::dateTimePrefix:
        return local.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + separator + title;
    case TitleFormat::dateTimeSuffix:
        return title + separator + local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    return title;
}

// Whitespace alone counts as blank. The text itself is not changed, so surrounding spaces stay in
// what the caller holds.
bool isNonBlank(const QString& text)
{
    return !text.trimmed().isEmpty();
}

template <Provider P> QJsonObject PlainWebhookConfig<P>::toJson() const
{
    return {{QStringLiteral("webhookURL"), webhookURL}};
}

template <Provider P> PlainWebhookConfig<P> PlainWebhookConfig<P>::fromJson(const QJsonObject& json)
{
    return {requiredString(json, QStringLiteral("webhookURL"))};
}

// The member templates are defined in this source file, so other files can link against just the
// instantiations named here. Another provider that uses PlainWebhookConfig needs its own line, or
// the linker will not find toJson and fromJson.
template struct PlainWebhookConfig<Provider::zapier>;
template struct PlainWebhookConfig<Provider::n8n>;

QJsonObject MakeConfig::toJson() const
{
    // The API key is left out, so a record that goes through toJson and fromJson comes back
    // without it; the caller has to put it back with setSecret.
    return {{QStringLiteral("webhookURL"), webhookURL}};
}

MakeConfig MakeConfig::fromJson(const QJsonObject& json)
{
    // The values are matched to the fields by position, so this order must follow the declaration
    // of MakeConfig.
    return {requiredString(json, QStringLiteral("webhookURL")), optionalString(json, kMakeApiKey)};
}

QStringList MakeConfig::secretNames()
{
    return {kMakeApiKey};
}

QString MakeConfig::secret(const QString& name) const
{
    // An unset key and an unknown name both give an empty string; the caller cannot tell them
    // apart from the result.
    return name == kMakeApiKey ? apiKey.value_or(QString()) : QString();
}

void MakeConfig::setSecret(const QString& name, const QString& value)
{
    // An empty value clears the key, so after this call it is either absent or non-empty. Wrapping
    // the value in std::optional gives both branches of the conditional a common type.
    if (name == kMakeApiKey)
        apiKey = value.isEmpty() ? std::nullopt : std::optional(value);
}

QJsonObject NotionConfig::toJson() const
{
    QJsonObject json{{QStringLiteral("parentPageId"), parentPageId}};
    // Without a title the member is left out altogether, and fromJson reads the missing member as
    // no title again.
    if (parentPageTitle)
        json.insert(QStringLiteral("parentPageTitle"), *parentPageTitle);
    return json;
}

NotionConfig NotionConfig::fromJson(const QJsonObject& json)
{
    // Filled by position. The secret and the page id are both strings, so swapping them, here or
    // in the struct, would still compile and put each into the other's place.
    return {optionalString(json, kIntegrationSecret).value_or(QString()),
        requiredString(json, QStringLiteral("parentPageId")), optionalString(json, QStringLiteral("parentPageTitle"))};
}

QStringList NotionConfig::secretNames()
{
    return {kIntegrationSecret};
}

QString NotionConfig::secret(const QString& name) const
{
    return name == kIntegrationSecret ? integrationSecret : QString();
}

void NotionConfig::setSecret(const QString& name, const QString& value)
{
    // Stored as given, even when empty: this field is a plain string in which empty stands for no
    // secret, the same result fromJson gives for a missing member.
    if (name == kIntegrationSecret)
        integrationSecret = value;
}

QJsonObject ObsidianConfig::toJson() const
{
    return {{QStringLiteral("vault"), vault}, {QStringLiteral("folder"), folder}};
}

ObsidianConfig ObsidianConfig::fromJson(const QJsonObject& json)
{
    // Both members must be present, but either may be an empty string, since requiredString checks
    // the kind and not the content.
    return {requiredString(json, QStringLiteral("vault")), requiredString(json, QStringLiteral("folder"))};
}

QJsonObject CustomConfig::toJson() const
{
    // Written in full whatever the authType is, so the user name and header name survive a switch
    // to another kind of authentication. The three secrets are left out.
    return {
        {QStringLiteral("url"), url},
        {QStringLiteral("authType"), id(authType)},
        {QStringLiteral("basicUsername"), basicUsername},
        {QStringLiteral("apiKeyHeader"), apiKeyHeader},
        {QStringLiteral("apiKeyLocation"), id(apiKeyLocation)},
    };
}

CustomConfig CustomConfig::fromJson(const QJsonObject& json)
{
    CustomConfig config;
    config.url = requiredString(json, QStringLiteral("url"));
    config.authType = requiredCase<AuthType>(json, QStringLiteral("authType"));
    config.basicUsername = requiredString(json, QStringLiteral("basicUsername"));
    config.apiKeyHeader = requiredString(json, QStringLiteral("apiKeyHeader"));
    config.apiKeyLocation = requiredCase<ApiKeyLocation>(json, QStringLiteral("apiKeyLocation"));
    // Goes through setSecret by name, so a further secret needs no change here. A missing one
    // becomes empty, while one of the wrong kind throws; config is local, so nothing half-filled
    // gets out.
    for (const QString& name : secretNames())
        config.setSecret(name, optionalString(json, name).value_or(QString()));
    return config;
}

QStringList CustomConfig::secretNames()
{
    // Each name listed here needs a branch in both secret and setSecret; without one, reading
    // gives an empty string and writing has no effect.
    return {kBasicPassword, kBearerToken, kApiKeyValue};
}

QString CustomConfig::secret(const QString& name) const
{
    if (name == kBasicPassword)
        return basicPassword;
    if (name == kBearerToken)
        return bearerToken;
    if (name == kApiKeyValue)
        return apiKeyValue;
    return {};
}

void CustomConfig::setSecret(const QString& name, const QString& value)
{
    if (name == kBasicPassword)
        basicPassword = value;
    else if (name == kBearerToken)
        bearerToken = value;
    else if (name == kApiKeyValue)
        apiKeyValue = value;
}

Provider providerOf(const AnyConfig& config)
{
    // The visitor parameter is a const reference, and decay_t strips that to reach the record
    // type's static provider member. Each type in AnyConfig has to offer that member.
    return std::visit([](const auto& record) { return std::decay_t<decltype(record)>::provider; }, config);
}

bool isConfigured(const AnyConfig& config)
{
    return std::visit([](const auto& record) { return record.isConfigured(); }, config);
}

// A status of 0 stands for no status, which is how report() treats it. The last kind starts out
// equal to the kind itself, and maxRetriesReached replaces it afterwards.
IntegrationError::IntegrationError(Kind kind, QString message, int status)
    : Core::Error(std::move(message))
    , m_kind(kind)
    , m_status(status)
    , m_lastKind(kind)
{
}

IntegrationError IntegrationError::notConfigured(Provider provider)
{
    return {Kind::notConfigured, displayName(provider) + QStringLiteral(" is not configured.")};
}

IntegrationError IntegrationError::invalidURL(const QString& address)
{
    return {Kind::invalidURL, QStringLiteral("Invalid URL: ") + address};
}

IntegrationError IntegrationError::invalidHeader(const QString& name)
{
    // Line breaks and NULs are shown, not acted on.
    QString shown = name;
    // Each character becomes two visible ones: "ab" followed by CR and LF is shown as six
    // characters on one line. The order of the replacements does not matter, as none of them
    // inserts a character that another one looks for.
    shown.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    shown.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    shown.replace(QChar(u'\0'), QLatin1String("\\0"));
    return {Kind::invalidHeader, QStringLiteral("Invalid header: ") + shown};
}

IntegrationError IntegrationError::encodingFailed(const QString& description)
{
    return {Kind::encodingFailed, QStringLiteral("Failed to encode payload: ") + description};
}

IntegrationError IntegrationError::requestFailed(const QString& description)
{
    return {Kind::requestFailed, QStringLiteral("Request failed: ") + description};
}

IntegrationError IntegrationError::unexpectedStatusCode(int status, const std::optional<QString>& body)
{
    QString message = QStringLiteral("Received unexpected status: %1.").arg(status);
    // The body is appended after the number has been filled in, so a "%1" inside it stays as it
    // is. Status 404 with the body "Not found" gives two lines, the second being "Details: Not
    // found"; an absent or empty body leaves just the first.
    if (body && !body->isEmpty())
        message += QStringLiteral("\nDetails: ") + *body;
    return {Kind::unexpectedStatusCode, message, status};
}

IntegrationError IntegrationError::maxRetriesReached(const IntegrationError& last)
{
    IntegrationError error(
        Kind::maxRetriesReached, QStringLiteral("Maximum retries reached.\nLast error: ") + last.userMessage(),
        last.status());
    // The constructor has set this to maxRetriesReached, so the cause must be put in afterwards.
    // Together with the copied status it lets report() name what the last attempt ran into.
    error.m_lastKind = last.kind();
    return error;
}

IntegrationError IntegrationError::notionAPIError(const QString& message, int status)
{
    return {Kind::notionAPIError, QStringLiteral("Notion API error: ") + message, status};
}

IntegrationError IntegrationError::obsidianAPIError(const QString& message)
{
    return {Kind::obsidianAPIError, QStringLiteral("Could not write the Obsidian note: ") + message};
}

QString IntegrationError::report() const
{
    // Built from ids and numbers alone, without the message, which may contain an address or a
    // response body. A 503 gives "unexpectedStatusCode 503", and the same failure after the last
    // retry gives "maxRetriesReached (unexpectedStatusCode) 503".
    QString text = id(m_kind);
    if (m_kind == Kind::maxRetriesReached)
        text += QStringLiteral(" (%1)").arg(id(m_lastKind));
    if (m_status != 0)
        text += QStringLiteral(" %1").arg(m_status);
    return text;
}

// These texts make up report(), so renaming one changes what its readers see, though not the
// message shown to the user.
QString id(IntegrationError::Kind kind)
{
    using Kind = IntegrationError::Kind;
    switch (kind) {
    case Kind::notConfigured:
        return QStringLiteral("notConfigured");
    case Kind::invalidURL:
        return QStringLiteral("invalidURL");
    case Kind::invalidHeader:
        return QStringLiteral("invalidHeader");
    case Kind::encodingFailed:
        return QStringLiteral("encodingFailed");
    case Kind::requestFailed:
        return QStringLiteral("requestFailed");
    case Kind::unexpectedStatusCode:
        return QStringLiteral("unexpectedStatusCode");
    case Kind::maxRetriesReached:
        return QStringLiteral("maxRetriesReached");
    case Kind::notionAPIError:
        return QStringLiteral("notionAPIError");
    case Kind::obsidianAPIError:
        return QStringLiteral("obsidianAPIError");
    }
    return {};
}

} // namespace Integrations
