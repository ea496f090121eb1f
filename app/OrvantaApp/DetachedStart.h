#pragma once

#include <QString>
#include <QStringList>

// Starts the application as a process of its own, as a desktop launcher
// does: in a session of its own, reading nothing and writing only to its
// own log, so that whatever ran the command that starts it (a script that
// waits for its end or reads its output) does not wait for the application
// as well. It keeps the caller's working folder and environment.
class DetachedStart {
public:
    // False with the reason in `error` when `program` did not start.
    bool start(const QString& program, const QStringList& arguments, QString* error = nullptr);

    // Whether the started process still runs; false before a start, and
    // after its end also while nobody has reaped it.
    bool isRunning() const;

private:
    qint64 m_pid = 0;
};
