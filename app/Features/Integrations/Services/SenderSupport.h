#pragma once

#include "Models/Settings/Integrations/Domain.h"

#include <QByteArray>
#include <QHostAddress>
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

// What the sender reaches: https, or http on this machine or, by its form,
// on the user's own network.
bool isReachableAddress(const QUrl& url);
// Whether `url` is plain http beyond this machine: it travels unencrypted
// over the user's network.
bool isPlainHttpOnOwnNetwork(const QUrl& url);
// Whether `address` is this machine's or one of a private network.
bool isPrivateNetworkAddress(const QHostAddress& address);

// The address a webhook record sends to, as stored; empty for the records
// of Notion and Obsidian.
QString webhookAddress(const AnyConfig& config);

} // namespace Integrations
