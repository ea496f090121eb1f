#pragma once

#include "Features/Integrations/Models/Domain.h"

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

// The address a webhook record sends to, as stored; empty for the records
// of Notion and Obsidian.
QString webhookAddress(const AnyConfig& config);

} // namespace Integrations
