#include "Karvex/Endpoints.h"

#include "Karvex/Environment.h"
#include "Karvex/Keys.h"

#include "Transport/HTTPClient.h"

namespace Karvex {

Endpoints::Endpoints()
    : m_hosts{
        {Provider::openAI, QUrl(QStringLiteral("https://api.openai.com"))},
        {Provider::anthropic, QUrl(QStringLiteral("https://api.anthropic.com"))},
        {Provider::google, QUrl(QStringLiteral("https://generativelanguage.googleapis.com"))},
        {Provider::groq, QUrl(QStringLiteral("https://api.groq.com"))},
        {Provider::mistral, QUrl(QStringLiteral("https://api.mistral.ai"))},
        {Provider::openRouter, QUrl(QStringLiteral("https://openrouter.ai"))},
        {Provider::huggingFace, QUrl(QStringLiteral("https://router.huggingface.co"))},
        {Provider::xAI, QUrl(QStringLiteral("https://api.x.ai"))},
    }
{
}

Endpoints Endpoints::allAt(const QUrl& host)
{
    Endpoints endpoints;
    for (auto& [provider, url] : endpoints.m_hosts)
        url = host;
    return endpoints;
}

std::optional<QUrl> Endpoints::host(Provider provider) const
{
    const auto found = m_hosts.find(provider);
    if (found == m_hosts.end())
        return std::nullopt;
    return found->second;
}

std::optional<QUrl> Endpoints::url(Provider provider, const QString& path) const
{
    std::optional<QUrl> url = host(provider);
    if (url)
        url->setPath(path);
    return url;
}

Environment Environment::production()
{
    Environment environment;
    environment.transport = HTTPClient::shared();
    environment.now = [] { return QDateTime::currentDateTimeUtc(); };
    return environment;
}

std::optional<QString> Environment::key(Provider provider) const
{
    return keys ? keys->read(provider) : Keys::get(provider);
}

} // namespace Karvex
