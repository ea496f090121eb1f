#include "Utilities/KeyStore/KeyStore.h"
#include "Utilities/KeyStore/ServiceKeys.h"

#include "Sonari/CloudVoiceModels.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QMutexLocker>

#include <qt6keychain/keychain.h>

#include <mutex>

namespace {

Q_LOGGING_CATEGORY(lcKeyStore, "orvanta.KeyStore")

struct Shared {
    std::mutex mutex;
    std::unique_ptr<KeyStore> store;
};

Shared& shared()
{
    static Shared instance;
    return instance;
}

// Runs `job` to its end on the calling thread.
void runToEnd(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

KeyStore::Error unreachable(const QKeychain::Job& job)
{
    // The job's text names the failure, never the secret.
    qCWarning(lcKeyStore).noquote() << "The key store failed:" << job.errorString();
    return KeyStore::Error(QStringLiteral("The system's key store could not be used (%1). Check that a keyring "
                                          "such as GNOME Keyring or KWallet is running and unlocked.")
                               .arg(job.errorString()));
}

} // namespace

KeyStore& KeyStore::shared()
{
    auto& state = ::shared();
    std::lock_guard lock(state.mutex);
    if (!state.store)
        state.store = std::make_unique<SecretServiceKeyStore>();
    return *state.store;
}

std::unique_ptr<KeyStore> KeyStore::replaceShared(std::unique_ptr<KeyStore> store)
{
    auto& state = ::shared();
    std::lock_guard lock(state.mutex);
    std::swap(state.store, store);
    return store;
}

std::optional<QString> InMemoryKeyStore::read(const QString& account) const
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_secrets.constFind(account);
    return found == m_secrets.cend() ? std::nullopt : std::optional(*found);
}

void InMemoryKeyStore::write(const QString& account, const QString& secret)
{
    QMutexLocker lock(&m_mutex);
    m_secrets.insert(account, secret);
}

void InMemoryKeyStore::remove(const QString& account)
{
    QMutexLocker lock(&m_mutex);
    m_secrets.remove(account);
}

SecretServiceKeyStore::SecretServiceKeyStore(QString service)
    : m_service(std::move(service))
{
}

std::optional<QString> SecretServiceKeyStore::read(const QString& account) const
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(account);
    runToEnd(job);
    if (job.error() == QKeychain::EntryNotFound)
        return std::nullopt;
    if (job.error() != QKeychain::NoError)
        throw unreachable(job);
    return job.textData();
}

void SecretServiceKeyStore::write(const QString& account, const QString& secret)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(account);
    job.setTextData(secret);
    runToEnd(job);
    if (job.error() != QKeychain::NoError)
        throw unreachable(job);
}

void SecretServiceKeyStore::remove(const QString& account)
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(account);
    runToEnd(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        throw unreachable(job);
}

namespace ServiceKeys {

Sonari::VoiceEngines::Config withApiKey(
    Sonari::VoiceEngines::Config config, const Sonari::VoiceModel& model, const KeyStore& keys)
{
    const QString account = Sonari::serviceKeyAccount(model.provider());
    if (account.isEmpty())
        return config;
    try {
        const std::optional<QString> key = keys.read(account);
        if (key && !key->isEmpty())
            config.options.append(Sonari::VoiceEngines::Config::ApiKey{*key});
    } catch (const KeyStore::Error& error) {
        // Logged by the store; the engine reports it instead of a missing key.
        config.options.append(Sonari::VoiceEngines::Config::ApiKeyUnreadable{error.userMessage()});
    }
    return config;
}

} // namespace ServiceKeys
