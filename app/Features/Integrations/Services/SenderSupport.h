#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(lcIntegrationsSender)

namespace Integrations {

// An answer's body as it may be quoted to the user: UTF-8 text cut to the
// sender's detail limit, or `undecodable`.
QString answerText(const QByteArray& body, const QString& undecodable);

// A header name of RFC 7230: one or more token characters.
bool isHeaderName(const QString& name);

// What the sender reaches: https, or http on this machine.
bool isReachableAddress(const QUrl& url);

} // namespace Integrations
