#include "Features/DeveloperAPI/Services/Server.h"

#include "Models/Settings/DeveloperAPI/Settings.h"
#include "Features/DeveloperAPI/Services/AccessToken.h"
#include "Features/DeveloperAPI/Services/HostGuard.h"
#include "Features/DeveloperAPI/Services/RequestHead.h"
#include "Features/DeveloperAPI/Services/Router.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Analytics/Analytics.h"

#include "Core/MainThread.h"
#include "Core/WhenFinished.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>

Q_LOGGING_CATEGORY(lcServer, "DeveloperAPI.Server")
Q_LOGGING_CATEGORY(lcRouter, "DeveloperAPI.Router")

namespace DeveloperAPI {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Unknown";
    }
}

// A HEAD request gets the head of the answer alone.
QByteArray serialize(const Response& response, bool closing, bool withBody = true)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.statusCode) + ' ' + reasonPhrase(response.statusCode)
        + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (closing)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (withBody)
        out += response.body;
    return out;
}

// How long a connection whose body was refused goes on reading what the client still sends.
constexpr std::chrono::seconds lingerTime{2};

// What the serving thread shares with every connection of one start.
struct Shared {
    // Outlives the task: the server ends its task before it goes.
    Server* server = nullptr;
    std::shared_ptr<AccessToken> token;
    std::shared_ptr<const HandlerContext> context;
    Server::Limits limits;
    quint16 port = 0;
    // Whether cross-origin headers are on; the server keeps it in step with the settings, each request reads
    // it once.
    std::shared_ptr<const std::atomic<bool>> cors;
};

class Connection : public QObject {
public:
    // `arrival` orders the connections of one listener.
    Connection(QTcpSocket* socket, const Shared& shared, quint64 arrival, QObject* parent)
        : QObject(parent)
        , m_socket(socket)
        , m_shared(shared)
        , m_arrival(arrival)
    {
        socket->setParent(this);
        m_readTimer.setSingleShot(true);
        m_readTimer.setInterval(shared.limits.readTimeout);
        connect(&m_readTimer, &QTimer::timeout, this, &Connection::close);
        m_headerTimer.setSingleShot(true);
        m_headerTimer.setInterval(shared.limits.headerTimeout);
        connect(&m_headerTimer, &QTimer::timeout, this, &Connection::close);
        m_requestTimer.setSingleShot(true);
        m_requestTimer.setInterval(shared.limits.requestTimeout);
        connect(&m_requestTimer, &QTimer::timeout, this, [this] { send(Response::empty(500), false); });
        connect(socket, &QTcpSocket::readyRead, this, &Connection::readMore);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        connect(socket, &QTcpSocket::errorOccurred, this, [this] {
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                deleteLater();
        });
        m_readTimer.start();
        m_headerTimer.start();
    }

    void close()
    {
        m_closing = true;
        m_socket->abort();
        deleteLater();
    }

    QHostAddress peer() const { return m_socket->peerAddress(); }
    quint64 arrival() const { return m_arrival; }

    // Open, with no complete request head sent yet and nothing of one waiting to be read: a connection that
    // holds a slot without using it, or has yet to.
    bool isWaiting() const
    {
        if (m_closing || m_delivered || m_socket->bytesAvailable() > 0)
            return false;
        int unread = 0;
        return ::ioctl(int(m_socket->socketDescriptor()), FIONREAD, &unread) != 0 || unread == 0;
    }

private:
    void readMore()
    {
        if (m_lingering) {
            m_socket->readAll();
            return;
        }
        if (m_closing)
            return;
        m_buffer += m_socket->readAll();
        // A client that sends the next request before the answer gets it read after; one that floods is
        // stopped at the bounds.
        if (m_busy) {
            if (m_buffer.size() > m_shared.limits.maxHeaderBytes + m_shared.limits.maxBodyBytes)
                close();
            return;
        }
        parse();
    }

    void parse()
    {
        if (m_bodyLeft > 0) {
            const qsizetype taken = std::min<qsizetype>(m_bodyLeft, m_buffer.size());
            m_buffer.remove(0, taken);
            m_bodyLeft -= taken;
            if (m_bodyLeft > 0)
                return;
            dispatch();
            return;
        }
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0 ? m_buffer.size() > m_shared.limits.maxHeaderBytes : end + 4 > m_shared.limits.maxHeaderBytes) {
            refuse(Response::error(431,
                QStringLiteral("Request head too large: at most %1 bytes").arg(m_shared.limits.maxHeaderBytes)));
            return;
        }
        if (end < 0) {
            if (!m_buffer.isEmpty() && !m_headerTimer.isActive())
                m_headerTimer.start();
            return;
        }
        m_headerTimer.stop();
        m_delivered = true;
        const QByteArray head = m_buffer.left(end);
        m_buffer.remove(0, end + 4);
        std::optional<RequestHead> request = RequestHead::parse(head);
        if (!request) {
            refuse(Response::error(400, QStringLiteral("Bad request")));
            return;
        }
        m_request = std::move(*request);
        if (m_request.bodyLength > m_shared.limits.maxBodyBytes) {
            refuseBody();
            return;
        }
        m_bodyLeft = m_request.bodyLength;
        if (m_bodyLeft == 0)
            dispatch();
        else
            parse();
    }

    // Answers 413, then reads and drops what the client still sends until it closes, or for `lingerTime`: a
    // connection closed with data unread is reset, and the reset can reach the client before the answer does.
    void refuseBody()
    {
        m_closing = true;
        m_lingering = true;
        m_buffer.clear();
        m_readTimer.stop();
        m_socket->write(serialize(Response::error(413,
                                      QStringLiteral("Request body too large: at most %1 bytes")
                                          .arg(m_shared.limits.maxBodyBytes)),
            true));
        m_readTimer.setInterval(lingerTime);
        m_readTimer.start();
        const auto endWriting = [this] {
            if (m_socket->bytesToWrite() == 0)
                ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
        };
        connect(m_socket, &QTcpSocket::bytesWritten, this, endWriting);
        endWriting();
        m_socket->readAll();
    }

    void refuse(const Response& refusal)
    {
        m_request.keepAlive = false;
        m_closing = true;
        m_socket->write(serialize(refusal, true));
        m_socket->disconnectFromHost();
    }

    void dispatch()
    {
        m_readTimer.stop();
        m_busy = true;
        const RequestHead request = m_request;
        const QString target = QString::fromUtf8(request.target);
        const QString method = QString::fromLatin1(request.method);
        const QString path = Router::pathOf(target).toString();
        // Read once, so the routes and the headers of one answer agree when the switch flips meanwhile.
        const bool cors = m_shared.cors->load();
        // Matching is pure; it only names the endpoint for the report until the checks have passed.
        const RouteMatch match = Router::match(method, target, cors);
        const QString& endpoint = match.pattern;
        if (request.hostCount != 1 || !HostGuard::allowsHost(request.host, m_shared.port)) {
            finish(Response::error(403, QStringLiteral("Host not allowed")), request, method, path, endpoint, cors);
            return;
        }
        // A browser's preflight carries no credentials; it reveals nothing and lets the real request follow.
        if (match.route != Route::preflight
            && !HostGuard::isAuthorized(request.authorization, m_shared.token->value())) {
            finish(Response::error(401, QStringLiteral("Unauthorized")), request, method, path, endpoint, cors);
            return;
        }
        const quint64 sequence = ++m_sequence;
        m_requestTimer.start();
        // The answer may come on any thread, and after this connection is gone: the watcher that hears of
        // it is this connection's child, so it goes with it.
        Core::whenFinished(Handlers::answer(match, m_shared.context), this,
            [this, request, method, path, endpoint, sequence, cors](const QFuture<Response>& answered) {
                if (answered.resultCount() > 0 && sequence == m_sequence && m_busy && !m_closing)
                    finish(answered.result(), request, method, path, endpoint, cors);
            });
    }

    // The wrapper of every route answer: cross-origin headers, the request log, the usage signal, the log.
    void finish(Response response, const RequestHead& request, const QString& method, const QString& path,
        const QString& endpoint, bool cors)
    {
        if (cors && HostGuard::isLoopbackOrigin(request.origin)) {
            response.setHeader("Access-Control-Allow-Origin", request.origin);
            response.setHeader("Vary", "Origin");
            response.setHeader("Access-Control-Allow-Methods", "GET, OPTIONS");
            response.setHeader("Access-Control-Allow-Headers", "Authorization, Content-Type");
        }
        const int status = response.statusCode;
        Server* server = m_shared.server;
        Core::postTo(server, [server, method, path, status] { server->requestLog().append(method, path, status); });
        Analytics::instance().track(QStringLiteral("App_DeveloperAPI_request"),
            {{QStringLiteral("method"), method}, {QStringLiteral("endpoint"), endpoint}});
        qCDebug(lcRouter, "%s %s \u2192 %d", qUtf8Printable(method), qUtf8Printable(path), status);
        send(response, request.keepAlive, request.method != "HEAD");
    }

    void send(const Response& response, bool keepAlive, bool withBody = true)
    {
        m_requestTimer.stop();
        ++m_sequence;
        m_socket->write(serialize(response, !keepAlive, withBody));
        m_busy = false;
        if (!keepAlive) {
            m_closing = true;
            m_socket->disconnectFromHost();
            return;
        }
        m_readTimer.start();
        if (!m_buffer.isEmpty())
            parse();
    }

    QTcpSocket* m_socket;
    const Shared& m_shared;
    const quint64 m_arrival;
    QByteArray m_buffer;
    RequestHead m_request;
    qint64 m_bodyLeft = 0;
    bool m_busy = false;
    bool m_closing = false;
    bool m_lingering = false; // answered 413, reading what still comes
    bool m_delivered = false; // a complete request head arrived
    quint64 m_sequence = 0;
    QTimer m_readTimer;
    QTimer m_headerTimer;
    QTimer m_requestTimer;
};

// Lives on the serving thread: the listening socket and its connections.
class Listener : public QTcpServer {
public:
    explicit Listener(Shared shared)
        : m_shared(std::move(shared))
    {
        setMaxPendingConnections(m_shared.limits.maxConnections);
    }

    void closeConnections()
    {
        // A copy: closing takes connections out of the set.
        const QSet<Connection*> open = m_connections;
        for (Connection* connection : open)
            connection->close();
    }

    void shutdown()
    {
        close();
        closeConnections();
        // Each connection goes the way it goes in service, before the thread ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        moveToThread(QCoreApplication::instance()->thread());
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        auto* connection = new Connection(socket, m_shared, ++m_arrived, this);
        makeRoomFor(*connection);
        m_connections.insert(connection);
        connect(connection, &QObject::destroyed, this, [this, connection] {
            m_connections.remove(connection);
            updateAccepting();
        });
        updateAccepting();
    }

private:
    // A client at its bound of waiting connections loses the longest-waiting one to `arriving`.
    void makeRoomFor(const Connection& arriving)
    {
        const QHostAddress client = arriving.peer();
        Connection* longest = nullptr;
        int waiting = 0;
        for (Connection* connection : std::as_const(m_connections)) {
            if (!connection->isWaiting() || connection->peer() != client)
                continue;
            ++waiting;
            if (!longest || connection->arrival() < longest->arrival())
                longest = connection;
        }
        if (longest && waiting >= m_shared.limits.maxWaitingPerClient) {
            qCDebug(lcServer, "A client has too many silent connections; its longest-waiting one is closed");
            longest->close();
        }
    }

    // Further clients wait in the system's queue while the bound is reached.
    void updateAccepting()
    {
        // Connections closed while the server shuts down have nothing to resume.
        if (!isListening())
            return;
        if (m_connections.size() >= m_shared.limits.maxConnections)
            pauseAccepting();
        else
            resumeAccepting();
    }

    const Shared m_shared;
    QSet<Connection*> m_connections;
    quint64 m_arrived = 0;
};

} // namespace

// One start's thread with its listener; ending it closes every connection and joins the thread.
class ServingTask {
public:
    explicit ServingTask(Shared shared)
        : m_listener(new Listener(std::move(shared)))
    {
        m_thread.setObjectName(QStringLiteral("DeveloperAPI"));
        m_listener->moveToThread(&m_thread);
        m_thread.start();
    }

    ~ServingTask()
    {
        QMetaObject::invokeMethod(m_listener, [listener = m_listener] { listener->shutdown(); },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
        delete m_listener;
    }

    // Reports on the main thread through `report(listening, error)`.
    template <typename Report> void listen(quint16 port, QObject* receiver, Report report)
    {
        QMetaObject::invokeMethod(m_listener, [listener = m_listener, port, receiver, report] {
            const bool ok = listener->listen(QHostAddress::LocalHost, port);
            const QString error = ok ? QString() : listener->errorString();
            Core::postTo(receiver, [report, ok, error] { report(ok, error); });
        });
    }

    void closeConnections()
    {
        QMetaObject::invokeMethod(m_listener, [listener = m_listener] { listener->closeConnections(); });
    }

private:
    QThread m_thread;
    Listener* m_listener;
};

Server::Server(std::shared_ptr<AccessToken> token, QObject* parent)
    : QObject(parent)
    , m_token(std::move(token))
    , m_context(share({}))
    , m_cors(std::make_shared<std::atomic<bool>>(false))
{
}

Server::~Server()
{
    m_task.reset();
}

void Server::setContext(HandlerContext context)
{
    m_context = share(std::move(context));
    followCORS();
}

void Server::followCORS()
{
    for (const QMetaObject::Connection& watch : std::as_const(m_corsWatches))
        disconnect(watch);
    m_corsWatches.clear();
    ::Settings* settings = m_context->settings.data();
    if (settings) {
        // A section replaced is followed anew.
        m_corsWatches.append(connect(settings, &::Settings::developerChanged, this, &Server::followCORS));
        m_corsWatches.append(connect(settings, &QObject::destroyed, this, [this] { m_cors->store(false); }));
        if (DeveloperAPI::Settings* developer = settings->developer())
            m_corsWatches.append(connect(developer, &DeveloperAPI::Settings::enableCORSChanged, this, [this, developer] {
                m_cors->store(developer->enableCORS());
            }));
    }
    m_cors->store(settings && settings->developer() && settings->developer()->enableCORS());
}

void Server::start(quint16 port)
{
    if (m_task) {
        qCCritical(lcServer, "Server already running, ignoring start request");
        return;
    }
    if (port == 0) {
        qCCritical(lcServer, "Invalid server address: port 0");
        setLastError(QStringLiteral("Failed to bind port 0: choose a port from 1 to 65535."));
        return;
    }
    setLastError(std::nullopt);
    // Made before the first request, so the file exists for clients to read from the start.
    m_token->value();
    const std::uint64_t generation = ++m_generation;
    Shared shared;
    shared.server = this;
    shared.token = m_token;
    shared.context = m_context;
    shared.limits = m_limits;
    shared.port = port;
    shared.cors = m_cors;
    m_port = port;
    m_task = std::make_unique<ServingTask>(std::move(shared));
    QPointer<Server> self(this);
    m_task->listen(port, this, [self, generation](bool listening, const QString& error) {
        if (self)
            self->taskListened(generation, listening, error);
    });
}

void Server::taskListened(std::uint64_t generation, bool listening, const QString& error)
{
    // A task stopped or replaced meanwhile reports nothing.
    if (generation != m_generation)
        return;
    if (listening) {
        qCInfo(lcServer, "Server starting on http://127.0.0.1:%hu", m_port);
        setRunning(true);
        Q_EMIT this->listening(m_port);
        return;
    }
    qCCritical(lcServer, "Server error: %s", qUtf8Printable(error));
    // The task ended: a later start may try again without a stop first.
    m_task.reset();
    m_port = 0;
    setLastError(error);
    setRunning(false);
}

void Server::stop()
{
    ++m_generation;
    m_task.reset();
    m_port = 0;
    setRunning(false);
    qCInfo(lcServer, "Server stopped");
}

void Server::dropConnections()
{
    if (m_task)
        m_task->closeConnections();
}

void Server::setRunning(bool running)
{
    if (m_isRunning == running)
        return;
    m_isRunning = running;
    Q_EMIT isRunningChanged();
}

void Server::setLastError(const std::optional<QString>& error)
{
    if (m_lastError == error)
        return;
    m_lastError = error;
    Q_EMIT lastErrorChanged();
}

} // namespace DeveloperAPI
