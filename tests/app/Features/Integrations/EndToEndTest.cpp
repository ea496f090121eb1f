#include "Features/Integrations/Models/Settings.h"
#include "Features/Integrations/Services/Service.h"

#include "../../Processing/Transcriber/TranscriberFixture.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace TranscriberTesting;

namespace {

class IntegrationsEndToEndTest : public TranscriberTest { };

TEST_F(IntegrationsEndToEndTest, AFinishedTranscriptLeavesOnlyWhenAutomaticSendingIsOn)
{
    LoopbackHttpServer server;
    LoopbackHttpServer::Route ok;
    server.route(QStringLiteral("/hook"), ok);
    QTemporaryDir vault;
    Integrations::Settings& integrations = *m_settings->integrations();
    integrations.setZapier(Integrations::ZapierConfig{server.url(QStringLiteral("/hook"))});
    integrations.setObsidian(Integrations::ObsidianConfig{vault.path(), QStringLiteral("Transcripts")});
    const QString input = media(QStringLiteral("talk.wav"), TestSupport::tone(440, 2, 16000));

    integrations.setAutoSendAfterTranscription(false);
    run(makeJob({input}), defaultConfig());

    integrations.setAutoSendAfterTranscription(true);
    run(makeJob({input}), defaultConfig());
    const QString notes = vault.filePath(QStringLiteral("Transcripts"));
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return server.requestCount() == 1 && !QDir(notes).entryList(QDir::Files).isEmpty();
    }, std::chrono::seconds(30)));
    EXPECT_TRUE(TestSupport::waitUntil([] { return !Integrations::Service::shared().isSending(); }));
    TestSupport::processPendingEvents();

    EXPECT_EQ(server.requestCount(), 1);
    const QJsonObject payload = QJsonDocument::fromJson(server.requests().first().body).object();
    EXPECT_EQ(payload.value(QStringLiteral("title")).toString(), QStringLiteral("Interview"));
    EXPECT_TRUE(payload.value(QStringLiteral("segments")).toArray().first()[QStringLiteral("text")].toString().contains(
        QStringLiteral("chunk")));
    EXPECT_EQ(QDir(notes).entryList(QDir::Files), QStringList{QStringLiteral("Interview.md")});
}

} // namespace
