#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// A small rule set over one address. Wrap an address, add rules about its
// scheme and host (or rules of your own), then ask the matcher to call a
// handler with the address's parts only when every rule holds.
//
// Immutable: each rule returns a new matcher and leaves this one as it was.
class URLMatcher {
public:
    // The parsed address. A query item without "=" has no value; one with
    // "=" and nothing after it has the empty value.
    struct Components {
        struct QueryItem {
            QString name;
            std::optional<QString> value;
        };

        std::optional<QString> scheme;
        std::optional<QString> host;
        QString path; // percent-decoded
        QList<QueryItem> queryItems; // percent-decoded, in order
    };

    using Predicate = std::function<bool(const Components&)>;
    using QueryMap = QHash<QString, QString>;

    // No address, or one that does not parse, gives a no-op matcher: it
    // never matches and never calls a handler.
    explicit URLMatcher(const std::optional<QUrl>& url);

    const Components& url() const { return m_url; }
    bool noOp() const { return m_noOp; }

    URLMatcher expect(Predicate matcher) const;

    // The scheme equals `expected` exactly. Schemes are kept in lower case by
    // the address parser, so expect them in lower case.
    URLMatcher scheme(const QString& expected) const;

    // With `exact`, the host equals `expected`. Otherwise the host is
    // `expected` or lies under it: "example.com" admits "example.com" and
    // "api.example.com" but never "badexample.com" or "example.com.evil.net".
    URLMatcher host(const QString& expected, bool exact) const;

    // Calls `handler` when every rule holds, evaluating the rules in the
    // order they were added and stopping at the first that fails. The
    // handler takes either (scheme, host, path, query map), answering a bool
    // (passed back; false when a rule failed) or nothing, or the address.
    template <typename Handler> auto matches(Handler&& handler) const
    {
        if constexpr (std::is_invocable_v<Handler&, const QUrl&>) {
            if (const auto address = passingAddress())
                std::invoke(handler, *address);
        } else {
            using Result
                = std::invoke_result_t<Handler&, const QString&, const QString&, const QString&, const QueryMap&>;
            const auto parts = passingParts();
            if constexpr (std::is_same_v<Result, void>) {
                if (parts)
                    std::invoke(handler, parts->scheme, parts->host, parts->path, parts->query);
            } else {
                if (!parts)
                    return false;
                return static_cast<bool>(std::invoke(handler, parts->scheme, parts->host, parts->path, parts->query));
            }
        }
    }

private:
    struct Parts {
        QString scheme;
        QString host;
        QString path;
        QueryMap query;
    };

    URLMatcher(QUrl address, Components url, bool noOp, QList<Predicate> matchers);

    bool rulesHold() const;
    std::optional<Parts> passingParts() const;
    std::optional<QUrl> passingAddress() const;

    QUrl m_address;
    Components m_url;
    bool m_noOp = true;
    QList<Predicate> m_matchers;
};
