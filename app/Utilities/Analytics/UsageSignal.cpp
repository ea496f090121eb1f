/*
 * Shapes preference changes into parameter maps and passes them to the shared Analytics object;
 * flag and value both go through send.
 */
#include "Utilities/Analytics/UsageSignal.h"

#include "Utilities/Analytics/Analytics.h"

namespace UsageSignal {

void send(const char* name, const QMap<QString, QString>& parameters)
{
    // The name is read as Latin-1, so it must stay within that character set.
    Analytics::instance().track(QString::fromLatin1(name), parameters);
}

void flag(const char* name, bool isEnabled)
{
    send(name, {{QStringLiteral("isEnabled"), isEnabled ? QStringLiteral("true") : QStringLiteral("false")}});
}

void value(const char* name, const QString& text)
{
    send(name, {{QStringLiteral("value"), text}});
}

} // namespace UsageSignal
