// The desktop's Secret Service store as the application uses it: from the
// main thread for voice and integration keys, and from workers for the keys
// of language-model requests and transcription runs, on a keyring of the
// test's own.

#include "Utilities/KeyStore/KeyStore.h"

#include "Karvex/Keys.h"

#include "PrivateSessionBus.h"
#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using Karvex::Provider;

namespace {

const QString service = QStringLiteral("ltd.tamsel.orvanta.tests");
constexpr int rounds = 20;

class SecretServiceStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bus.start());
        ASSERT_TRUE(m_bus.startKeyring()) << m_bus.keyringOutput().toStdString();
    }

    PrivateSessionBus m_bus;
};

// What went wrong on the workers, reported on the main thread.
class Findings {
public:
    void add(const QString& finding)
    {
        std::lock_guard lock(m_mutex);
        m_findings.append(finding);
    }
    QStringList all() const
    {
        std::lock_guard lock(m_mutex);
        return m_findings;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_findings;
};

// Two workers, each writing its own key and reading it back `count` times:
// one through the language-model library's keys, as a request reads its
// provider's key, one on a store directly, as a transcription run reads its
// service's key. `meanwhile` runs on the main thread while they work, which
// then waits for them with its event loop running, as the application's
// does.
void runWorkers(
    const std::shared_ptr<KeyStore>& store, int count, Findings& findings, const std::function<void()>& meanwhile = {})
{
    Karvex::Keys providerKeys(store);
    std::atomic<int> finished = 0;
    std::thread request([&] {
        for (int round = 0; round < count; ++round) {
            const QString key = QStringLiteral("gsk-request-%1").arg(round);
            if (!providerKeys.write(key, Provider::groq))
                findings.add(QStringLiteral("the provider key %1 was not stored").arg(round));
            else if (providerKeys.read(Provider::groq) != key)
                findings.add(QStringLiteral("the provider key %1 did not read back").arg(round));
        }
        ++finished;
    });
    std::thread transcription([&] {
        for (int round = 0; round < count; ++round) {
            const QString key = QStringLiteral("dg-run-%1").arg(round);
            try {
                store->write(QStringLiteral("models.deepgram.apiKey"), key);
                if (store->read(QStringLiteral("models.deepgram.apiKey")) != key)
                    findings.add(QStringLiteral("the service key %1 did not read back").arg(round));
            } catch (const KeyStore::Error& error) {
                findings.add(error.userMessage());
            }
        }
        ++finished;
    });
    if (meanwhile)
        meanwhile();
    const bool done = TestSupport::waitUntil([&] { return finished == 2; }, 120s);
    request.join();
    transcription.join();
    if (!done)
        findings.add(QStringLiteral("the workers did not finish"));
}

enum class FirstUser { mainThread, workers };

void PrintTo(FirstUser first, std::ostream* out)
{
    *out << (first == FirstUser::mainThread ? "the main thread first" : "the workers first");
}

class EitherOrder : public SecretServiceStoreTest, public ::testing::WithParamInterface<FirstUser> { };

TEST_P(EitherOrder, TheMainThreadAndTwoWorkersShareTheStore)
{
    // The two stores the application holds over one service: the shared one
    // for voice and integration keys and the one under the language-model
    // library's keys.
    SecretServiceKeyStore appKeys(service);
    const auto providerStore = std::make_shared<SecretServiceKeyStore>(service);
    const QString voiceAccount = QStringLiteral("models.groq.apiKey");
    const auto mainRound = [&](int round) {
        const QString key = QStringLiteral("voice-%1").arg(round);
        appKeys.write(voiceAccount, key);
        EXPECT_EQ(appKeys.read(voiceAccount), key);
    };

    Findings findings;
    if (GetParam() == FirstUser::mainThread) {
        mainRound(0);
        runWorkers(providerStore, 1, findings);
    } else {
        runWorkers(providerStore, 1, findings);
        mainRound(0);
    }
    runWorkers(providerStore, rounds, findings, [&] {
        for (int round = 1; round <= rounds; ++round)
            mainRound(round);
    });
    EXPECT_EQ(findings.all(), QStringList());

    SecretServiceKeyStore fresh(service);
    EXPECT_EQ(fresh.read(voiceAccount), QStringLiteral("voice-%1").arg(rounds));
    EXPECT_EQ(fresh.read(Karvex::Keys::account(Provider::groq)), QStringLiteral("gsk-request-%1").arg(rounds - 1));
    EXPECT_EQ(fresh.read(QStringLiteral("models.deepgram.apiKey")), QStringLiteral("dg-run-%1").arg(rounds - 1));
    fresh.remove(voiceAccount);
    EXPECT_EQ(appKeys.read(voiceAccount), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Table, EitherOrder, ::testing::Values(FirstUser::mainThread, FirstUser::workers),
    [](const auto& info) { return info.param == FirstUser::mainThread ? "MainThreadFirst" : "WorkersFirst"; });

// The message of what `call` threw; empty when it threw nothing.
QString failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const KeyStore::Error& error) {
        return error.userMessage();
    }
    return {};
}

TEST_F(SecretServiceStoreTest, AKeyringThatStopsAnsweringHoldsTheMainThreadOnlyForItsBound)
{
    const QString account = QStringLiteral("models.openai.apiKey");
    SecretServiceKeyStore(service).write(account, QStringLiteral("sk-before"));
    SecretServiceKeyStore keys(service, 300ms);

    m_bus.holdKeyring(true);
    const QString unanswered = failureOf([&] { keys.read(account); });
    EXPECT_TRUE(unanswered.contains(QStringLiteral("did not answer"))) << unanswered.toStdString();
    // Queued behind the unanswered read, it would wait its own bound again.
    const QString behind = failureOf([&] { keys.write(account, QStringLiteral("sk-refused")); });
    EXPECT_TRUE(behind.contains(QStringLiteral("still busy"))) << behind.toStdString();

    // Once the keyring answers again, so does the store, holding what it held.
    m_bus.holdKeyring(false);
    std::optional<QString> read;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return failureOf([&] { read = keys.read(account); }).isEmpty(); }, 60s));
    EXPECT_EQ(read, QStringLiteral("sk-before"));
}

} // namespace
