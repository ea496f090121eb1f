#include "Sonari/CloudServiceSettings.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace Sonari {

namespace {

struct Values {
    std::mutex mutex;
    std::array<QUrl, 5> addresses;
    std::optional<CloudServiceSettings::TimeLimits> timeLimits;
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

bool CloudServiceSettings::isAllowedAddress(const QUrl& address)
{
    if (!address.isValid() || address.host().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    if (scheme == u"https")
        return true;
    const QString host = address.host().toLower();
    return scheme == u"http" && (host == u"127.0.0.1" || host == u"::1" || host == u"localhost");
}

QString CloudServiceSettings::refusedAddressText(const QString& serviceName, const QUrl& address)
{
    return QStringLiteral("The address set for %1 (%2) is neither https nor on this computer, so nothing was sent. "
                          "Correct the service address in the settings.")
        .arg(serviceName, address.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemovePath));
}

std::chrono::milliseconds CloudServiceSettings::TimeLimits::deadline(qint64 uploadBytes) const
{
    const qint64 rate = std::max<qint64>(slowestRate, 1);
    // Rounded up, so a byte more never shortens the limit.
    const qint64 uploadMillis = (std::max<qint64>(uploadBytes, 0) * 1000 + rate - 1) / rate;
    return allowance + std::chrono::milliseconds(uploadMillis);
}

CloudServiceSettings::TimeLimits CloudServiceSettings::defaultTimeLimits(Service service)
{
    using namespace std::chrono_literals;
    TimeLimits limits;
    switch (service) {
    case Service::deepgram:
    case Service::groq:
        // They transcribe an hour of audio in well under a minute.
        break;
    case Service::elevenLabs:
    case Service::openAI:
        limits.allowance = 20min;
        break;
    case Service::gemini:
        // A language model writes the whole transcript before it answers.
        limits.headWait = 20min;
        limits.allowance = 30min;
        break;
    }
    return limits;
}

void CloudServiceSettings::setTimeLimits(std::optional<TimeLimits> limits)
{
    std::lock_guard lock(values().mutex);
    values().timeLimits = limits;
}

CloudServiceSettings::TimeLimits CloudServiceSettings::timeLimits(Service service)
{
    {
        std::lock_guard lock(values().mutex);
        if (values().timeLimits)
            return *values().timeLimits;
    }
    return defaultTimeLimits(service);
}

} // namespace Sonari
