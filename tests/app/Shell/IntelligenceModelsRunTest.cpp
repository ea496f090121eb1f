// The built application's Intelligence Models page as a user meets it: a
// local server added and tested, a cloud model added with its key, the keys
// kept in the desktop's Secret Service (a private one on the test's bus) and
// nowhere under the application's home.

#include "GLibSessionBus.h"
#include "PrivateKeyring.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include "Karvex/Keys.h"
#include "Utilities/KeyStore/KeyStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class IntelligenceModelsRunTest : public ::testing::Test {
protected:
    // Returns nothing, so that fatal assertions inside the keyring's start can be caught by the
    // ASSERT_NO_FATAL_FAILURE around the call and end the test there.
    void startSecretService() { m_keyring.start(); }
    QStringList filesHolding(const QByteArray& text) const { return m_keyring.filesHolding(text); }

    // Declared before the keyring, which is constructed from it: members are built in this order
    // and destroyed in reverse, so the application object outlives the keyring that was given it.
    TestSupport::RealApplication m_app{QStringLiteral(ORVANTA_EXECUTABLE)};
    PrivateKeyring m_keyring{m_app};
};

TEST_F(IntelligenceModelsRunTest, ALocalServerAndACloudModelAreAddedFromTheSettingsWindow)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    ASSERT_EQ(TestSupport::RealApplication::missing(), QString()) << "scripts/install-deps installs it";
    // The keyring comes up before the application is started, so the service is already there when
    // the page stores a key.
    ASSERT_NO_FATAL_FAILURE(startSecretService());
    LoopbackHttpServer server;
    // Two models are offered and the test picks neither; the stored configuration is expected to
    // name the first, qwen-7b, so the order of this list matters.
    server.route("/v1/models",
        {.body = R"({"object":"list","data":[{"id":"qwen-7b","type":"llm"},{"id":"llama-3","type":"llm"}]})"});
    QString error;
    ASSERT_TRUE(m_app.start({}, &error)) << error.toStdString();
    ASSERT_TRUE(m_app.waitForWindow("Orvanta", 60s)) << m_app.output().toStdString();
    ASSERT_TRUE(m_app.passWelcome(&error)) << error.toStdString();

    ASSERT_TRUE(m_app.drive({"press|Orvanta|menu item", "press|Settings\u2026|menu item"}, &error))
        << error.toStdString();
    ASSERT_TRUE(m_app.waitForWindow("General \u2014 Orvanta")) << m_app.mappedWindowTitles().join(", ").toStdString();
    ASSERT_TRUE(m_app.drive({"click|Intelligence Models|list item"}, &error)) << error.toStdString();
    ASSERT_TRUE(m_app.waitForWindow("Intelligence Models \u2014 Orvanta"))
        << m_app.mappedWindowTitles().join(", ").toStdString();

    // Local: LM Studio at the test's server, tested, then Done.
    ASSERT_TRUE(m_app.drive({"press|Add model|push button|Local Models"}, &error)) << error.toStdString();
    ASSERT_TRUE(m_app.waitForWindow("Local Intelligence Model \u2014 Orvanta")) << m_app.mappedWindowTitles().join(", ").toStdString();
    ASSERT_TRUE(m_app.drive({"focus|URL|text"}, &error)) << error.toStdString();
    // xdotool types into whichever window has the X input focus. The step before chose the field,
    // this one gives its window the keyboard.
    m_app.xdotool({"search", "--name", "^Local Intelligence Model \u2014 Orvanta$", "windowfocus", "--sync"});
    // Selects what the URL field already holds, so that the typed address replaces it instead of
    // being added to it.
    m_app.xdotool({"key", "ctrl+a"});
    m_app.xdotool({"type", "--delay", "30", server.url(QString())});
    ASSERT_TRUE(m_app.drive({"press|Test|push button", "wait|Connected|label", "press|Done|push button"}, &error))
        << error.toStdString() << m_app.output().toStdString();
    // Both lambdas read the settings anew at each call, which lets waitUntil see a change the
    // running application makes while it polls.
    const auto configurations = [&] { return m_app.settings().value("summarization.configurations").toArray(); };
    const auto activeId = [&] { return m_app.settings().value("summarization.active_configuration_id").toString(); };
    // The list and the active id are awaited together, since the checks below read both.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return configurations().size() == 1 && !activeId().isEmpty(); }))
        << QJsonDocument(m_app.settings()).toJson().toStdString();
    const QJsonObject local = configurations().at(0).toObject();
    EXPECT_EQ(local.value("provider").toString(), "lmStudio");
    EXPECT_EQ(local.value("modelId").toString(), "qwen-7b");
    // Compared as parsed URLs, so a difference in spelling that parsing removes, such as the case
    // of the host, does not count.
    EXPECT_EQ(QUrl(local.value("baseURL").toString()), QUrl(server.url(QString())));
    EXPECT_TRUE(local.contains("dateCreated"));
    const QString id = local.value("id").toString();
    // The id must be stored in upper case, while QUuid writes its own text in lower case. The next
    // check rejects text that is no UUID, for which fromString returns a null one.
    EXPECT_EQ(id, id.toUpper());
    EXPECT_FALSE(QUuid::fromString(id).isNull());
    EXPECT_EQ(activeId(), id);
    // Taken once the local model is stored, as the baseline for the cloud part: an equal count
    // there means that adding the cloud model sent this server nothing.
    const int localRequests = server.requestCount();

    // Cloud: OpenAI's built-in list, a key, Done.
    ASSERT_TRUE(m_app.drive({"press|Add model|push button|Cloud Models"}, &error)) << error.toStdString();
    ASSERT_TRUE(m_app.waitForWindow("Cloud Intelligence Model \u2014 Orvanta")) << m_app.mappedWindowTitles().join(", ").toStdString();
    ASSERT_TRUE(m_app.drive({"focus|API key|password text"}, &error)) << error.toStdString();
    m_app.xdotool({"search", "--name", "^Cloud Intelligence Model \u2014 Orvanta$", "windowfocus", "--sync"});
    const QByteArray key = "sk-run-test-7c1f0e";
    // Typed without selecting first, so the value checked later is the exact key only if the field
    // starts out empty.
    m_app.xdotool({"type", "--delay", "30", QString::fromLatin1(key)});
    ASSERT_TRUE(m_app.drive({"press|Done|push button", "gone|Cloud Intelligence Model"}, &error))
        << error.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return configurations().size() == 2; }))
        << QJsonDocument(m_app.settings()).toJson().toStdString();
    // The cloud model is expected at index 1, after the local one, so adding it must keep the
    // existing entry and its place.
    EXPECT_EQ(configurations().at(1).toObject().value("provider").toString(), "openAI");
    EXPECT_EQ(server.requestCount(), localRequests) << "the cloud list is the built-in one";

    // Points the test's own process at the application's bus, so that the key store created below
    // asks the same Secret Service. It has to be set before that store connects.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_app.busAddress().toUtf8());
    // GLib by default ends a process when its shared session bus connection closes, which would
    // take the test down with the bus.
    TestSupport::keepProcessWhenSessionBusCloses();
    EXPECT_EQ(SecretServiceKeyStore(Karvex::Keys::serviceName(QStringLiteral("ltd.tamsel.orvanta")))
                  .read(Karvex::Keys::account(Karvex::Provider::openAI)),
        QString::fromLatin1(key));
    EXPECT_EQ(filesHolding(key), QStringList());

    // Quitting with a sheet open is not held up by it.
    ASSERT_TRUE(m_app.drive({"press|Add model|push button|Cloud Models"}, &error)) << error.toStdString();
    ASSERT_TRUE(m_app.waitForWindow("Cloud Intelligence Model \u2014 Orvanta"));
    // An exit code of 0 with the sheet still open shows that the application ended in order.
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
}

} // namespace
