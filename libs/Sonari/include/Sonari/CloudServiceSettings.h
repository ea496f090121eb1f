#pragma once

#include <QString>
#include <QUrl>

#include <chrono>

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

    // The longest a request may go without any data moving (60 s unless
    // set; tests shorten it).
    static void setIdleTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds idleTimeout();
};

} // namespace Sonari
