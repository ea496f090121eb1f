#pragma once

#include "Features/DeveloperAPI/Models/RequestLog.h"
#include "Features/DeveloperAPI/Services/Handlers.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace DeveloperAPI {

class AccessToken;
class ServingTask;

// The local developer interface's HTTP/1.1 server: it listens on 127.0.0.1 only, on a thread of its own,
// and answers every request through the route table and the handlers. It publishes whether it runs and its
// last failure, and keeps the one request log. Main thread; `start` and `stop` are its only switches.
class Server : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

public:
    // What keeps one client from holding the server: each bound is the default a running server uses.
    struct Limits {
        // A route that has not answered by then gets the empty 500.
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(15);
        // A request that is not complete by then (also an idle kept-alive connection) is closed.
        std::chrono::milliseconds readTimeout = std::chrono::seconds(15);
        // A request head that is not complete by then is closed: counted from a connection's start, and on a
        // kept-alive connection from the first byte of its next request.
        std::chrono::milliseconds headerTimeout = std::chrono::seconds(5);
        int maxConnections = 64;
        // Connections from one client address that have sent no complete request head yet; one more closes the
        // longest-waiting of them, so connections that stay silent never keep a client that speaks from a slot.
        int maxWaitingPerClient = 32;
        // Request line and header fields; more is answered 431 and closed.
        qsizetype maxHeaderBytes = 16 * 1024;
        // A larger body is answered 413 and the connection closed.
        qsizetype maxBodyBytes = 64 * 1024;
    };

    explicit Server(std::shared_ptr<AccessToken> token, QObject* parent = nullptr);
    ~Server() override;

    // Listens on 127.0.0.1:`port` from now on. Refused (logged) while a serving task is held; port 0 is
    // refused with `lastError`. `isRunning` turns true once the socket listens; a failure to listen ends the
    // task and sets `lastError`, so a later start may try again.
    void start(quint16 port);
    // Ends the serving task and every open connection; `lastError` stays.
    void stop();

    bool isRunning() const { return m_isRunning; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    RequestLog& requestLog() { return m_requestLog; }
    const RequestLog& requestLog() const { return m_requestLog; }
    // The port the current task listens on, or was asked to; 0 when none runs.
    quint16 port() const { return m_port; }
    std::uint64_t generation() const { return m_generation; }
    AccessToken& token() const { return *m_token; }

    // What the routes read, from the next start on. Whether cross-origin headers are sent follows the
    // settings' developer section as it changes, for the next request of every connection (off without
    // settings).
    void setContext(HandlerContext context);
    const HandlerContext& context() const { return *m_context; }
    void setLimits(Limits limits) { m_limits = limits; }

    // Closes every open connection; the server keeps listening. After a new token, so no client keeps
    // working on a connection it opened with the old one.
    void dropConnections();

    // Published by the serving task; only the current start's reports reach them.
    void setRunning(bool running);
    void setLastError(const std::optional<QString>& error);

Q_SIGNALS:
    void isRunningChanged();
    void lastErrorChanged();
    // A start is listening now.
    void listening(quint16 port);

private:
    void taskListened(std::uint64_t generation, bool listening, const QString& error);
    void followCORS();

    std::shared_ptr<AccessToken> m_token;
    std::unique_ptr<ServingTask> m_task;
    std::uint64_t m_generation = 0;
    bool m_isRunning = false;
    std::optional<QString> m_lastError;
    RequestLog m_requestLog;
    std::shared_ptr<const HandlerContext> m_context;
    Limits m_limits;
    quint16 m_port = 0;
    // The serving thread reads it at every request.
    std::shared_ptr<std::atomic<bool>> m_cors;
    QList<QMetaObject::Connection> m_corsWatches;
};

} // namespace DeveloperAPI
