#include "Karvex/Keys.h"

#include <QLoggingCategory>

#include <mutex>

namespace Karvex {

namespace {

Q_LOGGING_CATEGORY(lcKeys, "Karvex.Keys")

std::mutex& installedMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Keys>& installedSlot()
{
    static std::shared_ptr<Keys> keys;
    return keys;
}

std::shared_ptr<Keys> installed()
{
    const std::lock_guard lock(installedMutex());
    return installedSlot();
}

// Only the kind of failure reaches the log: store messages are generic,
// but nothing here may ever carry key material.
void logFailure(const char* operation, Provider provider)
{
    qCWarning(lcKeys).noquote() << "The key store refused to" << operation << "the key of" << rawValue(provider);
}

} // namespace

Keys::Keys(std::shared_ptr<SecretStore> store)
    : m_store(std::move(store))
{
}

std::optional<QString> Keys::read(Provider provider) const
{
    if (isLocal(provider) || !m_store)
        return std::nullopt;
    const QString name = account(provider);
    try {
        return m_executor.sync([store = m_store, name] { return store->read(name); });
    } catch (...) {
        logFailure("read", provider);
        return std::nullopt;
    }
}

bool Keys::write(const QString& key, Provider provider)
{
    if (isLocal(provider) || !m_store)
        return false;
    const QString name = account(provider);
    try {
        m_executor.sync([store = m_store, name, key] { store->write(name, key); });
        return true;
    } catch (...) {
        logFailure("store", provider);
        return false;
    }
}

void Keys::erase(Provider provider)
{
    if (isLocal(provider) || !m_store)
        return;
    const QString name = account(provider);
    try {
        m_executor.sync([store = m_store, name] { store->remove(name); });
    } catch (...) {
        logFailure("remove", provider);
    }
}

std::optional<QString> Keys::get(Provider provider)
{
    const std::shared_ptr<Keys> keys = installed();
    return keys ? keys->read(provider) : std::nullopt;
}

bool Keys::put(const QString& key, Provider provider)
{
    const std::shared_ptr<Keys> keys = installed();
    return keys && keys->write(key, provider);
}

void Keys::remove(Provider provider)
{
    if (const std::shared_ptr<Keys> keys = installed())
        keys->erase(provider);
}

QString Keys::account(Provider provider)
{
    switch (provider) {
    case Provider::openAI:
        return QStringLiteral("llm.openai.apiKey");
    case Provider::anthropic:
        return QStringLiteral("llm.anthropic.apiKey");
    case Provider::google:
        return QStringLiteral("llm.gemini.apiKey");
    case Provider::groq:
        return QStringLiteral("llm.groq.apiKey");
    case Provider::mistral:
        return QStringLiteral("llm.mistral.apiKey");
    case Provider::openRouter:
        return QStringLiteral("llm.openrouter.apiKey");
    case Provider::huggingFace:
        return QStringLiteral("llm.huggingface.apiKey");
    case Provider::xAI:
        return QStringLiteral("llm.xai.apiKey");
    case Provider::mlx:
    case Provider::lmStudio:
    case Provider::ollama:
    case Provider::dockerModelRunner:
    case Provider::localAI:
        break;
    }
    return {};
}

QString Keys::serviceName(const std::optional<QString>& bundleIdentifier)
{
    if (bundleIdentifier && !bundleIdentifier->isEmpty())
        return *bundleIdentifier;
    return QStringLiteral("Karvex");
}

std::shared_ptr<Keys> Keys::install(std::shared_ptr<Keys> keys)
{
    const std::lock_guard lock(installedMutex());
    std::swap(installedSlot(), keys);
    return keys;
}

} // namespace Karvex
