#pragma once

#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

namespace Summarization::SummaryLinks {

// Web, mail and telephone addresses: the only ones that leave the summary
// page, for the desktop's default handler.
bool isExternallyHandled(const QUrl& url);

// The address a link's text stands for: an address with one of those
// schemes, "//host" as https, an e-mail address as mailto, a bare host name
// as https; none for anything else (fragments, scripts, data, blanks).
std::optional<QUrl> resolveExternalUrl(const QString& rawText);

// A "summaryLinkTapped" payload: the link's text, or an object with the
// address the page resolved ("absolute") and the link as written ("href").
std::optional<QUrl> resolveExternalUrl(const QJsonValue& payload);

// A payload's text form for log lines.
QString describe(const QJsonValue& payload);

} // namespace Summarization::SummaryLinks
