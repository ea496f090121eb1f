#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>

// A tiny HTTP/1.1 responder on 127.0.0.1 for download tests. It runs on the
// thread that made it (the test's main thread), so tests pump the event
// loop while a download runs on a worker.
class LoopbackHttpServer : public QObject {
public:
    struct Route {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray body;
        bool announceLength = true; // otherwise the end of the body is the end of the connection
        qint64 stopAfter = -1; // send only this many body bytes, then...
        bool closeAfterStop = false; // ...close (a truncated answer) rather than hang
        QByteArray extraHeaders;
    };

    LoopbackHttpServer();

    void route(const QString& path, Route route) { m_routes.insert(path, std::move(route)); }
    QString url(const QString& path) const;
    int requestCount() const { return m_requests; }

private:
    void answer(class QTcpSocket* socket, const QByteArray& request);

    QTcpServer m_server;
    QHash<QString, Route> m_routes;
    int m_requests = 0;
};
