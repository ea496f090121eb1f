#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace Sonari {

// Where the cloud speech services are reached, handed over by the
// application at start-up and whenever its settings change. An engine takes
// the values current when it is made and keeps them for its life.
class CloudServiceSettings {
public:
    enum class Service { deepgram, elevenLabs, gemini, groq, openAI };

    // "https://api.deepgram.com" and the like.
    static QUrl defaultBaseAddress(Service service);
    // The application's setting for the service's base address:
    // "models.deepgram.baseURL" and the like.
    static QString baseAddressKey(Service service);

    // An empty address restores the default. The address is taken as given;
    // an engine refuses, before connecting, one that is neither https nor
    // http to this computer.
    static void setBaseAddress(Service service, const QUrl& address);
    static QUrl baseAddress(Service service);
    // Whether requests carrying a key may go to `address`: https anywhere,
    // http only to this computer (127.0.0.1, ::1, localhost).
    static bool isAllowedAddress(const QUrl& address);
    // What the user is told when `address` is refused.
    static QString refusedAddressText(const QString& serviceName, const QUrl& address);

    // How long a request to a service may take.
    struct TimeLimits {
        // Nothing moving while the audio goes out or while the answer comes
        // in.
        std::chrono::milliseconds idle = std::chrono::seconds(60);
        // From the end of the upload to the answer's first byte, while the
        // service works on the audio.
        std::chrono::milliseconds headWait = std::chrono::minutes(10);
        // The whole request may take this, plus the upload's time at
        // `slowestRate`.
        std::chrono::milliseconds allowance = std::chrono::minutes(15);
        // Bytes a second: the slowest upload still waited for.
        qint64 slowestRate = 32 * 1024;

        // The longest one request carrying `uploadBytes` may take.
        std::chrono::milliseconds deadline(qint64 uploadBytes) const;
    };
    // What each service is given: the slower a service works on the audio,
    // the longer.
    static TimeLimits defaultTimeLimits(Service service);
    // The same limits for every service (tests shorten them); none restores
    // each service's own.
    static void setTimeLimits(std::optional<TimeLimits> limits);
    static TimeLimits timeLimits(Service service);
};

} // namespace Sonari
