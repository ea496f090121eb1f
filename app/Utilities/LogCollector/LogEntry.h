#pragma once

#include <QDateTime>
#include <QString>

// One message of the application's log.
struct LogEntry {
    QDateTime time;
    QString level; // "debug", "info", "warning", "critical" or "fatal"
    QString category; // the Qt logging category, such as "orvanta.Files"
    QString message;
    qint64 pid = 0;
};
