#include "IntegrationsTesting.h"
#include "Features/Integrations/Models/PagePresenter.h"
#include "Models/Settings/Integrations/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"

#include "../../Models/Settings/UsageRecorder.h"
#include "../VoiceConfig/FakeKeyStore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace Integrations;

namespace {

class IntegrationsPageTest : public ::testing::Test {
protected:
    IntegrationsPageTest() { keys.writesFail = false; }

    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    VoiceConfigTests::FakeKeyStore keys;
    Integrations::Settings settings{*store, &keys};
    PagePresenter page{settings};
    UsageRecorder usage;
};

TEST_F(IntegrationsPageTest, TheAddMenusOfferWhatIsNotConfiguredInProviderOrder)
{
    const QList<Provider> all{
        Provider::zapier, Provider::n8n, Provider::make, Provider::notion, Provider::obsidian, Provider::custom};
    EXPECT_TRUE(page.showsPlaceholder());
    EXPECT_EQ(page.unconfiguredProviders(), all);

    settings.setNotion(NotionConfig{QStringLiteral("secret_abc"), QStringLiteral("0123456789abcdef0123456789abcdef"),
        QStringLiteral("Inbox")});
    settings.setZapier(ZapierConfig{QStringLiteral("https://hooks.example/z")});
    EXPECT_FALSE(page.showsPlaceholder());
    EXPECT_EQ(page.configuredProviders(), (QList<Provider>{Provider::zapier, Provider::notion}));
    EXPECT_EQ(page.unconfiguredProviders(),
        (QList<Provider>{Provider::n8n, Provider::make, Provider::obsidian, Provider::custom}));

    settings.setN8n(N8nConfig{QStringLiteral("https://n")});
    settings.setMake(MakeConfig{QStringLiteral("https://m"), std::nullopt});
    settings.setObsidian(ObsidianConfig{QStringLiteral("/vault"), QString()});
    settings.setCustom(CustomConfig{QStringLiteral("https://c")});
    EXPECT_TRUE(page.unconfiguredProviders().isEmpty());

    QSignalSpy changes(&page, &PagePresenter::changed);
    for (const Provider provider : all)
        page.remove(provider);
    EXPECT_TRUE(page.showsPlaceholder());
    EXPECT_EQ(page.unconfiguredProviders(), all);
    EXPECT_EQ(changes.size(), all.size());
    const UsageReport last = usage.reports().constLast();
    EXPECT_EQ(last.name, "App_Settings_Integrations_provider_changed");
    EXPECT_EQ(last.parameters.value("configured"), "false");
}

TEST_F(IntegrationsPageTest, TheExampleLineFollowsTheStoredTitleFormat)
{
    const QDateTime now(QDate(2025, 3, 4), QTime(9, 5));
    const QList<std::pair<TitleFormat, QString>> cases{
        {TitleFormat::displayedTitle, "Example: Meeting Notes"},
        {TitleFormat::datePrefix, "Example: 2025-03-04 - Meeting Notes"},
        {TitleFormat::dateSuffix, "Example: Meeting Notes - 2025-03-04"},
        {TitleFormat::dateTimePrefix, "Example: 2025-03-04 09:05 - Meeting Notes"},
        {TitleFormat::dateTimeSuffix, "Example: Meeting Notes - 2025-03-04 09:05"},
    };
    for (const auto& [format, line] : cases) {
        settings.setTitleFormat(format);
        EXPECT_EQ(page.exampleLine(now), line);
    }
    store->setString(QStringLiteral("integrations.titleFormat"), QStringLiteral("sometimesNever"));
    EXPECT_EQ(page.exampleLine(now), "Example: Meeting Notes");
    EXPECT_EQ(PagePresenter::menuText(settings.titleFormat()), "Title");
    EXPECT_EQ(PagePresenter::menuText(PayloadType::fullTranscript), "Full transcript");
}

TEST_F(IntegrationsPageTest, RowsSummariseWhereTheySendAndNeverShowASecret)
{
    const QString longAddress = QStringLiteral(" https://hooks.example.com/catch/") + QString(200, u'x')
        + QStringLiteral("/end ");
    settings.setZapier(ZapierConfig{longAddress});
    settings.setMake(MakeConfig{QStringLiteral("https://make.example/hook"), QStringLiteral("make-key-123")});
    settings.setNotion(NotionConfig{QStringLiteral("secret_notion_456"),
        QStringLiteral("0123456789abcdef0123456789abcdef"), std::nullopt});
    settings.setObsidian(ObsidianConfig{QStringLiteral("/home/u/vault"), QString()});
    CustomConfig custom{QStringLiteral("https://c.example/in")};
    custom.authType = AuthType::bearerToken;
    custom.bearerToken = QStringLiteral("bearer-789");
    settings.setCustom(custom);

    EXPECT_EQ(page.subtitle(Provider::zapier), longAddress) << "kept whole, blanks and all";
    EXPECT_EQ(page.subtitle(Provider::n8n), QString());
    EXPECT_EQ(page.subtitle(Provider::make), "https://make.example/hook");
    EXPECT_EQ(page.subtitle(Provider::notion), "Notion Page");
    EXPECT_EQ(page.subtitle(Provider::obsidian), "Obsidian Vault");
    EXPECT_EQ(page.subtitle(Provider::custom), "https://c.example/in");
    for (const Provider provider : allCases<Provider>()) {
        for (const char* secret : {"make-key-123", "secret_notion_456", "bearer-789", "0123456789abcdef"})
            EXPECT_FALSE(page.subtitle(provider).contains(QLatin1String(secret)));
    }

    settings.setNotion(NotionConfig{QStringLiteral("secret_notion_456"),
        QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("")});
    EXPECT_EQ(page.subtitle(Provider::notion), "Notion Page");
    settings.setNotion(NotionConfig{QStringLiteral("secret_notion_456"),
        QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("Team notes")});
    EXPECT_EQ(page.subtitle(Provider::notion), "Team notes");
    settings.setObsidian(ObsidianConfig{QStringLiteral("/home/u/vault"), QStringLiteral("Meetings/2025")});
    EXPECT_EQ(page.subtitle(Provider::obsidian), "Meetings/2025");
}

} // namespace
