#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QUuid>

// The one JSON writer of the developer interface, for its answers and for the client configuration: keys
// sorted by their UTF-8 bytes, two-space indentation with `"key" : value`, "/" written as "\/", control
// characters escaped and lone surrogates replaced by U+FFFD, so every document reads the same whoever asks.
namespace DeveloperAPI::ApiJson {

// The body every route answers with when a document cannot be written.
inline constexpr char fallbackBody[] = R"({"error":"Internal encoding error"})";

// `value` pretty-printed. Empty objects and lists are written as {} and [].
QByteArray write(const QJsonValue& value);

// Whether `value` is something `write` writes: an object or a list whose numbers are all finite.
bool isWritable(const QJsonValue& value);

// The document, or the fallback body (logged) when it cannot be written.
QByteArray encode(const QJsonValue& document);

// {"error": message}
QJsonValue errorDocument(const QString& message);

// UTC, whole seconds: 2025-01-31T09:05:00Z.
QString date(const QDateTime& value);
// The 36-character form with upper-case digits.
QString uuid(const QUuid& value);

} // namespace DeveloperAPI::ApiJson
