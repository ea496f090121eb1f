/*
 * Checks the static calls of Karvex::Keys over an in-memory store, a store that throws on each
 * call, and a Secret Service store on a private bus. A test hands its store to use(), which
 * installs a Keys object over it, and the static put, get and remove then work on that store. The
 * tests also look at the store directly, by account name, to see where a key ended up. Tests that
 * need a bus start it before they touch the Secret Service store, because starting it sets the bus
 * address for the whole process.
 */
#include "Utilities/KeyStore/KeyStore.h"

#include "Karvex/Keys.h"

#include "PrivateSessionBus.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/WaitUntil.h"
#include "UnreachableKeyStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using Karvex::Keys;
using Karvex::Provider;

namespace {

// The library's keys over one store, installed behind the static calls for
// the length of a test.
class ProviderKeysTest : public ::testing::Test {
protected:
    void use(std::shared_ptr<KeyStore> store)
    {
        // Copied before the next line moves the pointer away; the test and the installed Keys then
        // share one store.
        m_store = store;
        m_previous = Keys::install(std::make_shared<Keys>(std::move(store)));
    }
    void TearDown() override { Keys::install(m_previous); }

    // Lets a test read or plant an item by account name, past the provider mapping of the static
    // calls.
    std::shared_ptr<KeyStore> m_store;
    std::shared_ptr<Keys> m_previous;
};

TEST_F(ProviderKeysTest, EachCloudProviderHasItsOwnAccountAndLocalOnesNone)
{
    // The account name need not match the provider's: google is stored under gemini. An empty
    // string stands for a provider without an account.
    const QList<std::pair<Provider, const char*>> accounts{{Provider::openAI, "llm.openai.apiKey"},
        {Provider::anthropic, "llm.anthropic.apiKey"}, {Provider::google, "llm.gemini.apiKey"},
        {Provider::groq, "llm.groq.apiKey"}, {Provider::mistral, "llm.mistral.apiKey"},
        {Provider::openRouter, "llm.openrouter.apiKey"}, {Provider::huggingFace, "llm.huggingface.apiKey"},
        {Provider::xAI, "llm.xai.apiKey"}, {Provider::mlx, ""}, {Provider::lmStudio, ""}, {Provider::ollama, ""},
        {Provider::dockerModelRunner, ""}, {Provider::localAI, ""}};
    // A provider added to the library without a row here fails at this line, so its account name
    // cannot go unchecked.
    ASSERT_EQ(accounts.size(), Karvex::allProviders().size());
    for (const auto& [provider, account] : accounts)
        EXPECT_EQ(Keys::account(provider), QString::fromUtf8(account)) << account;

    EXPECT_EQ(Keys::serviceName(QStringLiteral("ltd.tamsel.orvanta")), QStringLiteral("ltd.tamsel.orvanta"));
    // Without a name, whether nullopt or a null string, the library falls back to its own.
    EXPECT_EQ(Keys::serviceName(std::nullopt), QStringLiteral("Karvex"));
    EXPECT_EQ(Keys::serviceName(QString()), QStringLiteral("Karvex"));
}

TEST_F(ProviderKeysTest, KeysAreStoredReplacedAndRemovedOneItemPerProvider)
{
    use(std::make_shared<InMemoryKeyStore>());
    EXPECT_EQ(Keys::get(Provider::groq), std::nullopt);

    // An empty key is a stored key.
    EXPECT_TRUE(Keys::put(QString(), Provider::groq));
    // An optional that holds an empty string passes here and nullopt would not, which tells a
    // stored empty key from a missing one.
    EXPECT_EQ(Keys::get(Provider::groq), QString());

    EXPECT_TRUE(Keys::put(QStringLiteral("first"), Provider::google));
    // Replaces the first key. The accented letter and the emoji, which takes two UTF-16 units,
    // must come back unchanged.
    EXPECT_TRUE(Keys::put(QStringLiteral("sécond \U0001F511"), Provider::google));
    EXPECT_EQ(Keys::get(Provider::google), QStringLiteral("sécond \U0001F511"));
    EXPECT_EQ(m_store->read(QStringLiteral("llm.gemini.apiKey")), QStringLiteral("sécond \U0001F511"));

    Keys::remove(Provider::google);
    EXPECT_EQ(Keys::get(Provider::google), std::nullopt);
    Keys::remove(Provider::google); // already gone: nothing happens
    Keys::remove(Provider::openRouter);
    // The empty key stored at the start outlives the removals for other providers.
    EXPECT_EQ(Keys::get(Provider::groq), QString());
}

TEST_F(ProviderKeysTest, LocalProvidersNeitherReadNorWriteTheStore)
{
    use(std::make_shared<InMemoryKeyStore>());
    // Local providers have the empty account, so an item planted there exposes a call that gets
    // through: get would return it, put would overwrite it with "local", and remove would delete
    // it.
    m_store->write(QString(), QStringLiteral("shared by nobody"));
    for (const Provider provider :
        {Provider::mlx, Provider::lmStudio, Provider::ollama, Provider::dockerModelRunner, Provider::localAI}) {
        EXPECT_EQ(Keys::get(provider), std::nullopt);
        EXPECT_FALSE(Keys::put(QStringLiteral("local"), provider));
        Keys::remove(provider);
    }
    EXPECT_EQ(m_store->read(QString()), QStringLiteral("shared by nobody"));
}

TEST_F(ProviderKeysTest, AFailingStoreReadsAsNoKeyAndReportsTheRefusedWrite)
{
    TestSupport::LogCapture log("Karvex.Keys");
    use(std::make_shared<UnreachableKeyStore>());
    EXPECT_FALSE(Keys::put(QStringLiteral("sk-live-0123456789abcdef"), Provider::openAI));
    EXPECT_EQ(Keys::get(Provider::openAI), std::nullopt);
    // The store throws here as well; the test gets past this line only if the static call keeps
    // the exception to itself.
    Keys::remove(Provider::openAI);
    // With no messages at all, the loop below would pass without having checked anything.
    ASSERT_FALSE(log.messages().isEmpty());
    // The fragment comes from the middle of the key, so a message quoting only part of the key
    // around it is caught too.
    for (const QString& message : log.messages())
        EXPECT_FALSE(message.contains(QStringLiteral("01234567"))) << message.toStdString();

    // Nothing installed: no key, and nothing kept elsewhere.
    Keys::install(nullptr);
    EXPECT_FALSE(Keys::put(QStringLiteral("sk-live-0123456789abcdef"), Provider::openAI));
    EXPECT_EQ(Keys::get(Provider::openAI), std::nullopt);
}

TEST_F(ProviderKeysTest, AKeyPutThroughOneSecretServiceStoreIsReadByANewOne)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(bus.startKeyring()) << bus.keyringOutput().toStdString();
    const QString service = Keys::serviceName(QStringLiteral("ltd.tamsel.orvanta.tests"));
    use(std::make_shared<SecretServiceKeyStore>(service));
    ASSERT_TRUE(Keys::put(QStringLiteral("gsk-secret-of-the-test"), Provider::groq));

    // A new store and a new Keys object, so the key has to come from the keyring and not from
    // anything the first pair holds.
    use(std::make_shared<SecretServiceKeyStore>(service));
    EXPECT_EQ(Keys::get(Provider::groq), QStringLiteral("gsk-secret-of-the-test"));
    EXPECT_EQ(Keys::get(Provider::mistral), std::nullopt);
    Keys::remove(Provider::groq);
    EXPECT_EQ(Keys::get(Provider::groq), std::nullopt);
}

TEST_F(ProviderKeysTest, WithoutASecretServiceAPutFailsAndAGetGivesNothingAtOnce)
{
    // Only the bus is started, not the keyring, so nobody on it offers the Secret Service.
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.start());
    TestSupport::LogCapture log("orvanta.KeyStore");
    use(std::make_shared<SecretServiceKeyStore>(QStringLiteral("ltd.tamsel.orvanta.tests")));
    std::atomic<bool> done = false;
    // Both results start as the opposite of what is expected, so the checks below pass only if the
    // worker really assigned them.
    std::atomic<bool> stored = true;
    std::optional<QString> read = QStringLiteral("unset");
    // On a worker, as callers make these calls; the desktop's absence must
    // not hold it for D-Bus's long time-outs.
    std::thread worker([&] {
        stored = Keys::put(QStringLiteral("sk-never-kept-anywhere"), Provider::anthropic);
        read = Keys::get(Provider::anthropic);
        done = true;
    });
    // Records whether the worker was done within two seconds; one that finishes later, during the
    // join, still fails the test.
    const bool finished = TestSupport::waitUntil([&] { return done.load(); }, 2s);
    // Joined whatever the wait returned: destroying a joinable thread ends the process, and read
    // is not atomic, so it may be looked at only after the join.
    worker.join();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(stored);
    EXPECT_EQ(read, std::nullopt);
    for (const QString& message : log.messages())
        EXPECT_FALSE(message.contains(QStringLiteral("never-kept"))) << message.toStdString();
}

} // namespace
