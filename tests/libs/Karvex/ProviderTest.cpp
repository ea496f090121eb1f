/*
 * Holds the provider table and Karvex::Error to fixed values. One table of rows drives the main
 * test, which compares each provider's raw value, display name, locality and addresses; further
 * tests cover the refusal of unknown raw values, the JSON form and what an error carries. Raw
 * values and JSON are checked both ways, from provider to text and back.
 */
#include "Karvex/Provider.h"
#include "Karvex/Engine.h"
#include "Karvex/Error.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Karvex::Provider;

struct ProviderRow {
    Provider provider;
    const char* raw;
    const char* name;
    bool local;
    const char* base; // null: none
    // Whether apiKeyURL gives an address; the address itself is not pinned.
    bool keyPage;
};

// In the order of allProviders(), since the test pairs the two by index. Local rows have no key
// page, and MLX is the one local row without a base address.
const ProviderRow providerRows[] = {
    {Provider::openAI, "openAI", "OpenAI", false, nullptr, true},
    {Provider::anthropic, "anthropic", "Anthropic", false, nullptr, true},
    {Provider::google, "google", "Google", false, nullptr, true},
    {Provider::groq, "groq", "Groq", false, nullptr, true},
    {Provider::mistral, "mistral", "Mistral", false, nullptr, true},
    {Provider::openRouter, "openRouter", "OpenRouter", false, nullptr, true},
    {Provider::huggingFace, "huggingFace", "Hugging Face", false, nullptr, true},
    {Provider::mlx, "mlx", "MLX (On\u2011Device)", true, nullptr, false},
    {Provider::lmStudio, "lmStudio", "LM Studio", true, "http://localhost:1234", false},
    {Provider::ollama, "ollama", "Ollama", true, "http://localhost:11434", false},
    {Provider::xAI, "xAI", "xAI", false, nullptr, true},
    {Provider::dockerModelRunner, "dockerModelRunner", "Docker Model Runner", true, "http://localhost:12434", false},
    {Provider::localAI, "localAI", "LocalAI", true, "http://localhost:8080", false},
};

TEST(KarvexProvider, TheTableListsThirteenProvidersInOrderWithTheirProperties)
{
    const QList<Provider> all = Karvex::allProviders();
    // Must stop the test on a mismatch, because the loop indexes providerRows by the size of the
    // other list.
    ASSERT_EQ(all.size(), int(std::size(providerRows)));
    for (qsizetype i = 0; i < all.size(); ++i) {
        const ProviderRow& row = providerRows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(all[i], row.provider);
        EXPECT_EQ(Karvex::rawValue(row.provider), QString::fromUtf8(row.raw));
        EXPECT_EQ(Karvex::providerFromRawValue(QString::fromUtf8(row.raw)), row.provider);
        EXPECT_EQ(Karvex::displayName(row.provider), QString::fromUtf8(row.name));
        EXPECT_EQ(Karvex::isLocal(row.provider), row.local);
        EXPECT_EQ(Karvex::defaultBaseURL(row.provider),
            row.base ? std::optional(QUrl(QString::fromUtf8(row.base))) : std::nullopt);
        const std::optional<QUrl> keyPage = Karvex::apiKeyURL(row.provider);
        ASSERT_EQ(keyPage.has_value(), row.keyPage);
        if (keyPage) {
            EXPECT_EQ(keyPage->scheme(), u"https");
            EXPECT_FALSE(keyPage->host().isEmpty());
        }
        if (const std::optional<QUrl> base = Karvex::defaultBaseURL(row.provider)) {
            EXPECT_EQ(base->scheme(), u"http");
            EXPECT_EQ(base->host(), u"localhost");
            EXPECT_TRUE(base->path().isEmpty());
        }
    }
}

// The raw value is not the display name: OpenAI is refused where openAI is accepted, and neither
// case nor a leading space is forgiven.
TEST(KarvexProvider, RawValuesMatchExactly)
{
    for (const char* unknown : {"OpenAI", "gemini", "Google", "", " openAI", "openai"})
        EXPECT_FALSE(Karvex::providerFromRawValue(QString::fromUtf8(unknown)).has_value()) << unknown;
}

TEST(KarvexProvider, TheOnDeviceNameHoldsANonBreakingHyphen)
{
    const QString name = Karvex::displayName(Provider::mlx);
    // 15 characters, of which 14 take one byte in UTF-8 and U+2011 takes three: 14 + 3 = 17.
    EXPECT_EQ(name.toUtf8().size(), 17);
    EXPECT_TRUE(name.contains(QChar(0x2011)));
    EXPECT_NE(name, QStringLiteral("MLX (On-Device)"));
}

TEST(KarvexProvider, JsonHoldsTheBareRawString)
{
    for (const Provider provider : Karvex::allProviders()) {
        // QJsonDocument takes an array or an object at the top, so the bare string is wrapped in
        // an array to be encoded and read back at index 0.
        const QJsonArray wrapped{Karvex::toJson(provider)};
        const QByteArray encoded = QJsonDocument(wrapped).toJson(QJsonDocument::Compact);
        EXPECT_EQ(encoded, "[\"" + Karvex::rawValue(provider).toUtf8() + "\"]");
        EXPECT_EQ(Karvex::providerFromJson(QJsonDocument::fromJson(encoded).array().at(0)), provider);
    }
    // An unknown string and values of other types, null among them, give no provider rather than
    // an exception.
    for (const QJsonValue& corrupt : {QJsonValue("gemini"), QJsonValue(3), QJsonValue(), QJsonValue(QJsonArray())})
        EXPECT_FALSE(Karvex::providerFromJson(corrupt).has_value());
}

TEST(KarvexError, CarriesItsKindStatusAndMessage)
{
    const Karvex::Error refused(Karvex::Error::Case::transport, QStringLiteral("Streaming request failed"), 503, 12);
    EXPECT_EQ(refused.kind(), Karvex::Error::Case::transport);
    EXPECT_EQ(refused.status(), 503);
    EXPECT_EQ(refused.retryAfterSeconds(), 12);
    EXPECT_EQ(refused.message(), QStringLiteral("Streaming request failed"));
    EXPECT_EQ(refused.userMessage(), refused.message());
    EXPECT_STREQ(refused.what(), "Streaming request failed");

    // Without the last two arguments both optionals stay empty, so a caller can tell that no
    // status came with the error.
    const Karvex::Error missing(Karvex::Error::Case::notConfigured, QStringLiteral("Groq API key missing"));
    EXPECT_EQ(missing.status(), std::nullopt);
    EXPECT_EQ(missing.retryAfterSeconds(), std::nullopt);
    // Callers that catch broadly still read the message.
    EXPECT_EQ(Core::messageOf(std::make_exception_ptr(missing)), QStringLiteral("Groq API key missing"));
    // what() returns bytes, so a letter outside ASCII shows that they are UTF-8.
    const Karvex::Error unicode(Karvex::Error::Case::unknown, QStringLiteral("Modell \u00fcberlastet"));
    EXPECT_EQ(QString::fromUtf8(unicode.what()), unicode.message());
}

} // namespace
