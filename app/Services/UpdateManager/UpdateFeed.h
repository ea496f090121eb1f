#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The update feed: one JSON object naming the newest version and where to
// get it, {"version": "1.2.0", "url": "https://…"}.
namespace UpdateFeed {

struct Entry {
    QString version;
    QUrl url;
};

// The feed's answer; nothing when it is not such an object, the version is
// not dotted numbers or the address is not a web address.
std::optional<Entry> parse(const QByteArray& body);

// Negative, zero or positive as `a` is lower, equal or higher than `b`,
// number by number ("1.10" is higher than "1.9"; missing numbers count as 0).
// Nothing when either is not dotted numbers.
std::optional<int> compareVersions(const QString& a, const QString& b);

// Whether the application may fetch the feed at `url`: HTTPS, or HTTP to the
// loopback address (tests).
bool isFetchable(const QUrl& url);

} // namespace UpdateFeed
