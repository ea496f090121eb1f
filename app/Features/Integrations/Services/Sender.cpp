#include "Features/Integrations/Services/Sender.h"
#include "Features/Integrations/Services/SenderSupport.h"

#include "Models/Export/ExportFileName.h"
#include "Utilities/URL/URL.h"

#include <QBuffer>
#include <QHostInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <condition_variable>
#include <mutex>

Q_LOGGING_CATEGORY(lcIntegrationsSender, "orvanta.Integrations.Sender")

namespace Integrations {

namespace {

using Brelin::HttpExchange;

bool waitUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

bool breaksHeader(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(u'\0'));
}

bool isRetryable(int status)
{
    return status == 408 || status == 429 || status >= 500;
}

// A name that only a local resolver answers (mDNS, a home router, a
// company's internal zone); a public name does not qualify even when it
// points at a private address, since that can change behind the user's back.
bool isLocalName(const QString& host)
{
    const QString name = host.toLower();
    if (name.isEmpty() || name.contains(u':') || !QHostAddress(name).isNull())
        return false;
    if (!name.contains(u'.'))
        return true;
    for (const char16_t* suffix : {u".local", u".lan", u".home.arpa", u".internal"}) {
        const QStringView tail(suffix);
        if (name.endsWith(tail) && name.size() > tail.size())
            return true;
    }
    return false;
}

bool isOwnNetworkHost(const QString& host)
{
    const QHostAddress literal(host);
    return literal.isNull() ? isLocalName(host) : isPrivateNetworkAddress(literal);
}

QList<QHostAddress> resolveWithSystem(const QString& host)
{
    const QHostInfo info = QHostInfo::fromName(host);
    return info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>{};
}

QString hostOf(const QUrl& url)
{
    return url.host().isEmpty() ? QStringLiteral("unknown") : url.host();
}

} // namespace

bool isHeaderName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool alphanumeric = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (!alphanumeric && !QStringView(u"!#$%&'*+-.^_`|~").contains(c))
            return false;
    }
    return true;
}

bool isPrivateNetworkAddress(const QHostAddress& address)
{
    if (address.isLoopback())
        return true;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    const QHostAddress plain = mapped ? QHostAddress(v4) : address;
    static const QList<std::pair<QHostAddress, int>> networks{
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("169.254.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("fc00::/7")),
        QHostAddress::parseSubnet(QStringLiteral("fe80::/10")),
    };
    for (const auto& network : networks) {
        if (plain.isInSubnet(network))
            return true;
    }
    return false;
}

bool isReachableAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == u"https"
            || (scheme == u"http" && (URL::isLoopbackHost(url.host()) || isOwnNetworkHost(url.host()))));
}

bool isPlainHttpOnOwnNetwork(const QUrl& url)
{
    return isReachableAddress(url) && url.scheme().compare(u"http", Qt::CaseInsensitive) == 0
        && !URL::isLoopbackHost(url.host());
}

QString answerText(const QByteArray& body, const QString& undecodable)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return undecodable;
    return ExportFiles::cutToBytes(text, Sender::maxDetailBytes);
}

QUrl reachableAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!isReachableAddress(url))
        throw IntegrationError::invalidURL(text);
    return url;
}

Sender::Sender()
    : Sender(Options{})
{
}

Sender::Sender(Options options)
    : m_options(std::move(options))
{
    if (!m_options.wait)
        m_options.wait = waitUnlessStopped;
    if (!m_options.resolve)
        m_options.resolve = resolveWithSystem;
}

void Sender::pinToOwnNetwork(QUrl& url, QList<HttpExchange::Header>& headers) const
{
    if (!isPlainHttpOnOwnNetwork(url) || !QHostAddress(url.host()).isNull())
        return;
    const QList<QHostAddress> addresses = m_options.resolve(url.host());
    const bool own = !addresses.isEmpty()
        && std::all_of(addresses.begin(), addresses.end(), [](const QHostAddress& a) { return isPrivateNetworkAddress(a); });
    if (!own) {
        qCWarning(lcIntegrationsSender, "Refused plain http to %s: not only on a private network",
            qUtf8Printable(url.host()));
        throw IntegrationError::requestFailed(
            QStringLiteral("%1 is not on your own network. Plain http:// goes only to this computer or your own "
                           "network; use its https:// address.")
                .arg(url.host()));
    }
    // The request goes to the address checked, so a second lookup cannot
    // lead it elsewhere; the receiver still sees the name it was given.
    headers.append({"Host", (url.port() < 0 ? url.host() : url.host() + u':' + QString::number(url.port())).toUtf8()});
    url.setHost(addresses.first().toString());
}

void Sender::pause(std::chrono::milliseconds duration, std::stop_token stop) const
{
    if (!m_options.wait(duration, stop) || stop.stop_requested())
        throw Core::CancelledError();
}

HttpExchange::Answer Sender::exchange(const QUrl& url, const QByteArray& method,
    QList<HttpExchange::Header> headers, const QByteArray& body, std::stop_token stop) const
{
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    HttpExchange::Request request;
    request.url = url;
    request.method = method;
    request.headers = std::move(headers);
    request.body = &buffer;
    request.idleTimeout = m_options.idleTimeout;
    request.headTimeout = m_options.idleTimeout;
    request.deadline = m_options.deadline;
    request.maxAnswerBytes = maxAnswerBytes;
    try {
        return HttpExchange::run(request, stop);
    } catch (const HttpExchange::Failure& failure) {
        if (failure.kind() == HttpExchange::Failure::Kind::cancelled)
            throw Core::CancelledError();
        throw;
    }
}

QByteArray Sender::sendWebhook(
    const QString& payload, const QString& address, const WebhookAuth& auth, std::stop_token stop) const
{
    QUrl url = reachableAddress(address);
    QList<HttpExchange::Header> headers{{"Content-Type", "application/json"}};
    const auto header = [&headers](const QString& name, const QString& value) {
        if (!isHeaderName(name))
            throw IntegrationError::invalidHeader(name);
        if (breaksHeader(value))
            throw IntegrationError::invalidHeader(name);
        headers.append({name.toLatin1(), value.toUtf8()});
    };
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, WebhookAuth::Basic>) {
                header(QStringLiteral("Authorization"),
                    QStringLiteral("Basic ")
                        + QString::fromLatin1((kind.username + u':' + kind.password).toUtf8().toBase64()));
            } else if constexpr (std::is_same_v<Kind, WebhookAuth::BearerToken>) {
                header(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + kind.token);
            } else if constexpr (std::is_same_v<Kind, WebhookAuth::ApiKey>) {
                if (kind.location == ApiKeyLocation::header) {
                    header(kind.headerName, kind.keyValue);
                } else {
                    if (kind.headerName.isEmpty() || breaksHeader(kind.headerName) || breaksHeader(kind.keyValue))
                        throw IntegrationError::invalidHeader(kind.headerName);
                    // Appended after the address's own query items, every
                    // delimiter of the key encoded.
                    QString query = url.query(QUrl::FullyEncoded);
                    if (!query.isEmpty())
                        query += u'&';
                    query += QString::fromLatin1(QUrl::toPercentEncoding(kind.headerName) + '='
                        + QUrl::toPercentEncoding(kind.keyValue));
                    url.setQuery(query, QUrl::StrictMode);
                }
            }
        },
        auth.value);

    const QString host = hostOf(url);
    pinToOwnNetwork(url, headers);
    const QByteArray body = payload.toUtf8();
    std::optional<IntegrationError> last;
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        qCDebug(lcIntegrationsSender, "Attempt %d of %d to send to %s", attempt, maxAttempts, qUtf8Printable(host));
        try {
            const HttpExchange::Answer answer = exchange(url, "POST", headers, body, stop);
            qCDebug(lcIntegrationsSender, "Response status: %d", answer.status);
            if (answer.status >= 200 && answer.status <= 299) {
                qCInfo(lcIntegrationsSender, "Successfully sent to %s", qUtf8Printable(host));
                return answer.body;
            }
            last = IntegrationError::unexpectedStatusCode(
                answer.status, answerText(answer.body, QStringLiteral("Could not decode response")));
            if (!isRetryable(answer.status)) {
                qCWarning(lcIntegrationsSender, "Sending to %s failed: %s", qUtf8Printable(host),
                    qUtf8Printable(last->report()));
                throw *last;
            }
        } catch (const HttpExchange::Failure& failure) {
            last = IntegrationError::requestFailed(failure.userMessage());
            // An answer too large is no passing trouble, and a receiver that
            // used up the whole deadline would only use it up again.
            if (failure.kind() == HttpExchange::Failure::Kind::answerTooLarge
                || failure.kind() == HttpExchange::Failure::Kind::pastDeadline)
                throw *last;
        }
        qCDebug(lcIntegrationsSender, "Attempt %d failed: %s", attempt, qUtf8Printable(last->report()));
        if (attempt < maxAttempts) {
            const auto jitter = std::chrono::milliseconds(QRandomGenerator::global()->bounded(101));
            pause(std::chrono::milliseconds(1000) + jitter, stop);
        }
    }
    qCWarning(lcIntegrationsSender, "All %d attempts failed for %s", maxAttempts, qUtf8Printable(host));
    throw IntegrationError::maxRetriesReached(*last);
}

} // namespace Integrations
