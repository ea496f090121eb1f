/*
 * Turns a link's text, or the page's payload for it, into an address with an allowed scheme, or
 * into none. Text runs through an ordered chain: fragments, scripts and data drop out first, then
 * a full address, "//host", an e-mail address and a bare host are tried in turn. Each completed
 * guess is parsed and has its scheme checked again before it is returned. The payload form tries
 * the resolved address first and then hands the written link to the same chain.
 */
#include "Features/Summarization/Utilities/SummaryLinks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace Summarization::SummaryLinks {

namespace {

std::optional<QUrl> parsed(const QString& text)
{
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

// Only the four schemes leave; a resolved text of any other kind is none.
std::optional<QUrl> externalOnly(std::optional<QUrl> url)
{
    if (url && isExternallyHandled(*url))
        return url;
    return std::nullopt;
}

} // namespace

bool isExternallyHandled(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto" || scheme == u"tel";
}

std::optional<QUrl> resolveExternalUrl(const QString& rawText)
{
    static const QRegularExpression email(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    static const QRegularExpression bareHost(QStringLiteral("^[A-Za-z0-9.-]+\\.[A-Za-z]{2,}.*$"));

    const QString text = rawText.trimmed();
    if (text.isEmpty() || text.startsWith(u'#'))
        return std::nullopt;
    const QString lower = text.toLower();
    if (lower.startsWith(u"javascript:") || lower.startsWith(u"data:"))
        return std::nullopt;
    // Failing here does not end the search: "example.org:8080" parses with "example.org" as its
    // scheme, and is completed as a bare host further down.
    if (std::optional<QUrl> url = parsed(text); url && isExternallyHandled(*url))
        return url;
    if (lower.startsWith(u"//")) {
        if (std::optional<QUrl> url = externalOnly(parsed(QStringLiteral("https:") + text)))
            return url;
    }
    if (email.match(text).hasMatch())
        return externalOnly(parsed(QStringLiteral("mailto:") + text));
    if (bareHost.match(text).hasMatch())
        return externalOnly(parsed(QStringLiteral("https://") + text));
    return std::nullopt;
}

std::optional<QUrl> resolveExternalUrl(const QJsonValue& payload)
{
    if (payload.isString())
        return resolveExternalUrl(payload.toString());
    if (!payload.isObject())
        return std::nullopt;
    const QJsonObject object = payload.toObject();
    // The resolved address is taken only as it stands, with no completion; if it has another
    // scheme, as "qrc:/x" does, the written link decides.
    if (const QJsonValue absolute = object.value(QStringLiteral("absolute")); absolute.isString()) {
        if (std::optional<QUrl> url = parsed(absolute.toString()); url && isExternallyHandled(*url))
            return url;
    }
    if (const QJsonValue href = object.value(QStringLiteral("href")); href.isString())
        return resolveExternalUrl(href.toString());
    return std::nullopt;
}

QString describe(const QJsonValue& payload)
{
    switch (payload.type()) {
    case QJsonValue::String:
        return payload.toString();
    case QJsonValue::Double:
        // Seventeen significant digits are enough to tell any two doubles apart, at the price of
        // forms such as 0.10000000000000001 for 0.1.
        return QString::number(payload.toDouble(), 'g', 17);
    case QJsonValue::Bool:
        return payload.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(payload.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(payload.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nil");
}

} // namespace Summarization::SummaryLinks
