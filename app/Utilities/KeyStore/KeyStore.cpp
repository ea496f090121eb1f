#include "Utilities/KeyStore/KeyStore.h"
#include "Utilities/KeyStore/ServiceKeys.h"
#include "Utilities/KeyStore/SessionBusHold.h"

#include "Sonari/CloudVoiceModels.h"

#include "Core/MainThread.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <atomic>
#include <functional>
#include <future>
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

// How one job ended; `text` is what a read found.
struct KeychainOutcome {
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QString text;
};

// One call on its way through the key store's thread. Its caller may stop
// waiting; the job still runs to its end and what it found is dropped.
struct KeychainRequest {
    enum State { waiting, answered, abandoned };

    std::promise<KeychainOutcome> promise;
    std::atomic<State> state = waiting;
};

// QtKeychain queues every job on one object of its own, made on the thread
// that starts the first job, and learns on that thread's loop that a job
// ended. A job started on any other thread is finished there after it is
// gone (a crash), or through a loop that no longer runs (a wait for ever).
// So every job of the process starts and ends on this one thread, whose loop
// runs for the life of the process.
class KeychainThread {
public:
    static KeychainThread& instance()
    {
        static KeychainThread thread;
        return thread;
    }

    ~KeychainThread()
    {
        m_thread.quit();
        m_thread.wait();
    }

    KeychainThread(const KeychainThread&) = delete;
    KeychainThread& operator=(const KeychainThread&) = delete;

    // Starts the job `make` builds, on this thread; its end fulfils the
    // request.
    std::shared_ptr<KeychainRequest> start(std::function<QKeychain::Job*()> make)
    {
        auto request = std::make_shared<KeychainRequest>();
        Core::postTo(m_context, [this, request, make = std::move(make)] {
            QKeychain::Job* job = make();
            QObject::connect(job, &QKeychain::Job::finished, job, [this, request](QKeychain::Job* ended) {
                KeychainOutcome outcome{ended->error(), ended->errorString(), {}};
                if (const auto* read = qobject_cast<const QKeychain::ReadPasswordJob*>(ended))
                    outcome.text = read->textData();
                request->promise.set_value(std::move(outcome));
                if (request->state.exchange(KeychainRequest::answered) == KeychainRequest::abandoned)
                    --m_unanswered;
            });
            job->start();
        });
        return request;
    }

    // The caller stops waiting for `request`; false when it was answered
    // meanwhile.
    bool abandon(KeychainRequest& request)
    {
        KeychainRequest::State expected = KeychainRequest::waiting;
        if (!request.state.compare_exchange_strong(expected, KeychainRequest::abandoned))
            return false;
        ++m_unanswered;
        return true;
    }

    // Whether a call whose caller gave up is still unanswered: calls made now
    // queue behind it.
    bool isBehind() const { return m_unanswered.load() > 0; }

private:
    KeychainThread()
    {
        m_thread.setObjectName(QStringLiteral("KeyStore"));
        m_context->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        m_thread.start();
        // Before the client library's first call, so that it talks over the
        // connection held here.
        Core::postTo(m_context, [this] { m_bus = std::make_unique<SessionBusHold>(); });
    }

    QThread m_thread;
    // Where the jobs live: the thread's own, let go of as it ends.
    QObject* m_context = new QObject;
    std::unique_ptr<SessionBusHold> m_bus;
    std::atomic<int> m_unanswered = 0;
};

const QString keyringAdvice
    = QStringLiteral("Check that a keyring such as GNOME Keyring or KWallet is running and unlocked, then try again.");

KeyStore::Error unreachable(const KeychainOutcome& outcome)
{
    // The job's text names the failure, never the secret.
    qCWarning(lcKeyStore).noquote() << "The key store failed:" << outcome.errorString;
    return KeyStore::Error(QStringLiteral("The system's key store could not be used (%1). Check that a keyring "
                                          "such as GNOME Keyring or KWallet is running and unlocked.")
                               .arg(outcome.errorString));
}

// Runs the job `make` builds on the key store's thread and waits for its
// end, as long as the calling thread may.
KeychainOutcome performKeychainJob(std::function<QKeychain::Job*()> make, std::chrono::milliseconds mainThreadWait,
    std::chrono::milliseconds otherThreadWait)
{
    KeychainThread& thread = KeychainThread::instance();
    const bool onMainThread = Core::isMainThread();
    if (onMainThread && thread.isBehind()) {
        qCWarning(lcKeyStore, "The key store has not yet answered an earlier call; this one is not made");
        throw KeyStore::Error(
            QStringLiteral("The system's key store is still busy with an earlier request. ") + keyringAdvice);
    }
    const std::shared_ptr<KeychainRequest> request = thread.start(std::move(make));
    std::future<KeychainOutcome> answer = request->promise.get_future();
    const std::chrono::milliseconds wait = onMainThread ? mainThreadWait : otherThreadWait;
    if (answer.wait_for(wait) != std::future_status::ready && thread.abandon(*request)) {
        qCWarning(lcKeyStore, "The key store did not answer within %lld ms", static_cast<long long>(wait.count()));
        throw KeyStore::Error(QStringLiteral("The system's key store did not answer in time. ") + keyringAdvice);
    }
    try {
        return answer.get();
    } catch (const std::future_error&) {
        // The process is ending and took the key store's thread with it.
        throw KeyStore::Error(QStringLiteral("The system's key store is no longer available."));
    }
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

SecretServiceKeyStore::SecretServiceKeyStore(
    QString service, std::chrono::milliseconds mainThreadWait, std::chrono::milliseconds otherThreadWait)
    : m_service(std::move(service))
    , m_mainThreadWait(mainThreadWait)
    , m_otherThreadWait(otherThreadWait)
{
}

std::optional<QString> SecretServiceKeyStore::read(const QString& account) const
{
    const KeychainOutcome outcome = performKeychainJob(
        [service = m_service, account] {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(account);
            return job;
        },
        m_mainThreadWait, m_otherThreadWait);
    if (outcome.error == QKeychain::EntryNotFound)
        return std::nullopt;
    if (outcome.error != QKeychain::NoError)
        throw unreachable(outcome);
    return outcome.text;
}

void SecretServiceKeyStore::write(const QString& account, const QString& secret)
{
    const KeychainOutcome outcome = performKeychainJob(
        [service = m_service, account, secret] {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setKey(account);
            job->setTextData(secret);
            return job;
        },
        m_mainThreadWait, m_otherThreadWait);
    if (outcome.error != QKeychain::NoError)
        throw unreachable(outcome);
}

void SecretServiceKeyStore::remove(const QString& account)
{
    const KeychainOutcome outcome = performKeychainJob(
        [service = m_service, account] {
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setKey(account);
            return job;
        },
        m_mainThreadWait, m_otherThreadWait);
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        throw unreachable(outcome);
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
