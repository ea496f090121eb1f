/*
 * Carries out the HTTP requests of one run and turns what goes wrong into `Errors` or `Cancelled`.
 * post() goes through send(), which checks the address, wraps the pieces in an UploadBody and
 * hands the request to HttpExchange together with the stop token. send() returns an answer of any
 * status; post() accepts only 200 and passes the rest to statusFailure(). The object does not
 * change after construction, and unstoppable() makes a second one instead of altering the first.
 */
#include "VoiceEngines/Cloud/ServiceCall.h"

#include "Sonari/VoiceEngines/Errors.h"

#include <QLocale>
#include <QStringDecoder>
#include <QUrlQuery>

#include <condition_variable>
#include <mutex>

#ifndef ORVANTA_VERSION
// Lets the file compile when the build does not define a version.
#define ORVANTA_VERSION "0"
#endif

namespace Sonari::VoiceEngines::Cloud {

namespace {

constexpr qsizetype maxMessageBytes = 512;

// At most `maxBytes` of UTF-8, never cutting a character in two.
QString cutToBytes(const QString& text, qsizetype maxBytes)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= maxBytes)
        return text;
    qsizetype end = maxBytes;
    // Looks at the first byte to be cut off: while it continues a character, the cut moves back to
    // that character's start. With a limit of 512 and a three-byte character at bytes 511 to 513,
    // the cut moves to 511 and the whole character goes.
    while (end > 0 && (uchar(utf8[end]) & 0xc0) == 0x80)
        --end;
    return QString::fromUtf8(utf8.left(end));
}

QString durationText(std::chrono::milliseconds span)
{
    const qint64 millis = span.count();
    // Whole minutes are shown as such and the rest in seconds: 120000 gives "2 min", 90000 "90 s"
    // and 1500 "1.5 s".
    if (millis >= 60'000 && millis % 60'000 == 0)
        return QStringLiteral("%1 min").arg(millis / 60'000);
    return QStringLiteral("%1 s").arg(double(millis) / 1000.0);
}

QString sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    // Stateless makes a character cut off at the end of the bytes an error; otherwise the decoder
    // would wait for the rest of it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Asked only after the result has become a QString, because that conversion does the decoding.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> usableKey(const QString& key, const QString& serviceName)
{
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    for (const QChar c : trimmed) {
        // Only spaces inside the key get here: " abc " is accepted as "abc", while "ab c" throws.
        if (c.isSpace() || c.category() == QChar::Other_Control)
            throw Errors::apiKeyUnusable(serviceName);
    }
    return trimmed;
}

ServiceCall::ServiceCall(QString serviceName, QUrl baseAddress, QString key, TimeLimits limits, std::stop_token stop)
    : m_serviceName(std::move(serviceName))
    , m_baseAddress(std::move(baseAddress))
    , m_key(std::move(key))
    , m_limits(limits)
    , m_stop(std::move(stop))
{
}

ServiceCall ServiceCall::unstoppable(std::chrono::milliseconds longest) const
{
    TimeLimits limits = m_limits;
    // The smaller value wins, so a limit that is already shorter than `longest` stays.
    limits.idle = std::min(limits.idle, longest);
    limits.headWait = std::min(limits.headWait, longest);
    limits.allowance = std::min(limits.allowance, longest);
    return ServiceCall(m_serviceName, m_baseAddress, m_key, limits, {});
}

void ServiceCall::pause(std::chrono::milliseconds duration) const
{
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // The condition is never true, so a stray wake-up does not end the wait; only the time or a
    // stop does. The mutex is there because the wait needs one, and guards nothing.
    woken.wait_for(lock, m_stop, duration, [] { return false; });
    // The wait returns false in both cases, so the token has to tell a stop from time that ran
    // out.
    if (m_stop.stop_requested())
        throw Cancelled{};
}

QUrl ServiceCall::address(const QString& path, const QList<QPair<QString, QString>>& query) const
{
    QUrl url = m_baseAddress;
    QString base = url.path();
    // Avoids a double slash: "/v1/" and "/models" give "/v1/models". `path` has to bring its own
    // leading slash.
    while (base.endsWith(u'/'))
        base.chop(1);
    url.setPath(base + path);
    if (query.isEmpty()) {
        // Also removes a query that the base address itself may have.
        url.setQuery(QString());
    } else {
        QUrlQuery items;
        items.setQueryItems(query);
        url.setQuery(items);
    }
    return url;
}

Brelin::HttpExchange::Answer ServiceCall::send(
    const QByteArray& method, const QUrl& address, QList<Header> headers, const QList<UploadBody::Piece>& body) const
{
    // Checked for every request before anything is sent, since the caller passes the full address.
    if (!CloudServiceSettings::isAllowedAddress(address)) {
        throw Errors::internalEngineError(CloudServiceSettings::refusedAddressText(m_serviceName, address));
    }
    headers.append({QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Orvanta/" ORVANTA_VERSION)});

    // Must outlive the request, which holds only a pointer to it, and is read again below for its
    // size and error text.
    UploadBody device(body);
    Brelin::HttpExchange::Request request;
    request.url = address;
    request.method = method;
    request.headers = std::move(headers);
    request.idleTimeout = m_limits.idle;
    request.headTimeout = m_limits.headWait;
    request.deadline = m_limits.deadline(device.size());
    if (!body.isEmpty()) {
        device.open(QIODevice::ReadOnly);
        request.body = &device;
    }
    try {
        return Brelin::HttpExchange::run(request, m_stop);
    } catch (const Brelin::HttpExchange::Failure& failure) {
        using Kind = Brelin::HttpExchange::Failure::Kind;
        switch (failure.kind()) {
        case Kind::cancelled:
            throw Cancelled{};
        case Kind::timedOut:
            // These failures carry status 0, where statusFailure() passes on the status the
            // service sent.
            throw Errors::apiRequestFailed(m_serviceName, 0,
                QStringLiteral("nothing moved for %1 while %2.")
                    .arg(durationText(m_limits.idle),
                        failure.stalledWhileSending() ? QStringLiteral("the audio was sent")
                                                      : QStringLiteral("its answer was awaited")));
        case Kind::noHead:
            throw Errors::apiRequestFailed(m_serviceName, 0,
                QStringLiteral("it received the audio but gave no answer within %1.").arg(durationText(m_limits.headWait)));
        case Kind::pastDeadline:
            throw Errors::apiRequestFailed(m_serviceName, 0,
                QStringLiteral("the request did not end within %1, the longest allowed for an upload of %2.")
                    .arg(durationText(m_limits.deadline(device.size())), sizeText(device.size())));
        case Kind::answerTooLarge:
            throw Errors::internalEngineError(
                QStringLiteral("%1 sent an answer too large to read (%2) Try again later.")
                    .arg(m_serviceName, failure.userMessage()));
        case Kind::notSent:
        case Kind::noAnswer:
            break;
        }
        // The device's own failure (a file that could not be read) says more
        // than the transport's.
        const QString reason = device.hasFailed() ? device.errorString() : failure.userMessage();
        throw Errors::apiRequestFailed(m_serviceName, 0, redact(reason));
    }
}

QByteArray ServiceCall::post(const QUrl& address, QList<Header> headers, const QList<UploadBody::Piece>& body) const
{
    Brelin::HttpExchange::Answer answer = send(QByteArrayLiteral("POST"), address, std::move(headers), body);
    // Other success codes, such as 201 or 204, count as failures too.
    if (answer.status != 200)
        throw statusFailure(answer);
    // A member is not moved on return by itself; without the move the body would be copied.
    return std::move(answer.body);
}

Errors ServiceCall::statusFailure(const Brelin::HttpExchange::Answer& answer) const
{
    const std::optional<QString> text = strictUtf8(answer.body);
    // The key is removed before the cut. The other way round, a key lying across the limit would
    // leave a part that no longer matches it.
    const QString message = text ? cutToBytes(redact(*text), maxMessageBytes) : QStringLiteral("Unknown error");
    return Errors::apiRequestFailed(m_serviceName, answer.status, message);
}

} // namespace Sonari::VoiceEngines::Cloud
