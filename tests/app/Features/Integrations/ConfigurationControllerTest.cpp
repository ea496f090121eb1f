/*
 * Exercises the sheet in which an integration is set up: checking the address, sending a test and
 * saving. The controller works on a copy of the settings, which test() sends out and done()
 * stores. A loopback server plays the receiver, and the settings sit on an in-memory store with a
 * fake key store whose writes can be made to fail. Time is in the tests' hands: delayed actions
 * are collected in two lists and run only when a test calls them.
 */
#include "IntegrationsTesting.h"
#include "Features/Integrations/Models/ConfigurationController.h"
#include "Models/Settings/Integrations/Settings.h"
#include "Features/Integrations/Services/Service.h"
#include "Utilities/Persistence/SettingsStore.h"

#include "../VoiceConfig/FakeKeyStore.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Integrations;

namespace {

class ConfigurationControllerTest : public ::testing::Test {
protected:
    ConfigurationControllerTest() { keys.writesFail = false; }

    // The sheet gets the fixture's settings and service and a scheduler that captures the fixture,
    // so it must not outlive the test that made it.
    std::unique_ptr<ConfigurationController> sheet(Provider provider)
    {
        auto made = std::make_unique<ConfigurationController>(provider, settings, &service,
            [this](std::chrono::milliseconds delay, std::function<void()> action) {
                // The two delays the controller uses tell its timers apart. Any other delay lands
                // in timers as well, but fails the test.
                if (delay == ConfigurationController::testAnswerLimit)
                    answerLimits.append(std::move(action));
                else {
                    EXPECT_EQ(delay, ConfigurationController::successShown);
                    timers.append(std::move(action));
                }
            });
        // load() fills the working copy from the settings, so settings that a test wants to see in
        // the sheet have to be stored before this call.
        made->load();
        return made;
    }

    // Waits for the state to leave running, whether the test succeeded or failed; the caller
    // checks which.
    static void waitForTest(const ConfigurationController& c)
    {
        EXPECT_TRUE(TestSupport::waitUntil([&] { return c.testState() != ConfigurationController::TestState::running; }));
    }

    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    VoiceConfigTests::FakeKeyStore keys;
    // Built on the store and the keys, so both are declared before it and are destroyed after it.
    Integrations::Settings settings{*store, &keys};
    LoopbackHttpServer server;
    Service service;
    // What runs when the result line's time is up, and when a test's wait
    // for its receiver is.
    QList<std::function<void()>> timers;
    QList<std::function<void()>> answerLimits;
};

TEST_F(ConfigurationControllerTest, OnlyAReachableAddressEnablesTestAndDone)
{
    struct Case {
        QString address;
        bool valid;
        bool hint;
    };
    const QList<Case> cases{
        {"   ", false, false},
        {"http://example.com/x", false, true},
        {"ftp://example.com/x", false, true},
        {"https://h/x ", true, false},
        {"http://127.0.0.1:9/hook", true, false},
        {"http://localhost/hook", true, false},
    };
    auto zapier = sheet(Provider::zapier);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        zapier->setWorkingCopy(ZapierConfig{c.address});
        EXPECT_EQ(zapier->isValid(), c.valid);
        EXPECT_EQ(zapier->canTest(), c.valid);
        EXPECT_EQ(zapier->addressHint().isEmpty(), !c.hint);
    }
    // The blank at the end does not make the address invalid, and done() keeps it as typed instead
    // of trimming it.
    zapier->setWorkingCopy(ZapierConfig{"https://h/x "});
    zapier->done();
    ASSERT_TRUE(settings.zapier());
    EXPECT_EQ(settings.zapier()->webhookURL, "https://h/x ") << "saved with its blank";
}

TEST_F(ConfigurationControllerTest, ACustomKeyHeaderMustBeAHeaderName)
{
    auto custom = sheet(Provider::custom);
    CustomConfig record{"https://c.example/in"};
    record.authType = AuthType::apiKey;
    // Neither a space nor a colon may occur in the name of an HTTP header.
    record.apiKeyHeader = "X Key:";
    record.apiKeyValue = "v";
    custom->setWorkingCopy(record);
    EXPECT_FALSE(custom->isValid());
    record.apiKeyHeader = "X-Api-Key";
    custom->setWorkingCopy(record);
    EXPECT_TRUE(custom->isValid());
    EXPECT_TRUE(custom->queryHint().isEmpty());
    // The same field now names a query parameter. The rule for header names no longer applies, so
    // "key name" passes, but the sheet shows a hint about keys in the address.
    record.apiKeyLocation = ApiKeyLocation::queryParam;
    record.apiKeyHeader = "key name";
    custom->setWorkingCopy(record);
    EXPECT_TRUE(custom->isValid()) << "a query key is percent-encoded, any name goes";
    EXPECT_FALSE(custom->queryHint().isEmpty());
}

TEST_F(ConfigurationControllerTest, TestSendsTheWorkingCopyAndWritesNothing)
{
    settings.setZapier(ZapierConfig{server.url("/stored")});
    // Only the edited address is given a route, and the target checked below shows that the test
    // went there and not to the stored one.
    server.route("/edited", {});
    {
        auto zapier = sheet(Provider::zapier);
        EXPECT_EQ(std::get<ZapierConfig>(zapier->workingCopy()).webhookURL, server.url("/stored"));
        zapier->setWorkingCopy(ZapierConfig{server.url("/edited")});
        zapier->test();
        // The state changes within test() itself, before any answer, which blocks a second test
        // from being started meanwhile.
        EXPECT_EQ(zapier->testState(), ConfigurationController::TestState::running);
        EXPECT_FALSE(zapier->canTest());
        waitForTest(*zapier);
        EXPECT_EQ(zapier->resultLine(), "Success: Test sent successfully!");
        ASSERT_EQ(server.requestCount(), 1);
        EXPECT_EQ(server.requests().first().target, "/edited");
        EXPECT_TRUE(server.requests().first().body.contains("Orvanta Test"));
        ASSERT_EQ(timers.size(), 1);
        // Runs by hand what the timer would do when the success line has been shown long enough:
        // the line is emptied.
        timers.takeFirst()();
        EXPECT_EQ(zapier->resultLine(), QString());
        zapier->cancel();
    }
    // Checked once the sheet is cancelled and destroyed, so neither the test nor the closing may
    // have stored the edited address.
    EXPECT_EQ(settings.zapier()->webhookURL, server.url("/stored"));
}

TEST_F(ConfigurationControllerTest, AFailureStaysUntilTheNextTest)
{
    LoopbackHttpServer::Route refused;
    refused.status = 401;
    // Meant for one request only: the first test gets the 401, and the second reaches the route
    // for /hook and succeeds.
    server.answerNext(refused);
    server.route("/hook", {});
    auto n8n = sheet(Provider::n8n);
    n8n->setWorkingCopy(N8nConfig{server.url("/hook")});
    n8n->test();
    waitForTest(*n8n);
    EXPECT_EQ(n8n->testState(), ConfigurationController::TestState::failed);
    EXPECT_TRUE(n8n->resultLine().startsWith("Failed: ")) << n8n->resultLine().toStdString();
    // A failure starts no timer, so its line stays. It is the next test() that empties it, before
    // the new answer is in.
    EXPECT_TRUE(timers.isEmpty());
    n8n->test();
    EXPECT_EQ(n8n->resultLine(), QString());
    waitForTest(*n8n);
    EXPECT_EQ(n8n->testState(), ConfigurationController::TestState::succeeded);
}

TEST_F(ConfigurationControllerTest, AReceiverThatDoesNotAnswerEndsTheTestAtItsLimit)
{
    LoopbackHttpServer::Route hanging;
    hanging.held = true;
    server.route("/hook", hanging);
    server.route("/later", {});
    auto zapier = sheet(Provider::zapier);
    zapier->setWorkingCopy(ZapierConfig{server.url("/hook")});
    zapier->test();
    // Makes sure the request has reached the server, so that the limit cuts off a send that is
    // really under way.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 1; }));
    ASSERT_EQ(answerLimits.size(), 1);
    EXPECT_EQ(zapier->testState(), ConfigurationController::TestState::running);

    // Plays the moment the limit runs out, without waiting the 15 seconds.
    answerLimits.takeFirst()();
    EXPECT_EQ(zapier->testState(), ConfigurationController::TestState::failed);
    EXPECT_TRUE(zapier->resultLine().startsWith("Failed: The receiver did not answer within 15 seconds."))
        << zapier->resultLine().toStdString();
    EXPECT_TRUE(zapier->canTest());
    // The send is stopped, and what it reports on its way out changes nothing.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return server.closedConnections() > 0; }));
    // Gives a late report from the stopped send the chance to arrive, so the check below would
    // notice if it replaced the message.
    TestSupport::processPendingEvents();
    EXPECT_TRUE(zapier->resultLine().startsWith("Failed: The receiver did not answer")) << zapier->resultLine().toStdString();

    // A test that was answered in time is not ended by its limit.
    zapier->setWorkingCopy(ZapierConfig{server.url("/later")});
    zapier->test();
    waitForTest(*zapier);
    ASSERT_EQ(answerLimits.size(), 1);
    // The limit of the second test runs out after its answer came. It has to find that test
    // finished and leave the success line alone.
    answerLimits.takeFirst()();
    EXPECT_EQ(zapier->resultLine(), "Success: Test sent successfully!");
    server.releaseHeldAnswers();
}

TEST_F(ConfigurationControllerTest, ATestRunningWhenTheSheetClosesChangesNothing)
{
    LoopbackHttpServer::Route slow;
    slow.delay = std::chrono::milliseconds(300);
    server.route("/hook", slow);
    {
        auto zapier = sheet(Provider::zapier);
        zapier->setWorkingCopy(ZapierConfig{server.url("/hook")});
        zapier->test();
        // The sheet is destroyed at the end of this block while its request is still waiting for
        // the delayed answer.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 1; }));
    }
    // Allows up to two seconds for the connection to close. The result is not checked; it only
    // gives a late answer time to do harm before the checks below.
    TestSupport::waitUntil([&] { return server.closedConnections() > 0; }, std::chrono::seconds(2));
    EXPECT_FALSE(settings.zapier());
    EXPECT_TRUE(timers.isEmpty());
}

TEST_F(ConfigurationControllerTest, ARefusedKeyStoreWriteKeepsTheSheetOpenAndStoresNothing)
{
    keys.writesFail = true;
    auto make = sheet(Provider::make);
    bool dismissed = false;
    QObject::connect(make.get(), &ConfigurationController::dismissed, [&] { dismissed = true; });
    make->setWorkingCopy(MakeConfig{"https://make.example/hook", QStringLiteral("make-key")});
    make->done();
    EXPECT_FALSE(dismissed);
    EXPECT_TRUE(make->saveError().startsWith("Failed: ")) << make->saveError().toStdString();
    // The address is not stored either: when the key cannot be written, the whole record is held
    // back.
    EXPECT_FALSE(settings.make());

    keys.writesFail = false;
    // The same sheet succeeds now without being filled in again, so the failed attempt kept the
    // working copy.
    make->done();
    EXPECT_TRUE(dismissed);
    ASSERT_TRUE(settings.make());
    EXPECT_EQ(settings.make()->apiKey, "make-key");
}

TEST_F(ConfigurationControllerTest, AMakeKeyTypedThenDeletedIsAbsentAndBlanksAreKept)
{
    auto make = sheet(Provider::make);
    MakeConfig record{"https://make.example/hook", std::nullopt};
    record = withTypedKey(record, "k");
    EXPECT_EQ(record.apiKey, "k");
    // Deleting the typed text yields no key at all, not an empty one. Two blanks, by contrast,
    // count as a key and are stored unchanged.
    record = withTypedKey(record, "");
    EXPECT_EQ(record.apiKey, std::nullopt);
    make->setWorkingCopy(withTypedKey(record, "  "));
    make->done();
    ASSERT_TRUE(settings.make());
    EXPECT_EQ(settings.make()->apiKey, "  ");
    // Goes through the same steps with a key already stored, so saving without one has to remove
    // the old key and not leave it in place.
    make->setWorkingCopy(withTypedKey(*settings.make(), ""));
    make->done();
    EXPECT_EQ(settings.make()->apiKey, std::nullopt);
}

TEST_F(ConfigurationControllerTest, AnObsidianVaultIsAllItNeeds)
{
    auto obsidian = sheet(Provider::obsidian);
    EXPECT_EQ(obsidian->title(), displayName(Provider::obsidian));
    EXPECT_FALSE(obsidian->isValid());
    obsidian->setWorkingCopy(ObsidianConfig{"/home/u/vault", QString()});
    EXPECT_TRUE(obsidian->isValid());
    // A record of another provider is ignored, and the working copy stays the Obsidian one set
    // before.
    obsidian->setWorkingCopy(ZapierConfig{"https://other"});
    EXPECT_TRUE(std::holds_alternative<ObsidianConfig>(obsidian->workingCopy())) << "another provider's record is refused";
}

struct OwnNetworkCase {
    const char* address;
    bool valid;
    bool warned; // the hint warns of plain http rather than refusing
};

// GoogleTest finds this by the type of its argument and prints the address when a case fails, in
// place of the raw bytes of the struct.
void PrintTo(const OwnNetworkCase& c, std::ostream* out)
{
    *out << c.address;
}

// Adds the table's parameter to the existing fixture, so sheet() and the fake services are
// available here too.
class OwnNetworkAddressTest : public ConfigurationControllerTest, public ::testing::WithParamInterface<OwnNetworkCase> { };

TEST_P(OwnNetworkAddressTest, PlainHttpIsTakenOnlyForTheUsersOwnNetworkAndWarnedOf)
{
    const OwnNetworkCase& c = GetParam();
    // Both providers have to judge an address alike, so every row of the table runs through each
    // of them.
    for (const Provider provider : {Provider::n8n, Provider::custom}) {
        auto form = sheet(provider);
        if (provider == Provider::custom)
            form->setWorkingCopy(CustomConfig{QString::fromLatin1(c.address)});
        else
            form->setWorkingCopy(N8nConfig{QString::fromLatin1(c.address)});
        EXPECT_EQ(form->isValid(), c.valid) << displayName(provider).toStdString();
        const QString hint = form->addressHint();
        // Tested first because a warned address is valid as well; the branch for valid ones
        // expects no hint at all.
        if (c.warned)
            EXPECT_TRUE(hint.startsWith("This address uses http://: what is sent travels unencrypted"))
                << hint.toStdString();
        else if (c.valid)
            EXPECT_EQ(hint, QString());
        else
            EXPECT_TRUE(hint.startsWith("The address must start with https://")) << hint.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OwnNetworkAddressTest,
    ::testing::Values(OwnNetworkCase{"http://192.168.1.20:5678/webhook/abc", true, true},
        OwnNetworkCase{"http://10.0.0.5/hook", true, true}, OwnNetworkCase{"http://172.16.4.1/hook", true, true},
        OwnNetworkCase{"http://172.31.255.254/hook", true, true}, OwnNetworkCase{"http://169.254.10.1/hook", true, true},
        OwnNetworkCase{"http://[fd12:3456::1]:5678/hook", true, true}, OwnNetworkCase{"http://[fe80::1]/hook", true, true},
        OwnNetworkCase{"http://[::ffff:192.168.1.2]/hook", true, true}, OwnNetworkCase{"http://n8n:5678/hook", true, true},
        OwnNetworkCase{"http://nas.local/hook", true, true}, OwnNetworkCase{"http://N8N.LAN/hook", true, true},
        OwnNetworkCase{"http://box.home.arpa/hook", true, true}, OwnNetworkCase{"http://hooks.internal/hook", true, true},
        OwnNetworkCase{"http://172.32.0.1/hook", false, false}, OwnNetworkCase{"http://8.8.8.8/hook", false, false},
        OwnNetworkCase{"http://[2001:db8::1]/hook", false, false}, OwnNetworkCase{"http://[::ffff:8.8.8.8]/hook", false, false},
        OwnNetworkCase{"http://example.com/hook", false, false}, OwnNetworkCase{"http://n8n.example.com/hook", false, false},
        OwnNetworkCase{"http://local/hook", true, true}, OwnNetworkCase{"http://127.0.0.1:9/hook", true, false},
        OwnNetworkCase{"https://n8n.example.com/hook", true, false}));

} // namespace
