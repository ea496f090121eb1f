#include "Sonari/CloudServiceSettings.h"

#include <array>
#include <mutex>

namespace Sonari {

namespace {

struct Values {
    std::mutex mutex;
    std::array<QUrl, 5> addresses;
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
};

Values& values()
{
    static Values instance;
    return instance;
}

} // namespace

QUrl CloudServiceSettings::defaultBaseAddress(Service service)
{
    switch (service) {
    case Service::deepgram:
        return QUrl(QStringLiteral("https://api.deepgram.com"));
    case Service::elevenLabs:
        return QUrl(QStringLiteral("https://api.elevenlabs.io"));
    case Service::gemini:
        return QUrl(QStringLiteral("https://generativelanguage.googleapis.com"));
    case Service::groq:
        return QUrl(QStringLiteral("https://api.groq.com"));
    case Service::openAI:
        return QUrl(QStringLiteral("https://api.openai.com"));
    }
    return {};
}

QString CloudServiceSettings::baseAddressKey(Service service)
{
    switch (service) {
    case Service::deepgram:
        return QStringLiteral("models.deepgram.baseURL");
    case Service::elevenLabs:
        return QStringLiteral("models.elevenlabs.baseURL");
    case Service::gemini:
        return QStringLiteral("models.gemini.baseURL");
    case Service::groq:
        return QStringLiteral("models.groq.baseURL");
    case Service::openAI:
        return QStringLiteral("models.openai.baseURL");
    }
    return {};
}

void CloudServiceSettings::setBaseAddress(Service service, const QUrl& address)
{
    std::lock_guard lock(values().mutex);
    values().addresses[std::size_t(service)] = address;
}

QUrl CloudServiceSettings::baseAddress(Service service)
{
    QUrl address;
    {
        std::lock_guard lock(values().mutex);
        address = values().addresses[std::size_t(service)];
    }
    return address.isEmpty() ? defaultBaseAddress(service) : address;
}

void CloudServiceSettings::setIdleTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(values().mutex);
    values().idleTimeout = timeout;
}

std::chrono::milliseconds CloudServiceSettings::idleTimeout()
{
    std::lock_guard lock(values().mutex);
    return values().idleTimeout;
}

} // namespace Sonari
