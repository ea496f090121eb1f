#pragma once

#include "Models/Settings/Integrations/Domain.h"
#include "Services/Webhooks/Segment.h"

#include "Brelin/HttpExchange.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <stop_token>
#include <variant>

namespace Integrations {

// How one webhook request authenticates.
struct WebhookAuth {
    struct None { };
    struct Basic {
        QString username;
        QString password;
    };
    struct BearerToken {
        QString token;
    };
    struct ApiKey {
        QString headerName;
        QString keyValue;
        ApiKeyLocation location = ApiKeyLocation::header;
    };
    std::variant<None, Basic, BearerToken, ApiKey> value;
};

// Performs every request of the integrations: webhooks, Notion pages and
// Obsidian notes. Its operations run on the calling thread, which must be a
// worker (requests spin a local event loop), and end early, throwing
// `Core::CancelledError`, once `stop` is requested. Every other failure is an
// `IntegrationError`.
//
// Only https addresses, and http ones on this machine or the user's own
// network, are reached: a literal private address (RFC 1918, link-local,
// unique-local IPv6) or a local name (one label, .local, .lan, .home.arpa,
// .internal) that resolves to such addresses only; redirects are never
// followed; answers are held to
// 1 MiB and quoted in messages to 512 bytes. Log lines name hosts, kinds and
// statuses, never bodies, addresses, titles or keys.
class Sender {
public:
    // Waits `duration` unless `stop` is requested first; answers whether the
    // whole wait passed.
    using Wait = std::function<bool(std::chrono::milliseconds duration, std::stop_token stop)>;
    // The addresses a host name stands for; none when it does not resolve.
    using Resolve = std::function<QList<QHostAddress>(const QString& host)>;

    struct Options {
        // The longest time without any data moving in a request.
        std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
        // The pauses between attempts; a real wait when empty.
        Wait wait;
        // The longest one request may take, however steadily data moves,
        // so a receiver that drips its answer cannot hold a send for ever.
        std::chrono::milliseconds deadline = std::chrono::minutes(2);
        // How a local name is looked up before plain http goes to it; the
        // system's resolver when empty.
        Resolve resolve;
    };

    static constexpr int maxAttempts = 2;
    static constexpr qint64 maxAnswerBytes = 1024 * 1024;
    static constexpr qsizetype maxDetailBytes = 512;
    // Notion's limits on one request.
    static constexpr int notionBlocksPerRequest = 100;
    static constexpr qsizetype notionMaxRequestBytes = 500 * 1000;
    static constexpr qsizetype notionMaxTextLength = 2000;
    static constexpr int notionMaxTextItems = 100;
    static constexpr int notionMaxRateLimitWaits = 3;
    static constexpr std::chrono::seconds notionLongestRateLimitWait{30};

    Sender();
    explicit Sender(Options options);

    // Posts `payload` to `address` with `auth`; two attempts, 1.0 to 1.1 s
    // apart, when the first meets no answer, a time-out, 408, 429 or 5xx
    // (never after an answer too large or a request past the deadline).
    // Answers the successful answer's body.
    QByteArray sendWebhook(
        const QString& payload, const QString& address, const WebhookAuth& auth, std::stop_token stop = {}) const;

    // The pages `secret` reaches, as the search lists them (at most 100).
    QList<NotionPage> fetchNotionPages(const QString& secret, const QUrl& base, std::stop_token stop = {}) const;
    // A page of paragraphs of `content` under the configured parent page.
    void sendToNotion(const QString& title, const QString& content, const NotionConfig& config, const QUrl& base,
        std::stop_token stop = {}) const;
    // A page of one paragraph per segment, a bold clock stamp and the text;
    // a text beyond one paragraph's items goes on in the next paragraphs.
    void sendToNotionWithSegments(const QString& title, const QList<Webhooks::DTO::Segment>& segments,
        const NotionConfig& config, const QUrl& base, std::stop_token stop = {}) const;

    // Writes `content` as a new note named after `title` in the configured
    // folder of the vault; never replaces a note. `now` names untitled notes.
    // Answers the note's path.
    QString sendToObsidian(
        const QString& title, const QString& content, const ObsidianConfig& config, const QDateTime& now) const;
    // Whether a note could be written there: writes and removes a hidden file
    // in the vault, leaving it as it was.
    void testObsidian(const ObsidianConfig& config) const;

    // Waits `duration` as between attempts; throws `Core::CancelledError`
    // once `stop` is requested.
    void pause(std::chrono::milliseconds duration, std::stop_token stop) const;

    // The request bodies, for tests that compare them with Notion's reference.
    static QJsonObject notionSearchBody();
    static QJsonArray notionSegmentBlocks(const QList<Webhooks::DTO::Segment>& segments);
    static QJsonArray notionTextBlocks(const QString& content);
    // `text` cut into pieces of at most `maxLength` UTF-16 units, never
    // inside a user-perceived character; one empty piece for an empty text.
    static QStringList splitContentIntoChunks(const QString& text, qsizetype maxLength);

private:
    // The answer to one request made once, whatever its status; throws
    // `Brelin::HttpExchange::Failure`, or `Core::CancelledError` when stopped.
    Brelin::HttpExchange::Answer exchange(const QUrl& url, const QByteArray& method,
        QList<Brelin::HttpExchange::Header> headers, const QByteArray& body, std::stop_token stop) const;
    // A Notion request, waiting out the service's rate limit.
    Brelin::HttpExchange::Answer notionRequest(const QByteArray& method, const QUrl& base, const QString& path,
        const QJsonObject& body, const QString& secret, std::stop_token stop) const;
    // Creates the page with as many of `blocks` as one request takes and
    // appends the rest in order.
    void createNotionPage(const QString& title, const QJsonArray& blocks, const NotionConfig& config,
        const QUrl& base, std::stop_token stop) const;
    // Refuses plain http to a local name unless every address it resolves
    // to is a private one; then points `url` at the first of them and names
    // the host in `headers`.
    void pinToOwnNetwork(QUrl& url, QList<Brelin::HttpExchange::Header>& headers) const;

    Options m_options;
};

// The address of a webhook or service, when it is one the sender reaches;
// otherwise `IntegrationError::invalidURL`.
QUrl reachableAddress(const QString& text);

} // namespace Integrations
