#include "TestSupport/LoopbackHttpServer.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

// What one connection is reading: the head of a request, then its body.
struct LoopbackHttpServer::Connection {
    QByteArray buffer;
    qsizetype capture = -1; // index into m_captures while its body is read
    qint64 remaining = 0;
    qsizetype last = -1; // the latest request that came on this connection
    QCryptographicHash hash{QCryptographicHash::Sha256};
};

namespace {

constexpr const char* serverClosedProperty = "loopbackServerClosed";

} // namespace

void LoopbackHttpServer::closeFromServer(QTcpSocket* socket)
{
    socket->setProperty(serverClosedProperty, true);
    socket->disconnectFromHost();
}

QByteArray LoopbackHttpServer::Capture::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QList<QByteArray> LoopbackHttpServer::Capture::headerLines() const
{
    QList<QByteArray> lines;
    for (const auto& [key, value] : headers)
        lines.append(key + ": " + value);
    return lines;
}

LoopbackHttpServer::LoopbackHttpServer()
{
    m_server.listen(QHostAddress::LocalHost);
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            auto connection = std::make_shared<Connection>();
            // A bounded buffer, so a held body pushes back on the client.
            socket->setReadBufferSize(256 * 1024);
            m_sockets.append(socket);
            m_connections.insert(socket, connection);
            QObject::connect(
                socket, &QTcpSocket::readyRead, socket, [this, socket, connection] { readFrom(socket, *connection); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, connection] {
                if (socket->isOpen() && socket->bytesAvailable() > 0)
                    readFrom(socket, *connection);
                m_connections.remove(socket);
                ++m_closed;
                if (connection->capture >= 0 && connection->remaining > 0)
                    m_captures[connection->capture].closedBeforeEnd = true;
                if (connection->last >= 0 && !socket->property(serverClosedProperty).toBool())
                    m_captures[connection->last].clientClosed = true;
                socket->deleteLater();
            });
        }
    });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The sockets go with the listening server, after the members their
    // handlers use: nothing of theirs may run then.
    for (const QPointer<QTcpSocket>& socket : std::as_const(m_sockets)) {
        if (socket)
            QObject::disconnect(socket, nullptr, nullptr, nullptr);
    }
}

QString LoopbackHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void LoopbackHttpServer::releaseBodies()
{
    m_holdAfter = -1;
    for (const QPointer<QTcpSocket>& socket : std::as_const(m_sockets)) {
        if (socket && m_connections.contains(socket.data()))
            readFrom(socket, *m_connections.value(socket.data()));
    }
}

void LoopbackHttpServer::readFrom(QTcpSocket* socket, Connection& connection)
{
    if (m_holdAfter >= 0 && connection.capture >= 0 && m_captures[connection.capture].bodyLength >= m_holdAfter)
        return;
    if (socket->isOpen())
        connection.buffer.append(socket->readAll());
    for (;;) {
        if (connection.capture < 0) {
            const qsizetype end = connection.buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = connection.buffer.left(end).split('\n');
            connection.buffer.remove(0, end + 4);
            Capture capture;
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            capture.method = requestLine.value(0);
            capture.target = requestLine.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    capture.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
            }
            capture.contentLength = capture.header("Content-Length").toLongLong();
            ++m_requests;
            m_captures.append(capture);
            connection.capture = m_captures.size() - 1;
            connection.last = connection.capture;
            connection.remaining = capture.contentLength;
            connection.hash.reset();
        }
        Capture& capture = m_captures[connection.capture];
        const qint64 take = std::min<qint64>(connection.remaining, connection.buffer.size());
        if (take > 0) {
            const QByteArrayView piece(connection.buffer.constData(), take);
            connection.hash.addData(piece);
            if (capture.bodyLength + take <= keptBodyBytes)
                capture.body.append(piece);
            else
                capture.body.clear();
            if (capture.bodyHead.size() < edgeBytes)
                capture.bodyHead.append(piece.first(std::min<qint64>(take, edgeBytes - capture.bodyHead.size())));
            capture.bodyTail.append(piece.last(std::min<qint64>(take, edgeBytes)));
            if (capture.bodyTail.size() > edgeBytes)
                capture.bodyTail.remove(0, capture.bodyTail.size() - edgeBytes);
            capture.bodyLength += take;
            connection.remaining -= take;
            connection.buffer.remove(0, take);
        }
        if (connection.remaining > 0)
            return;
        capture.complete = true;
        capture.bodySha256 = connection.hash.result().toHex();
        connection.capture = -1;
        answer(socket, capture);
        if (connection.buffer.isEmpty())
            return;
    }
}

void LoopbackHttpServer::answer(QTcpSocket* socket, const Capture& request)
{
    const QString target = QString::fromLatin1(request.target);
    const QString path = target.section(u'?', 0, 0);
    const auto byBody = std::find_if(m_bodyRoutes.cbegin(), m_bodyRoutes.cend(), [&](const BodyRoute& candidate) {
        return candidate.path == path && request.body.contains(candidate.needle);
    });
    Route route;
    if (!m_script.isEmpty()) {
        route = m_script.dequeue();
    } else if (byBody != m_bodyRoutes.cend()) {
        route = byBody->route;
    } else if (m_routes.contains(target)) {
        route = m_routes.value(target);
    } else {
        route = m_routes.value(target.section(u'?', 0, 0), Route{404, "Not Found", "<html>no such file</html>"});
    }
    if (route.stopOnce && route.stopAfter >= 0 && request.method != "HEAD" && m_routes.contains(path))
        m_routes[path].stopAfter = -1;
    if (request.method == "HEAD") {
        route.announcedLength = route.body.size();
        if (route.headStatus != 0) {
            route.status = route.headStatus;
            route.reason = "Found";
            route.extraHeaders = route.headHeaders;
        }
        route.body.clear();
        route.stopAfter = -1;
        route.dripBytes = 0;
    } else if (const QByteArray range = request.header("Range"); route.ranges && range.startsWith("bytes=")) {
        const qint64 from = range.mid(6, range.indexOf('-') - 6).toLongLong();
        if (from >= route.body.size()) {
            route = Route{416, "Range Not Satisfiable", {}};
        } else if (from > 0) {
            route.extraHeaders += "Content-Range: bytes " + QByteArray::number(from) + '-'
                + QByteArray::number(route.body.size() - 1) + '/' + QByteArray::number(route.body.size()) + "\r\n";
            route.status = 206;
            route.reason = "Partial Content";
            route.body = route.body.mid(from);
            if (route.stopAfter >= 0)
                route.stopAfter = std::max<qint64>(0, route.stopAfter - from);
        }
    }
    if (route.held && !m_heldReleased) {
        m_held.append({QPointer<QTcpSocket>(socket), route});
        return;
    }
    if (route.delay.count() > 0) {
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(route.delay, socket, [this, guarded, route] {
            if (guarded)
                send(guarded, route);
        });
        return;
    }
    send(socket, route);
}

void LoopbackHttpServer::releaseHeldAnswers()
{
    m_heldReleased = true;
    for (const auto& [socket, route] : std::exchange(m_held, {})) {
        if (socket)
            send(socket, route);
    }
}

void LoopbackHttpServer::send(QTcpSocket* socket, const Route& route)
{
    if (route.closeWithoutAnswer) {
        closeFromServer(socket);
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + route.reason + "\r\n";
    if (route.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (route.announceLength)
        head += "Content-Length: "
            + QByteArray::number(route.announcedLength >= 0 ? route.announcedLength
                    : route.repeatUntil > 0                ? route.repeatUntil
                                                           : route.body.size())
            + "\r\n";
    else
        head += "Connection: close\r\n";
    head += route.extraHeaders;
    head += "\r\n";
    socket->write(head);
    if (route.repeatUntil != 0) {
        stream(socket, route);
        return;
    }
    if (!route.cutAt.isEmpty()) {
        sendCut(socket, route);
        return;
    }
    if (route.chunked) {
        socket->write(QByteArray::number(route.body.size(), 16) + "\r\n" + route.body + "\r\n0\r\n\r\n");
        socket->flush();
        return;
    }

    const QByteArray body = route.stopAfter >= 0 ? route.body.left(route.stopAfter) : route.body;
    const bool ends = route.stopAfter < 0 ? !route.announceLength : route.closeAfterStop;
    if (route.dripBytes <= 0) {
        socket->write(body);
        socket->flush();
        if (ends)
            closeFromServer(socket);
        return;
    }
    // One piece now, the rest on a timer, so the client sees data move
    // slowly but steadily.
    auto sent = std::make_shared<qint64>(0);
    auto timer = new QTimer(socket);
    const auto sendPiece = [socket, timer, body, sent, ends, piece = route.dripBytes] {
        socket->write(body.mid(*sent, piece));
        socket->flush();
        *sent += piece;
        if (*sent >= body.size()) {
            timer->stop();
            timer->deleteLater();
            if (ends)
                closeFromServer(socket);
        }
    };
    QObject::connect(timer, &QTimer::timeout, socket, sendPiece);
    timer->start(route.dripInterval);
    sendPiece();
}

void LoopbackHttpServer::stream(QTcpSocket* socket, const Route& route)
{
    constexpr qint64 queued = 1024 * 1024;
    QByteArray block = route.body;
    while (block.size() < 64 * 1024)
        block += route.body;
    auto sent = std::make_shared<qint64>(0);
    const auto refill = [socket, block, sent, route] {
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < queued) {
            if (route.repeatUntil >= 0 && *sent >= route.repeatUntil) {
                if (route.chunked)
                    socket->write("0\r\n\r\n");
                else if (!route.announceLength)
                    closeFromServer(socket);
                QObject::disconnect(socket, &QTcpSocket::bytesWritten, socket, nullptr);
                return;
            }
            QByteArray piece = route.repeatUntil < 0 ? block : block.left(route.repeatUntil - *sent);
            *sent += piece.size();
            if (route.chunked)
                piece = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
            socket->write(piece);
        }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, refill);
    refill();
}

void LoopbackHttpServer::sendCut(QTcpSocket* socket, const Route& route)
{
    QList<QByteArray> pieces;
    qint64 start = 0;
    for (const qint64 cut : route.cutAt) {
        if (cut <= start || cut >= route.body.size())
            continue;
        pieces.append(route.body.mid(start, cut - start));
        start = cut;
    }
    pieces.append(route.body.mid(start));
    // Each piece leaves at once rather than waiting to be joined by the next.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto next = std::make_shared<qsizetype>(0);
    auto timer = new QTimer(socket);
    const auto sendPiece = [socket, timer, pieces, next, chunked = route.chunked] {
        const QByteArray& piece = pieces[*next];
        if (chunked)
            socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        else
            socket->write(piece);
        socket->flush();
        if (++*next < pieces.size())
            return;
        timer->stop();
        timer->deleteLater();
        if (chunked) {
            socket->write("0\r\n\r\n");
            socket->flush();
        }
    };
    QObject::connect(timer, &QTimer::timeout, socket, sendPiece);
    timer->start(1);
    sendPiece();
}
