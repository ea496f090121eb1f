#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcIntegrationsSender)

namespace Integrations {

// An answer's body as it may be quoted to the user: UTF-8 text cut to the
// sender's detail limit, or `undecodable`.
QString answerText(const QByteArray& body, const QString& undecodable);

} // namespace Integrations
