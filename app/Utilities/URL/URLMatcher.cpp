#include "Utilities/URL/URLMatcher.h"

#include <QStringList>

namespace {

URLMatcher::Components componentsOf(const QUrl& url)
{
    URLMatcher::Components components;
    if (!url.scheme().isEmpty())
        components.scheme = url.scheme();
    if (!url.host().isEmpty())
        components.host = url.host();
    components.path = url.path(QUrl::FullyDecoded);
    if (url.hasQuery()) {
        const QString query = url.query(QUrl::FullyEncoded);
        const QStringList items = query.split(u'&');
        for (const QString& item : items) {
            const qsizetype equals = item.indexOf(u'=');
            URLMatcher::Components::QueryItem parsed;
            if (equals < 0) {
                parsed.name = QUrl::fromPercentEncoding(item.toUtf8());
            } else {
                parsed.name = QUrl::fromPercentEncoding(item.left(equals).toUtf8());
                parsed.value = QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
            }
            components.queryItems.append(std::move(parsed));
        }
    }
    return components;
}

} // namespace

URLMatcher::URLMatcher(const std::optional<QUrl>& url)
{
    if (!url || url->isEmpty() || !url->isValid())
        return;
    m_address = *url;
    m_url = componentsOf(*url);
    m_noOp = false;
}

URLMatcher::URLMatcher(QUrl address, Components url, bool noOp, QList<Predicate> matchers)
    : m_address(std::move(address))
    , m_url(std::move(url))
    , m_noOp(noOp)
    , m_matchers(std::move(matchers))
{
}

URLMatcher URLMatcher::expect(Predicate matcher) const
{
    QList<Predicate> matchers = m_matchers;
    matchers.append(
        [noOp = m_noOp, matcher = std::move(matcher)](const Components& url) { return !noOp && matcher(url); });
    return URLMatcher(m_address, m_url, m_noOp, std::move(matchers));
}

URLMatcher URLMatcher::scheme(const QString& expected) const
{
    return expect([expected](const Components& url) { return url.scheme && *url.scheme == expected; });
}

URLMatcher URLMatcher::host(const QString& expected, bool exact) const
{
    if (exact)
        return expect([expected](const Components& url) { return url.host && *url.host == expected; });
    // Whole labels only: a substring test would let "files-server" pass for
    // "server", or "example.com.evil.net" for "example.com".
    return expect([expected](const Components& url) {
        const QString host = url.host.value_or(QString());
        return host == expected || host.endsWith(u'.' + expected);
    });
}

bool URLMatcher::rulesHold() const
{
    if (m_noOp)
        return false;
    for (const Predicate& rule : m_matchers) {
        if (!rule(m_url))
            return false;
    }
    return true;
}

std::optional<URLMatcher::Parts> URLMatcher::passingParts() const
{
    if (!rulesHold())
        return std::nullopt;
    Parts parts;
    parts.scheme = m_url.scheme.value_or(QString());
    parts.host = m_url.host.value_or(QString());
    parts.path = m_url.path;
    for (const auto& item : m_url.queryItems) {
        if (item.value)
            parts.query.insert(item.name, *item.value);
        else
            parts.query.remove(item.name);
    }
    return parts;
}

std::optional<QUrl> URLMatcher::passingAddress() const
{
    if (!rulesHold() || !m_address.isValid())
        return std::nullopt;
    return m_address;
}
