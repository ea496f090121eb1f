#pragma once

#include <QMap>
#include <QString>

// The usage signals the settings sections send when a preference is
// assigned, through the application's one analytics facility.
namespace UsageSignal {

void send(const char* name, const QMap<QString, QString>& parameters = {});
// A switch: "isEnabled" with "true" or "false".
void flag(const char* name, bool isEnabled);
// A text or number: "value" with the given text.
void value(const char* name, const QString& text);

} // namespace UsageSignal
