// The built application's Integrations page as a user meets it: a webhook
// added, tested, edited and kept, a Make webhook added with its key (kept in
// the desktop's Secret Service, a private one on the test's bus) and
// removed, then automatic sending on and a spoken file opened: its
// transcript reaches the webhook, a loopback server of the test's own.

#include "GLibSessionBus.h"
#include "PrivateKeyring.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include "Features/Integrations/Services/PendingSends.h"
#include "Utilities/KeyStore/KeyStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class IntegrationsRunTest : public ::testing::Test {
protected:
    // Festival's voice saying `words` as "speech.wav"; empty when it could
    // not be made.
    QString spokenFile(const QByteArray& words)
    {
        const QString text = m_app.filePath("speech.txt");
        QFile file(text);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(words + '\n');
        file.close();
        const QString speech = m_app.filePath("speech.wav");
        int spoken = -1;
        m_app.run("text2wave", {"-eval", "(voice_cmu_us_slt_arctic_hts)", text, "-o", speech}, &spoken);
        return spoken == 0 ? speech : QString();
    }

    // Opens the settings window on its Integrations page.
    void openIntegrationsPage()
    {
        QString error;
        ASSERT_TRUE(m_app.waitForWindow("Orvanta", 60s)) << m_app.output().toStdString();
        ASSERT_TRUE(m_app.passWelcome(&error)) << error.toStdString();
        ASSERT_TRUE(m_app.drive({"press|Orvanta|menu item", "press|Settings\u2026|menu item"}, &error))
            << error.toStdString();
        ASSERT_TRUE(m_app.waitForWindow("General \u2014 Orvanta")) << m_app.mappedWindowTitles().join(", ").toStdString();
        ASSERT_TRUE(m_app.drive({"click|Integrations|list item"}, &error)) << error.toStdString();
        ASSERT_TRUE(m_app.waitForWindow("Integrations \u2014 Orvanta"))
            << m_app.mappedWindowTitles().join(", ").toStdString();
    }

    // Types `text` into the field of the sheet titled `sheet`, in place of
    // what it held.
    void typeInto(const QString& sheet, const QString& field, const QString& role, const QString& text)
    {
        QString error;
        ASSERT_TRUE(m_app.drive({"focus|" + field + "|" + role}, &error)) << error.toStdString();
        m_app.xdotool({"search", "--name", "^" + sheet + " \u2014 Orvanta$", "windowfocus", "--sync"});
        m_app.xdotool({"key", "ctrl+a", "BackSpace"});
        m_app.xdotool({"type", "--delay", "30", text});
    }

    // Opens the add sheet of the provider named `name`.
    void add(const QString& name)
    {
        QString error;
        ASSERT_TRUE(m_app.drive({"click|Add integration", "popup|" + name + "|menu item"}, &error))
            << error.toStdString();
        ASSERT_TRUE(m_app.waitForWindow(name + " \u2014 Orvanta")) << m_app.mappedWindowTitles().join(", ").toStdString();
    }

    QJsonValue stored(const QString& key) const { return m_app.settings().value(key); }

    // The requests at `path` that carried a test transcript, and those that
    // carried a real one.
    QList<QJsonObject> payloads(const LoopbackHttpServer& server, const QString& path, bool tests) const
    {
        QList<QJsonObject> found;
        for (const auto& request : server.requests()) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            if (request.target == path.toUtf8() && (body.value("title").toString() == "Orvanta Test") == tests)
                found.append(body);
        }
        return found;
    }

    TestSupport::RealApplication m_app{QStringLiteral(ORVANTA_EXECUTABLE)};
    PrivateKeyring m_keyring{m_app};
};

TEST_F(IntegrationsRunTest, AWebhookAddedInTheSettingsWindowGetsEveryFinishedTranscript)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    ASSERT_EQ(TestSupport::RealApplication::missing(), QString()) << "scripts/install-deps installs it";
    const QString speech = spokenFile("The weather is nice today. We will walk to the park and read a book.");
    ASSERT_FALSE(speech.isEmpty());
    ASSERT_NO_FATAL_FAILURE(m_keyring.start());
    LoopbackHttpServer server;
    server.route("/hook", {});
    server.route("/edited", {});
    server.route("/make", {});
    // The on-device recogniser is the chosen model.
    ASSERT_TRUE(m_app.writeSettings({{"models.active", "apple-transcription-multilingual"}}));
    QString error;
    ASSERT_TRUE(m_app.start({}, &error)) << error.toStdString();
    ASSERT_NO_FATAL_FAILURE(openIntegrationsPage());

    // Zapier: the address typed, Test, Done.
    ASSERT_NO_FATAL_FAILURE(add("Zapier"));
    ASSERT_NO_FATAL_FAILURE(typeInto("Zapier", "Webhook URL", "text", server.url("/hook")));
    ASSERT_TRUE(m_app.drive({"press|Test|push button", "wait|Success: Test sent successfully!|label"}, &error))
        << error.toStdString() << m_app.output().toStdString();
    EXPECT_EQ(payloads(server, "/hook", true).size(), 1);
    EXPECT_FALSE(stored("integrations.zapier").isObject()) << "Test stores nothing";
    ASSERT_TRUE(m_app.drive({"press|Done|push button", "gone|Test|push button"}, &error)) << error.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return stored("integrations.zapier").isObject(); }))
        << QJsonDocument(m_app.settings()).toJson().toStdString();
    EXPECT_EQ(stored("integrations.zapier").toObject().value("webhookURL").toString(), server.url("/hook"));

    // Make with a key: the key goes to the Secret Service only.
    ASSERT_NO_FATAL_FAILURE(add("Make.com"));
    ASSERT_NO_FATAL_FAILURE(typeInto("Make.com", "Webhook URL", "text", server.url("/make")));
    const QByteArray key = "make-run-key-3f9a61";
    ASSERT_NO_FATAL_FAILURE(typeInto("Make.com", "API Key", "password text", QString::fromLatin1(key)));
    ASSERT_TRUE(m_app.drive({"press|Done|push button", "gone|Test|push button"}, &error)) << error.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return stored("integrations.make").isObject(); }))
        << QJsonDocument(m_app.settings()).toJson().toStdString();
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_app.busAddress().toUtf8());
    TestSupport::keepProcessWhenSessionBusCloses();
    EXPECT_EQ(SecretServiceKeyStore().read(QStringLiteral("integrations.make.apiKey")), QString::fromLatin1(key));
    EXPECT_EQ(m_keyring.filesHolding(key), QStringList());

    // Zapier edited from its row, tested at the new address; Make removed.
    ASSERT_TRUE(m_app.drive({"press|Edit|push button|Zapier"}, &error)) << error.toStdString();
    ASSERT_TRUE(m_app.waitForWindow("Zapier \u2014 Orvanta"));
    ASSERT_NO_FATAL_FAILURE(typeInto("Zapier", "Webhook URL", "text", server.url("/edited")));
    ASSERT_TRUE(m_app.drive({"press|Test|push button", "wait|Success: Test sent successfully!|label",
                                "press|Done|push button", "gone|Test|push button"},
        &error))
        << error.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return stored("integrations.zapier").toObject().value("webhookURL").toString() == server.url("/edited"); }))
        << QJsonDocument(m_app.settings()).toJson().toStdString();
    EXPECT_EQ(payloads(server, "/edited", true).size(), 1);
    ASSERT_TRUE(m_app.drive({"press|Delete|push button|Make.com"}, &error)) << error.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !stored("integrations.make").isObject(); }))
        << QJsonDocument(m_app.settings()).toJson().toStdString();

    // Automatic sending on; a spoken file opened at the next start.
    ASSERT_TRUE(m_app.drive({"press|Automatically send after finished transcription|check box"}, &error))
        << error.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return stored("integrations.autoSendAfterTranscription").toBool(); }))
        << QJsonDocument(m_app.settings()).toJson().toStdString();
    // Quitting with a sheet open is not held up by it.
    ASSERT_NO_FATAL_FAILURE(add("n8n"));
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
    ASSERT_TRUE(m_app.start({speech}, &error)) << error.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !payloads(server, "/edited", false).isEmpty(); }, 180s))
        << m_app.output().toStdString();
    const QJsonObject sent = payloads(server, "/edited", false).first();
    QStringList words;
    for (const QJsonValue segment : sent.value("segments").toArray())
        words.append(segment.toObject().value("text").toString().toLower());
    const QString heard = words.join(' ');
    int found = 0;
    for (const char* word : {"weather", "nice", "today", "walk", "park", "read", "book"})
        found += heard.contains(QString::fromUtf8(word)) ? 1 : 0;
    EXPECT_GE(found, 4) << heard.toStdString();
    EXPECT_EQ(payloads(server, "/make", false).size(), 0) << "the removed webhook gets nothing";
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
    EXPECT_EQ(payloads(server, "/edited", false).size(), 1) << "one payload per finished transcript";
}

// A send that the last run could not finish (it quit or crashed while the
// receiver hung) goes out when the application starts again.
TEST_F(IntegrationsRunTest, ASendTheLastRunLeftPendingGoesOutAtTheNextStart)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    LoopbackHttpServer server;
    server.route("/hook", {});
    ASSERT_TRUE(m_app.writeSettings({{"integrations.zapier", QJsonObject{{"webhookURL", server.url("/hook")}}}}));
    const QString pending = m_app.filePath("data/integrations-pending.json");
    Integrations::PendingSends(pending).add({QUuid::createUuid(), Integrations::Provider::zapier,
        QStringLiteral("Fox and Mountains"), QStringLiteral("The fox climbed."),
        {{QStringLiteral("s1"), 0, 1500, QStringLiteral("The fox climbed."), QStringLiteral("Unknown"), std::nullopt,
            std::nullopt}}});
    ASSERT_TRUE(QFile::exists(pending));

    QString error;
    ASSERT_TRUE(m_app.start({}, &error)) << error.toStdString();
    ASSERT_TRUE(m_app.waitForWindow("Orvanta", 60s)) << m_app.output().toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 1 && !QFile::exists(pending); }, 60s))
        << m_app.output().toStdString();
    const QJsonObject sent = QJsonDocument::fromJson(server.requests().first().body).object();
    EXPECT_EQ(sent.value("title").toString(), "Fox and Mountains");
    EXPECT_EQ(sent.value("segments").toArray().first().toObject().value("text").toString(), "The fox climbed.");
    EXPECT_EQ(m_app.terminate(), 0) << m_app.output().toStdString();
    EXPECT_EQ(server.requestCount(), 1);
}

} // namespace
