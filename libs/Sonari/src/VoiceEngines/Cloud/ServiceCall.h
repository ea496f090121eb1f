#pragma once

#include "VoiceEngines/Cloud/UploadBody.h"

#include "Sonari/CloudServiceSettings.h"
#include "Sonari/VoiceEngines/Errors.h"

#include "Brelin/HttpExchange.h"

#include "Core/Redact.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <stop_token>

namespace Sonari::VoiceEngines::Cloud {

// Thrown when the consumer cancelled; the run then ends without a word.
struct Cancelled { };

using Core::redactKey;

// The body as UTF-8 text, or nothing when it is not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray& bytes);

// The key as it is sent: trimmed; nothing when what is left is empty.
// Throws `Errors::apiKeyUnusable` for a key holding a space or a control
// character.
std::optional<QString> usableKey(const QString& key, const QString& serviceName);

// The requests of one run against one service: the address check, the
// User-Agent, the time limits, the answer limit, cancellation, and the
// failures as `Errors` whose texts never hold the key.
class ServiceCall {
public:
    using Header = Brelin::HttpExchange::Header;

    using TimeLimits = CloudServiceSettings::TimeLimits;

    ServiceCall(QString serviceName, QUrl baseAddress, QString key, TimeLimits limits, std::stop_token stop);

    const QString& serviceName() const { return m_serviceName; }
    const QString& key() const { return m_key; }
    const TimeLimits& timeLimits() const { return m_limits; }

    // The same service, key and address for clean-up after the run: no stop
    // reaches it, and it waits at most `longest` for each step.
    ServiceCall unstoppable(std::chrono::milliseconds longest) const;

    // Waits `duration`; throws `Cancelled` as soon as a stop is requested.
    void pause(std::chrono::milliseconds duration) const;

    // The base address followed by `path`, with `query` in its order.
    QUrl address(const QString& path, const QList<QPair<QString, QString>>& query = {}) const;

    // Sends a request and returns its answer whatever the status. Throws
    // `Errors` when no complete answer arrived, `Cancelled` when stopped.
    Brelin::HttpExchange::Answer send(const QByteArray& method, const QUrl& address, QList<Header> headers,
        const QList<UploadBody::Piece>& body) const;

    // As `send`, then the body of a 200 answer; any other status throws
    // `Errors::apiRequestFailed` with the body as text cut to 512 bytes.
    QByteArray post(const QUrl& address, QList<Header> headers, const QList<UploadBody::Piece>& body) const;

    // The error for an answer whose status is not the one wanted.
    Errors statusFailure(const Brelin::HttpExchange::Answer& answer) const;

    QString redact(const QString& text) const { return redactKey(text, m_key); }

private:
    QString m_serviceName;
    QUrl m_baseAddress;
    QString m_key;
    TimeLimits m_limits;
    std::stop_token m_stop;
};

} // namespace Sonari::VoiceEngines::Cloud
