#pragma once

#include <QString>

// The short clock text of a time in a transcript: "m:ss" below an hour,
// "h:mm:ss" from an hour on. Minutes under an hour are not padded.
namespace IntegrationsTimestampFormatter {

QString format(qint64 milliseconds);

} // namespace IntegrationsTimestampFormatter
