/*
 * Answers questions about a provider from one constant table: its stored name, its display name,
 * whether it runs locally, and its addresses. A lookup uses the enum's number as the index into
 * the table, and a compile-time check keeps the two in step. The way back, from a stored name to a
 * provider, searches the rows instead. The JSON functions build on that pair, so a provider
 * written by one is found again by the other.
 */
#include "Karvex/Provider.h"

#include <array>
#include <string_view>

namespace Karvex {

namespace {

// The views point at string literals, which live as long as the program; this lets the whole table
// be a compile-time constant.
struct Row {
    Provider provider;
    // The text written to JSON and searched for on reading, so changing it makes values stored
    // earlier unreadable.
    std::u16string_view raw;
    std::u16string_view name;
    bool local;
    std::string_view base; // empty: none
    std::string_view keyPage; // empty: none
};

// The one description of every provider, in declaration order.
constexpr std::array<Row, 13> rows{{
    {Provider::openAI, u"openAI", u"OpenAI", false, "", "https://platform.openai.com/api-keys"},
    {Provider::anthropic, u"anthropic", u"Anthropic", false, "", "https://console.anthropic.com/settings/keys"},
    {Provider::google, u"google", u"Google", false, "", "https://aistudio.google.com/app/apikey"},
    {Provider::groq, u"groq", u"Groq", false, "", "https://console.groq.com/keys"},
    {Provider::mistral, u"mistral", u"Mistral", false, "", "https://console.mistral.ai/api-keys"},
    {Provider::openRouter, u"openRouter", u"OpenRouter", false, "", "https://openrouter.ai/settings/keys"},
    {Provider::huggingFace, u"huggingFace", u"Hugging Face", false, "", "https://huggingface.co/settings/tokens"},
    // The hyphen is U+2011, which keeps "On-Device" on one line.
    {Provider::mlx, u"mlx", u"MLX (On\u2011Device)", true, "", ""},
    {Provider::lmStudio, u"lmStudio", u"LM Studio", true, "http://localhost:1234", ""},
    {Provider::ollama, u"ollama", u"Ollama", true, "http://localhost:11434", ""},
    {Provider::xAI, u"xAI", u"xAI", false, "", "https://console.x.ai"},
    {Provider::dockerModelRunner, u"dockerModelRunner", u"Docker Model Runner", true, "http://localhost:12434", ""},
    {Provider::localAI, u"localAI", u"LocalAI", true, "http://localhost:8080", ""},
}};

const Row& rowOf(Provider provider)
{
    // There is no range check, so the value must be one of the declared providers.
    return rows[size_t(provider)];
}

// Row i must describe the provider numbered i. Swapping the mlx and lmStudio rows, for example,
// stops the build instead of giving each the other's address.
static_assert([] {
    for (size_t i = 0; i < rows.size(); ++i) {
        if (size_t(rows[i].provider) != i)
            return false;
    }
    return true;
}());

QString text(std::u16string_view view)
{
    // QChar and char16_t share the same 16-bit layout, so the units are copied without decoding.
    // The length is passed because a view promises no terminator.
    return QString(reinterpret_cast<const QChar*>(view.data()), qsizetype(view.size()));
}

std::optional<QUrl> address(std::string_view view)
{
    // An empty entry becomes nullopt, so callers need not test for an empty URL.
    if (view.empty())
        return std::nullopt;
    return QUrl(QString::fromLatin1(view.data(), qsizetype(view.size())));
}

} // namespace

QString rawValue(Provider provider)
{
    return text(rowOf(provider).raw);
}

QList<Provider> allProviders()
{
    QList<Provider> all;
    for (const Row& row : rows)
        all.append(row.provider);
    return all;
}

std::optional<Provider> providerFromRawValue(const QString& raw)
{
    for (const Row& row : rows) {
        // The comparison is exact and case-sensitive: "openAI" is found, "openai" is not.
        if (QStringView(raw) == text(row.raw))
            return row.provider;
    }
    return std::nullopt;
}

QString displayName(Provider provider)
{
    return text(rowOf(provider).name);
}

bool isLocal(Provider provider)
{
    return rowOf(provider).local;
}

std::optional<QUrl> defaultBaseURL(Provider provider)
{
    return address(rowOf(provider).base);
}

std::optional<QUrl> apiKeyURL(Provider provider)
{
    return address(rowOf(provider).keyPage);
}

QJsonValue toJson(Provider provider)
{
    // Written by name, not by number, so reordering the enum leaves stored values valid.
    return rawValue(provider);
}

std::optional<Provider> providerFromJson(const QJsonValue& value)
{
    // A number, null or object gives nullopt, just as an unknown name does.
    if (!value.isString())
        return std::nullopt;
    return providerFromRawValue(value.toString());
}

} // namespace Karvex
