#pragma once

#include <QList>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

// Keeps one running application per data folder (each ORVANTA_HOME its own).
// The first start holds a lock file and listens on a local socket that only
// its user may reach; a later start hands its files and links over that
// socket and ends. Main thread.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role { primary, secondary };

    // The socket and the lock live in `runtimeDirectory`, named after
    // `dataFolder`.
    SingleInstance(
        const QString& dataFolder, QString runtimeDirectory = defaultRuntimeDirectory(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR, else Qt's private runtime folder.
    static QString defaultRuntimeDirectory();

    // Takes the lock (primary, listening from then on) or finds it held by a
    // running start (secondary).
    Role claim();
    Role role() const { return m_role; }
    // Whether a running start holds the lock, told without taking it.
    bool heldElsewhere() const;

    // Secondary: hands `addresses` to the running start and waits for its
    // answer. True when it took them.
    bool handOver(const QList<QUrl>& addresses, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Primary: takes no more hand-overs (the application quits).
    void stopListening();
    bool isListening() const;
    // Primary: gives the lock up too, so that a new start becomes primary.
    void release();

    QString socketPath() const { return m_socketPath; }
    QString lockPath() const { return m_lockPath; }

Q_SIGNALS:
    // A hand-over arrived; an empty list asks for the main window.
    void received(const QList<QUrl>& addresses);
    // A message was refused (wrong user, too long, not ours).
    void refused(const QString& why);

private:
    void accept();
    void serve(QLocalSocket* socket);

    QString m_socketPath;
    QString m_lockPath;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
    Role m_role = Role::secondary;
};
