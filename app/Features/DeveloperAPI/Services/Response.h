#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <utility>

namespace DeveloperAPI {

// One answer of the local server before it is put on the wire: HTTP/1.1, a status, header fields, a body.
struct Response {
    int statusCode = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The route answers: the one header "Content-Type: application/json; charset=utf-8" and the document,
    // or the fallback body when it cannot be written.
    static Response json(int statusCode, const QJsonValue& document);
    // The same over a body written already.
    static Response jsonBytes(int statusCode, QByteArray body);
    // {"error": message}
    static Response error(int statusCode, const QString& message);
    // Status alone, no header, no body: the server's own 404 and 500 and the preflight's 204.
    static Response empty(int statusCode);

    // Sets the header, replacing any of the same name whatever its letter case.
    void setHeader(const QByteArray& name, const QByteArray& value);
    // The value of the header; empty when it has none.
    QByteArray header(const QByteArray& name) const;
    qsizetype headerCount(const QByteArray& name) const;
};

} // namespace DeveloperAPI
