#include "IntegrationsTesting.h"
#include "Models/Settings/Integrations/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"

#include "../../Models/Settings/UsageRecorder.h"
#include "../VoiceConfig/FakeKeyStore.h"

#include "TestSupport/LogCapture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

using namespace Integrations;

namespace {

class IntegrationSettingsTest : public ::testing::Test {
protected:
    IntegrationSettingsTest() { keys.writesFail = false; }

    QJsonObject storedJson(const char* key) const
    {
        return QJsonDocument::fromJson(store->dataValue(QString::fromLatin1(key)).value_or(QByteArray())).object();
    }

    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    VoiceConfigTests::FakeKeyStore keys;
    Integrations::Settings settings{*store, &keys};
    UsageRecorder usage;
};

TEST_F(IntegrationSettingsTest, AFreshInstallSendsNothing)
{
    EXPECT_FALSE(settings.autoSendAfterTranscription());
    EXPECT_EQ(settings.titleFormat(), TitleFormat::displayedTitle);
    EXPECT_EQ(settings.payloadType(), PayloadType::segments);
    EXPECT_TRUE(settings.configuredProviders().isEmpty());
    EXPECT_EQ(settings.notionBaseURL(), QUrl(QStringLiteral("https://api.notion.com")));
    EXPECT_TRUE(store->keys().isEmpty());
}

TEST_F(IntegrationSettingsTest, SecretsGoToTheKeyStoreAndNeverIntoTheStoredRecord)
{
    const QList<AnyConfig> records{
        MakeConfig{QStringLiteral("https://m.example/hook"), QStringLiteral("make-key")},
        NotionConfig{QStringLiteral("notion-secret"), QStringLiteral("page"), QStringLiteral("Inbox")},
        CustomConfig{QStringLiteral("https://c.example"), AuthType::bearerToken, QStringLiteral("u"),
            QStringLiteral("pass"), QStringLiteral("token"), QStringLiteral("X-Key"), QStringLiteral("key"),
            ApiKeyLocation::header},
    };
    for (const AnyConfig& record : records) {
        settings.save(record);
        const Provider provider = providerOf(record);
        EXPECT_EQ(settings.config(provider), record) << id(provider).toStdString();
        const QByteArray stored = store->dataValue(QStringLiteral("integrations.") + id(provider)).value();
        for (const char* secret : {"make-key", "notion-secret", "pass", "token", "\"key\""})
            EXPECT_FALSE(stored.contains(secret)) << stored.toStdString();
    }
    EXPECT_EQ(keys.read(QStringLiteral("integrations.make.apiKey")), u"make-key");
    EXPECT_EQ(keys.read(QStringLiteral("integrations.notion.integrationSecret")), u"notion-secret");
    EXPECT_EQ(keys.read(QStringLiteral("integrations.custom.basicPassword")), u"pass");
    EXPECT_EQ(keys.read(QStringLiteral("integrations.custom.bearerToken")), u"token");
    EXPECT_EQ(keys.read(QStringLiteral("integrations.custom.apiKeyValue")), u"key");

    // A cleared secret leaves no item behind; clearing the provider removes
    // all of its items and keeps its key, empty.
    CustomConfig custom = std::get<CustomConfig>(records.at(2));
    custom.bearerToken.clear();
    settings.setCustom(custom);
    EXPECT_EQ(keys.read(QStringLiteral("integrations.custom.bearerToken")), std::nullopt);
    settings.clearConfiguration(Provider::custom);
    EXPECT_EQ(keys.read(QStringLiteral("integrations.custom.basicPassword")), std::nullopt);
    EXPECT_EQ(store->dataValue(QStringLiteral("integrations.custom")), QByteArray());
    EXPECT_FALSE(settings.custom());
}

TEST_F(IntegrationSettingsTest, ASecretLeftInStoredJsonMovesToTheKeyStoreOnlyOnceItTookIt)
{
    store->setData(QStringLiteral("integrations.make"), R"({"webhookURL": "https://m", "apiKey": "old-key"})");

    keys.writesFail = true;
    EXPECT_EQ(settings.make()->apiKey, u"old-key");
    EXPECT_EQ(storedJson("integrations.make").value(QStringLiteral("apiKey")).toString(), QStringLiteral("old-key"));

    keys.writesFail = false;
    EXPECT_EQ(settings.make()->apiKey, u"old-key");
    EXPECT_FALSE(storedJson("integrations.make").contains(QStringLiteral("apiKey")));
    EXPECT_EQ(keys.read(QStringLiteral("integrations.make.apiKey")), u"old-key");
    EXPECT_EQ(settings.make()->apiKey, u"old-key");
}

TEST_F(IntegrationSettingsTest, ASaveTheKeyStoreRefusesStoresNothingAndSaysWhy)
{
    settings.setNotion(NotionConfig{QStringLiteral("first"), QStringLiteral("page"), std::nullopt});
    usage.clear();
    int announced = 0;
    QObject::connect(&settings, &Integrations::Settings::configurationChanged, [&] { ++announced; });

    keys.writesFail = true;
    try {
        settings.setNotion(NotionConfig{QStringLiteral("second"), QStringLiteral("other"), std::nullopt});
        ADD_FAILURE() << "the save succeeded";
    } catch (const Integrations::Settings::SaveError& error) {
        EXPECT_TRUE(error.userMessage().contains(QStringLiteral("Notion"))) << error.what();
        EXPECT_TRUE(error.userMessage().contains(QStringLiteral("No login collection"))) << error.what();
    }
    EXPECT_EQ(settings.notion(), (NotionConfig{QStringLiteral("first"), QStringLiteral("page"), std::nullopt}));
    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(usage.reports().isEmpty());
}

TEST_F(IntegrationSettingsTest, ProvidersAreListedInTheirOwnOrderWhateverOrderTheyWereSavedIn)
{
    settings.setObsidian(ObsidianConfig{QStringLiteral("/vault"), QString()});
    settings.setN8n(N8nConfig{QStringLiteral(" ")});
    settings.setZapier(ZapierConfig{QStringLiteral("https://z")});
    EXPECT_EQ(settings.configuredProviders(), (QList<Provider>{Provider::zapier, Provider::obsidian}));
    EXPECT_TRUE(settings.n8n());
    EXPECT_FALSE(settings.isConfigured(Provider::n8n));
}

TEST_F(IntegrationSettingsTest, EverySaveIsAnnouncedAndSignalledAlsoWhenNothingChanged)
{
    QList<Provider> announced;
    QObject::connect(&settings, &Integrations::Settings::configurationChanged, [&](Provider provider) { announced.append(provider); });
    const ZapierConfig zapier{QStringLiteral("https://z")};
    settings.setZapier(zapier);
    settings.setZapier(zapier);
    settings.setN8n(N8nConfig{QStringLiteral("")});
    settings.clearConfiguration(Provider::zapier);
    settings.setPayloadType(PayloadType::fullTranscript);
    settings.setAutoSendAfterTranscription(true);

    EXPECT_EQ(announced, (QList<Provider>{Provider::zapier, Provider::zapier, Provider::n8n, Provider::zapier}));
    const auto changed = [](const char* provider, const char* configured) {
        return UsageReport{QStringLiteral("App_Settings_Integrations_provider_changed"),
            {{QStringLiteral("provider"), QString::fromLatin1(provider)},
                {QStringLiteral("configured"), QString::fromLatin1(configured)}}};
    };
    EXPECT_EQ(usage.reports(),
        (QList<UsageReport>{changed("zapier", "true"), changed("zapier", "true"), changed("n8n", "false"),
            changed("zapier", "false"),
            {QStringLiteral("App_Settings_Integrations_payloadType_changed"),
                {{QStringLiteral("value"), QStringLiteral("fullTranscript")}}},
            {QStringLiteral("App_Settings_Integrations_autoSend_changed"),
                {{QStringLiteral("isEnabled"), QStringLiteral("true")}}}}));
}

TEST_F(IntegrationSettingsTest, ADamagedRecordReadsAsNothingAndIsLoggedAtEachRead)
{
    store->setData(QStringLiteral("integrations.notion"), "{\"parentPageId\": ");
    TestSupport::LogCapture log("orvanta.Integrations.Settings");
    EXPECT_FALSE(settings.notion());
    EXPECT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(settings.configuredProviders().isEmpty());
    EXPECT_EQ(log.messages().size(), 2);
    EXPECT_TRUE(log.messages().first().startsWith(QStringLiteral("Failed to decode config:")))
        << log.messages().first().toStdString();
    // The damaged data stays until the user saves again.
    EXPECT_EQ(store->dataValue(QStringLiteral("integrations.notion")), QByteArray("{\"parentPageId\": "));
}

TEST_F(IntegrationSettingsTest, SecretsAreReadFromTheKeyStoreOncePerProcess)
{
    keys.write(QStringLiteral("integrations.notion.integrationSecret"), QStringLiteral("s"));
    store->setData(QStringLiteral("integrations.notion"), R"({"parentPageId": "p"})");
    EXPECT_EQ(settings.configuredProviders(), QList<Provider>{Provider::notion});
    // A keyring that went away since is not asked again.
    keys.readsFail = true;
    EXPECT_EQ(settings.configuredProviders(), QList<Provider>{Provider::notion});
    EXPECT_EQ(settings.notion()->integrationSecret, u"s");
}

} // namespace
