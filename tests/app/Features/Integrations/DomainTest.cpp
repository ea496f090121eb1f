/*
 * Checks the value types behind the integration settings: title formatting, the JSON form of
 * records, their completeness rules, error texts and identifier conversion. Title tests fix the
 * local zone first, because format() turns a UTC date into local time. Encoding tests compare
 * whole JSON objects, so an extra member, such as a secret that slipped in, fails just as a
 * missing one does. Secrets travel apart from the JSON, by name, and a record is equal to its
 * source once both halves are back.
 */
#include "Models/Settings/Integrations/Domain.h"

#include "IntegrationsTesting.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace Integrations;
using IntegrationsTesting::LocalZone;

namespace {

// Text that is not valid JSON, or whose top level is not an object, gives an empty object instead
// of an error.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

struct TitleCase {
    TitleFormat format;
    const char* title;
    const char* expected;
};

class TitleFormatTest : public ::testing::TestWithParam<TitleCase> { };

TEST_P(TitleFormatTest, FormatsTheTitleWithTheLocalDate)
{
    // Must stand before the call to format(). Berlin is one hour ahead of UTC on 5 March, so
    // 08:07:30 becomes 09:07, and the seconds are dropped.
    const LocalZone zone("Europe/Berlin");
    // 09:07 in Berlin.
    const QDateTime date(QDate(2025, 3, 5), QTime(8, 7, 30), QTimeZone::utc());
    EXPECT_EQ(format(GetParam().format, QString::fromUtf8(GetParam().title), date).toStdString(), GetParam().expected);
}

// The last case has an empty title: the separator stays, so the result starts with a blank.
INSTANTIATE_TEST_SUITE_P(Formats, TitleFormatTest,
    ::testing::Values(TitleCase{TitleFormat::displayedTitle, "Meeting", "Meeting"},
        TitleCase{TitleFormat::datePrefix, "Meeting", "2025-03-05 - Meeting"},
        TitleCase{TitleFormat::dateSuffix, "Meeting", "Meeting - 2025-03-05"},
        TitleCase{TitleFormat::dateTimePrefix, "Meeting", "2025-03-05 09:07 - Meeting"},
        TitleCase{TitleFormat::dateTimeSuffix, "Meeting", "Meeting - 2025-03-05 09:07"},
        TitleCase{TitleFormat::dateSuffix, "", " - 2025-03-05"}));

TEST(TitleFormat, ADateJustBeforeMidnightInUtcIsTheNextDayEastOfIt)
{
    // Tokyo is nine hours ahead of UTC, so 23:59 on the 5th is 08:59 on the 6th.
    const LocalZone zone("Asia/Tokyo");
    const QDateTime date(QDate(2025, 3, 5), QTime(23, 59), QTimeZone::utc());
    EXPECT_EQ(format(TitleFormat::datePrefix, QStringLiteral("T"), date), QStringLiteral("2025-03-06 - T"));
}

TEST(Records, EncodeOnlyTheirNonSecretMembers)
{
    // Every member is filled, so that a leaked one would show. The password, token and key value
    // must not appear below, while the user name and header name do.
    CustomConfig custom{QStringLiteral("https://hooks.example/x"), AuthType::apiKey, QStringLiteral("user"),
        QStringLiteral("password"), QStringLiteral("token"), QStringLiteral("X-Key"), QStringLiteral("value"),
        ApiKeyLocation::queryParam};
    EXPECT_EQ(custom.toJson(),
        parse(R"({"url": "https://hooks.example/x", "authType": "apiKey", "basicUsername": "user",
                  "apiKeyHeader": "X-Key", "apiKeyLocation": "queryParam"})"));
    EXPECT_EQ((MakeConfig{QStringLiteral("https://m.example"), QStringLiteral("key")}.toJson()),
        parse(R"({"webhookURL": "https://m.example"})"));
    // An absent page title leaves no member at all, not a null one.
    EXPECT_EQ((NotionConfig{QStringLiteral("secret"), QStringLiteral("abc"), std::nullopt}.toJson()),
        parse(R"({"parentPageId": "abc"})"));

    // What is encoded reads back, the secrets then coming from elsewhere.
    CustomConfig read = CustomConfig::fromJson(custom.toJson());
    // Equality covers the secrets too, so they have to be carried over before the comparison.
    for (const QString& name : CustomConfig::secretNames())
        read.setSecret(name, custom.secret(name));
    EXPECT_EQ(read, custom);
}

TEST(Records, DecodingFailsOnAnyMissingOrUnknownRequiredMember)
{
    // Each entry breaks one rule: an unknown authType, a missing url, a url that is a number, and
    // a location whose capital H matches no identifier.
    const char* const damaged[] = {
        R"({"url": "https://x", "authType": "digest", "basicUsername": "", "apiKeyHeader": "", "apiKeyLocation": "header"})",
        R"({"authType": "none", "basicUsername": "", "apiKeyHeader": "", "apiKeyLocation": "header"})",
        R"({"url": 5, "authType": "none", "basicUsername": "", "apiKeyHeader": "", "apiKeyLocation": "header"})",
        R"({"url": "https://x", "authType": "none", "basicUsername": "", "apiKeyHeader": "", "apiKeyLocation": "Header"})",
    };
    for (const char* json : damaged)
        EXPECT_THROW(CustomConfig::fromJson(parse(json)), DecodeError) << json;
    EXPECT_THROW(ObsidianConfig::fromJson(parse(R"({"vault": "/v"})")), DecodeError);
}

TEST(Records, AMakeKeyThatIsNullOrMissingReadsAsAbsent)
{
    EXPECT_EQ(MakeConfig::fromJson(parse(R"({"webhookURL": "https://m", "apiKey": null})")).apiKey, std::nullopt);
    EXPECT_EQ(MakeConfig::fromJson(parse(R"({"webhookURL": "https://m"})")).apiKey, std::nullopt);
    EXPECT_EQ(MakeConfig::fromJson(parse(R"({"webhookURL": "https://m", "apiKey": "k"})")).apiKey, u"k");
}

TEST(Records, AreCompleteByTheirOwnRule)
{
    // A value counts when it holds something besides white space; blanks around it do no harm.
    EXPECT_FALSE(ZapierConfig{QStringLiteral(" \n")}.isConfigured());
    EXPECT_TRUE(ZapierConfig{QStringLiteral(" a ")}.isConfigured());
    EXPECT_FALSE((NotionConfig{QStringLiteral("secret"), QString(), std::nullopt}.isConfigured()));
    EXPECT_TRUE((NotionConfig{QStringLiteral("secret"), QStringLiteral("p"), std::nullopt}.isConfigured()));
    EXPECT_FALSE((ObsidianConfig{QStringLiteral("\t"), QStringLiteral("Notes")}.isConfigured()));
    // The vault alone decides, the folder may be empty.
    EXPECT_TRUE((ObsidianConfig{QStringLiteral("/vault"), QString()}.isConfigured()));
    CustomConfig basic;
    basic.url = QStringLiteral("https://x");
    basic.authType = AuthType::basic;
    // Basic authentication without a user name or password still counts as configured: the address
    // is enough.
    EXPECT_TRUE(basic.isConfigured());
}

TEST(IntegrationErrors, SayWhatFailed)
{
    EXPECT_EQ(IntegrationError::notConfigured(Provider::custom).userMessage(),
        QStringLiteral("Custom Webhook is not configured."));
    EXPECT_EQ(IntegrationError::unexpectedStatusCode(500, std::nullopt).userMessage(),
        QStringLiteral("Received unexpected status: 500."));
    // An empty body reads like an absent one and adds no details line.
    EXPECT_EQ(IntegrationError::unexpectedStatusCode(500, QString()).userMessage(),
        QStringLiteral("Received unexpected status: 500."));
    const IntegrationError busy = IntegrationError::unexpectedStatusCode(503, QStringLiteral("busy"));
    EXPECT_EQ(busy.userMessage(), QStringLiteral("Received unexpected status: 503.\nDetails: busy"));
    // The wrapped error keeps its own two lines, so the message grows to three.
    const IntegrationError retries = IntegrationError::maxRetriesReached(busy);
    EXPECT_EQ(retries.userMessage(),
        QStringLiteral("Maximum retries reached.\nLast error: Received unexpected status: 503.\nDetails: busy"));
    // What logs and reports carry: no body.
    EXPECT_EQ(retries.report(), QStringLiteral("maxRetriesReached (unexpectedStatusCode) 503"));
    EXPECT_EQ(IntegrationError::obsidianAPIError(QStringLiteral("full")).userMessage(),
        QStringLiteral("Could not write the Obsidian note: full"));
}

TEST(Enumerations, ConvertOnlyFromTheirExactIdentifiers)
{
    EXPECT_EQ(fromId<Provider>(u"custom"), Provider::custom);
    EXPECT_EQ(fromId<Provider>(u"Custom"), std::nullopt);
    EXPECT_EQ(fromId<ApiKeyLocation>(u"queryParam"), ApiKeyLocation::queryParam);
    EXPECT_EQ(fromId<TitleFormat>(u"DatePrefix"), std::nullopt);
    // Walks all cases, so a provider whose identifier does not read back fails here.
    for (const Provider provider : allCases<Provider>())
        EXPECT_EQ(fromId<Provider>(id(provider)), provider);
}

} // namespace
