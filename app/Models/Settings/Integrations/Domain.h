#pragma once

#include "Core/Error.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace Integrations {

// The places a finished transcript can be sent to, in the order every list
// of them keeps.
enum class Provider { zapier, n8n, make, notion, obsidian, custom };

// How the title sent is built from the job's displayed title and the date.
enum class TitleFormat { displayedTitle, datePrefix, dateSuffix, dateTimePrefix, dateTimeSuffix };

// What a webhook carries: the timed segments or the plain text.
enum class PayloadType { segments, fullTranscript };

// How a custom webhook authenticates.
enum class AuthType { none, basic, bearerToken, apiKey };

// Where an API key goes.
enum class ApiKeyLocation { header, queryParam };

// Every case, in declaration order.
template <typename E> const QList<E>& allCases();

// The identifier string: the value's identity, its JSON form and what usage
// signals carry.
QString id(Provider value);
QString id(TitleFormat value);
QString id(PayloadType value);
QString id(AuthType value);
QString id(ApiKeyLocation value);

// The case whose identifier is exactly `text`; nothing for any other text.
template <typename E> std::optional<E> fromId(QStringView text)
{
    for (const E value : allCases<E>()) {
        if (id(value) == text)
            return value;
    }
    return std::nullopt;
}

QString displayName(Provider provider);

// The title to send; the date is formatted in the local time zone.
QString format(TitleFormat format, const QString& title, const QDateTime& date);

// Not empty once white space and line breaks are taken off both ends.
bool isNonBlank(const QString& text);

// A stored record that cannot be read back.
class DecodeError : public Core::Error {
public:
    using Core::Error::Error;
};

// The configuration records. Each encodes to a JSON object of its non-secret
// members and decodes from one; secrets (listed by `secretNames`) are only
// read from JSON, where older stored records may still carry them, and live
// in the key store otherwise.

template <Provider P> struct PlainWebhookConfig {
    static constexpr Provider provider = P;
    QString webhookURL;

    bool isConfigured() const { return isNonBlank(webhookURL); }
    QJsonObject toJson() const;
    // Throws `DecodeError`.
    static PlainWebhookConfig fromJson(const QJsonObject& json);
    static QStringList secretNames() { return {}; }
    QString secret(const QString&) const { return {}; }
    void setSecret(const QString&, const QString&) { }
    friend bool operator==(const PlainWebhookConfig&, const PlainWebhookConfig&) = default;
};

using ZapierConfig = PlainWebhookConfig<Provider::zapier>;
using N8nConfig = PlainWebhookConfig<Provider::n8n>;

struct MakeConfig {
    static constexpr Provider provider = Provider::make;
    QString webhookURL;
    std::optional<QString> apiKey; // secret

    bool isConfigured() const { return isNonBlank(webhookURL); }
    QJsonObject toJson() const;
    static MakeConfig fromJson(const QJsonObject& json);
    static QStringList secretNames();
    QString secret(const QString& name) const;
    void setSecret(const QString& name, const QString& value);
    friend bool operator==(const MakeConfig&, const MakeConfig&) = default;
};

struct NotionConfig {
    static constexpr Provider provider = Provider::notion;
    QString integrationSecret; // secret
    QString parentPageId;
    std::optional<QString> parentPageTitle;

    bool isConfigured() const { return isNonBlank(integrationSecret) && isNonBlank(parentPageId); }
    QJsonObject toJson() const;
    static NotionConfig fromJson(const QJsonObject& json);
    static QStringList secretNames();
    QString secret(const QString& name) const;
    void setSecret(const QString& name, const QString& value);
    friend bool operator==(const NotionConfig&, const NotionConfig&) = default;
};

// Notes are Markdown files written straight into a vault folder the user
// picked; `folder` is the folder inside the vault that receives them.
struct ObsidianConfig {
    static constexpr Provider provider = Provider::obsidian;
    QString vault;
    QString folder;

    bool isConfigured() const { return isNonBlank(vault); }
    QJsonObject toJson() const;
    static ObsidianConfig fromJson(const QJsonObject& json);
    static QStringList secretNames() { return {}; }
    QString secret(const QString&) const { return {}; }
    void setSecret(const QString&, const QString&) { }
    friend bool operator==(const ObsidianConfig&, const ObsidianConfig&) = default;
};

struct CustomConfig {
    static constexpr Provider provider = Provider::custom;
    QString url;
    AuthType authType = AuthType::none;
    QString basicUsername;
    QString basicPassword; // secret
    QString bearerToken; // secret
    QString apiKeyHeader;
    QString apiKeyValue; // secret
    ApiKeyLocation apiKeyLocation = ApiKeyLocation::header;

    bool isConfigured() const { return isNonBlank(url); }
    QJsonObject toJson() const;
    static CustomConfig fromJson(const QJsonObject& json);
    static QStringList secretNames();
    QString secret(const QString& name) const;
    void setSecret(const QString& name, const QString& value);
    friend bool operator==(const CustomConfig&, const CustomConfig&) = default;
};

// One provider's record, whichever it is.
using AnyConfig = std::variant<ZapierConfig, N8nConfig, MakeConfig, NotionConfig, ObsidianConfig, CustomConfig>;

Provider providerOf(const AnyConfig& config);
bool isConfigured(const AnyConfig& config);

// A page the Notion search offered as parent page.
struct NotionPage {
    QString id;
    QString title;
    friend bool operator==(const NotionPage&, const NotionPage&) = default;
};

// The one error of the integrations. Its message is what the user reads;
// `report` is what logs and usage reports may carry: the kind and the
// status, never a body, an address, a title or a key.
class IntegrationError : public Core::Error {
public:
    enum class Kind {
        notConfigured,
        invalidURL,
        invalidHeader,
        encodingFailed,
        requestFailed,
        unexpectedStatusCode,
        maxRetriesReached,
        notionAPIError,
        obsidianAPIError,
    };

    static IntegrationError notConfigured(Provider provider);
    static IntegrationError invalidURL(const QString& address);
    static IntegrationError invalidHeader(const QString& name);
    static IntegrationError encodingFailed(const QString& description);
    static IntegrationError requestFailed(const QString& description);
    // `body` is left out of the message when absent or empty.
    static IntegrationError unexpectedStatusCode(int status, const std::optional<QString>& body);
    static IntegrationError maxRetriesReached(const IntegrationError& last);
    static IntegrationError notionAPIError(const QString& message, int status = 0);
    static IntegrationError obsidianAPIError(const QString& message);

    Kind kind() const { return m_kind; }
    // The HTTP status behind the error (of the last attempt), or 0.
    int status() const { return m_status; }
    // For `maxRetriesReached`: the kind of the last attempt's error.
    Kind lastKind() const { return m_lastKind; }
    // Safe to log and report.
    QString report() const;

private:
    IntegrationError(Kind kind, QString message, int status = 0);

    Kind m_kind;
    int m_status;
    Kind m_lastKind;
};

QString id(IntegrationError::Kind kind);

} // namespace Integrations
