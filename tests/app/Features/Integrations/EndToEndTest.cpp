/*
 * Runs real transcription jobs with two destinations configured, a webhook on the loopback server
 * and a note folder in a temporary vault, and checks what arrives at each. A run saves its
 * transcript, and with automatic sending on the shared integration service delivers it. The tests
 * therefore set up the settings first, run the job, then wait for both destinations and for the
 * service to go idle before they count anything.
 */
#include "Models/Settings/Integrations/Settings.h"
#include "Features/Integrations/Services/Service.h"
#include "Features/TitleGeneration/Services/Service.h"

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

// A language model that names every transcript alike.
class FixedTitles final : public TitleGeneration::Service {
public:
    QString generateTitle(const QString&, const std::shared_ptr<Store::JobStore>&, const ::Settings&) override
    {
        return QStringLiteral("Fox and Mountains");
    }
};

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

    // Both destinations are already configured for this run, so a transcript sent in spite of the
    // switch would add to the single request expected at the end.
    integrations.setAutoSendAfterTranscription(false);
    run(makeJob({input}), defaultConfig());

    integrations.setAutoSendAfterTranscription(true);
    run(makeJob({input}), defaultConfig());
    const QString notes = vault.filePath(QStringLiteral("Transcripts"));
    // Delivery may still be going on when run() returns, so both destinations are polled. It is an
    // assertion because the code below takes the first request, which needs a list that is not
    // empty.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return server.requestCount() == 1 && !QDir(notes).entryList(QDir::Files).isEmpty();
    }, std::chrono::seconds(30)));
    // Waiting for the service to go idle, then handling the events left over, gives a stray second
    // delivery the chance to show before the exact counts.
    EXPECT_TRUE(TestSupport::waitUntil([] { return !Integrations::Service::shared().isSending(); }));
    TestSupport::processPendingEvents();

    EXPECT_EQ(server.requestCount(), 1);
    const QJsonObject payload = QJsonDocument::fromJson(server.requests().first().body).object();
    EXPECT_EQ(payload.value(QStringLiteral("title")).toString(), QStringLiteral("Interview"));
    EXPECT_TRUE(payload.value(QStringLiteral("segments")).toArray().first()[QStringLiteral("text")].toString().contains(
        QStringLiteral("chunk")));
    EXPECT_EQ(QDir(notes).entryList(QDir::Files), QStringList{QStringLiteral("Interview.md")});
}

TEST_F(IntegrationsEndToEndTest, WhatGoesOutCarriesTheTitleTheModelGave)
{
    // The title service is shared by the whole process, so the one in place is kept for later.
    auto previous = TitleGeneration::Service::replaceShared(std::make_unique<FixedTitles>());
    LoopbackHttpServer server;
    server.route(QStringLiteral("/hook"), {});
    QTemporaryDir vault;
    Integrations::Settings& integrations = *m_settings->integrations();
    integrations.setZapier(Integrations::ZapierConfig{server.url(QStringLiteral("/hook"))});
    integrations.setObsidian(Integrations::ObsidianConfig{vault.path(), QStringLiteral("Transcripts")});
    integrations.setAutoSendAfterTranscription(true);
    m_settings->general()->setAutoGenerateTitle(true);
    const auto job = makeJob({media(QStringLiteral("talk.wav"), TestSupport::tone(440, 2, 16000))});

    run(job, defaultConfig());

    const QString notes = vault.filePath(QStringLiteral("Transcripts"));
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return server.requestCount() == 1 && !QDir(notes).entryList(QDir::Files).isEmpty();
    }, std::chrono::seconds(30)));
    EXPECT_TRUE(TestSupport::waitUntil([] { return !Integrations::Service::shared().isSending(); }));
    // Put back before the assertion below, which would leave the test early and keep the fixed
    // titles in place for later tests. The waits above are expectations for the same reason.
    TitleGeneration::Service::replaceShared(std::move(previous));
    EXPECT_EQ(job->name()->title(), QStringLiteral("Fox and Mountains"));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().first().body).object().value(QStringLiteral("title")).toString(),
        QStringLiteral("Fox and Mountains"));
    // The note is named after the title, with the extension added.
    EXPECT_EQ(QDir(notes).entryList(QDir::Files), QStringList{QStringLiteral("Fox and Mountains.md")});
}

} // namespace
