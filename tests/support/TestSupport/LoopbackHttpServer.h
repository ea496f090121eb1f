#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <memory>

// A tiny HTTP/1.1 responder on 127.0.0.1 for tests of downloads and service
// calls. It runs on the thread that made it (the test's main thread), so
// tests pump the event loop while a request runs on a worker.
//
// Every request is captured as it arrives (method, target, headers in
// order, body); a body over `keptBodyBytes` is kept as its length, SHA-256
// and first and last 4 KiB only, so large uploads cost no memory. The
// answer comes once the whole body is in, from the next scripted answer
// (`answerNext`) or else the route of the request's target (or of its path
// without the query); without either, 404.
class LoopbackHttpServer : public QObject {
public:
    struct Route {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray body;
        bool announceLength = true; // otherwise the end of the body is the end of the connection
        qint64 stopAfter = -1; // send only this many body bytes, then...
        bool closeAfterStop = false; // ...close (a truncated answer) rather than hang
        QByteArray extraHeaders; // "Name: value\r\n" lines
        std::chrono::milliseconds delay{0}; // wait this long before answering
        qint64 dripBytes = 0; // send the body in pieces this large...
        std::chrono::milliseconds dripInterval{0}; // ...this far apart
        bool closeWithoutAnswer = false; // close the connection instead of answering
        bool chunked = false; // the body goes in chunks, its length never announced
        // Sends `body` over and over until this many bytes went (-1: without
        // end), as fast as the client takes them, so nothing piles up here.
        qint64 repeatUntil = 0;
        // Sends the body in pieces cut at these offsets (ascending), one
        // piece per pass of the event loop and, when chunked, one chunk each,
        // so the client reads them apart.
        QList<qint64> cutAt;
        // Waits for `releaseHeldAnswers` before answering, so a test sees
        // what the client shows while it waits for the server.
        bool held = false;
        // Serves "Range: bytes=N-" with 206 and the rest of the body.
        bool ranges = false;
        // `stopAfter` applies to the first answer only; later ones are whole.
        bool stopOnce = false;
        // A HEAD request gets the head of the answer a GET would get (the
        // body's length announced, no body), or this status and these
        // headers instead when set (a hub's redirect announcing the file).
        int headStatus = 0;
        QByteArray headHeaders;
        qint64 announcedLength = -1; // Content-Length sent instead of the body's
    };

    struct Capture {
        QByteArray method;
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
        qint64 contentLength = 0; // as announced
        qint64 bodyLength = 0; // received so far
        QByteArray body; // the whole body when it is at most `keptBodyBytes`
        QByteArray bodyHead; // its first 4 KiB
        QByteArray bodyTail; // its last 4 KiB
        QByteArray bodySha256; // hexadecimal, once the body is complete
        bool complete = false; // the whole announced body arrived
        bool closedBeforeEnd = false; // the client closed before the body ended
        bool clientClosed = false; // the client closed the connection this request came on

        // The first header of that name, without regard to case.
        QByteArray header(QByteArrayView name) const;
        // "Name: value" lines in the order sent.
        QList<QByteArray> headerLines() const;
    };

    static constexpr qint64 keptBodyBytes = 1024 * 1024;
    static constexpr qint64 edgeBytes = 4096;

    LoopbackHttpServer();
    ~LoopbackHttpServer() override;

    void route(const QString& path, Route route) { m_routes.insert(path, std::move(route)); }
    // Answers requests to `path` whose body holds `needle` with `route`,
    // before the path's own route (two kinds of call to one address, such
    // as a streamed and a plain chat request); the first added that matches.
    void routeWhenBodyHas(const QString& path, QByteArray needle, Route route)
    {
        m_bodyRoutes.append({path, std::move(needle), std::move(route)});
    }
    // Answers the next request with `route`, whatever its target; queued
    // answers are used in order before any route.
    void answerNext(Route route) { m_script.enqueue(std::move(route)); }
    QString url(const QString& path) const;
    quint16 port() const { return m_server.serverPort(); }
    // Requests whose headers arrived.
    int requestCount() const { return m_requests; }
    const QList<Capture>& requests() const { return m_captures; }
    // Connections closed by either side so far.
    int closedConnections() const { return m_closed; }

    // Stops reading request bodies past `bytes` (the client then stalls
    // mid-upload, as against a slow server) until `releaseBodies`.
    void holdBodiesAfter(qint64 bytes) { m_holdAfter = bytes; }
    void releaseBodies();
    // Sends the answers of `held` routes that wait, and answers the next
    // ones at once.
    void releaseHeldAnswers();
    // Requests whose held answer has not gone yet.
    int heldAnswers() const { return int(m_held.size()); }

private:
    struct Connection;
    void readFrom(class QTcpSocket* socket, Connection& connection);
    void answer(class QTcpSocket* socket, const Capture& request);
    void send(class QTcpSocket* socket, const Route& route);
    void stream(class QTcpSocket* socket, const Route& route);
    void sendCut(class QTcpSocket* socket, const Route& route);
    // Closes from this side, which the capture does not count as the
    // client's close.
    static void closeFromServer(class QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QString, Route> m_routes;
    struct BodyRoute {
        QString path;
        QByteArray needle;
        Route route;
    };
    QList<BodyRoute> m_bodyRoutes;
    QList<QPair<QPointer<class QTcpSocket>, Route>> m_held;
    bool m_heldReleased = false;
    QQueue<Route> m_script;
    QList<Capture> m_captures;
    QList<QPointer<class QTcpSocket>> m_sockets;
    QHash<class QTcpSocket*, std::shared_ptr<Connection>> m_connections;
    qint64 m_holdAfter = -1;
    int m_requests = 0;
    int m_closed = 0;
};
